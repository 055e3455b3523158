// Test support for mkset: running host programs (mkset, lhasa) with an
// argument vector, and reading what lhasa extracted.
#pragma once
#include <map>
#include <string>
#include <vector>

// Runs the program (looked up in PATH) with the arguments, standard input
// /dev/null, standard output and error into *output; `env` adds or replaces
// variables (NAME=VALUE). The exit status, or -1 when it did not exit.
int run_program(const std::vector<std::string>& argv, std::string* output,
                const std::vector<std::string>& env = {});
// Extracts the archive with Debian's lhasa into `dir` (made fresh) and gives
// every regular file below it, by its path relative to `dir` in lower case
// (lhasa lower-cases names that are all capitals). lhasa's exit status in *status.
std::map<std::string, std::string> lhasa_extract(const std::string& archive, const std::string& dir,
                                                 int* status = nullptr,
                                                 const std::vector<std::string>& env = {});
// The whole file, or "" when it cannot be read.
std::string slurp(const std::string& path);
