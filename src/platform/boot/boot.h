// Starting a host program that runs on the machine (velko, the test tools).
#pragma once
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
