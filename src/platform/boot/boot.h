// Starting a host program that runs on the machine (velko, the test tools).
#pragma once
#include <ctime>
#include <string>
#include <vector>

// The DOS argument words and an argv over them (null-terminated).
struct DosCommandLine {
  std::vector<std::string> words;
  std::vector<char*> argv;
  int argc() const { return static_cast<int>(words.size()); }
};

// Loads the machine file, converts the host command line to DOS words,
// starts the machine and opens the display. 0, or 2 after one line on
// stderr (a bad machine file, an argument that does not convert).
int platform_boot(int argc, char** argv, const char* program_name, DosCommandLine* out);

struct HostOptions;
// The same for velko with its host options taken out (hostopts.h): the
// machine file, then the drives --drive and --floppy add, the DOS words
// that are left, the place of the report (one the user named must be
// writable now; `start` names a default one), the machine's start and the
// display, drawn on standard error for --list (its standard output holds
// the listing). 0, or 2 after one line on stderr.
int platform_boot_host(const HostOptions& options, time_t start, DosCommandLine* out);
