// The one way an orderly run ends, and what it prints: the exit routine
// removes the run's work files, gives the console back, prints the banner
// and the message of its code, and ends the program with the code. Every
// layer above the console ends the run through it.
#pragma once
#include <cstdint>

// Removes the work files, restores the console, prints the banner and the
// message of the code, and ends the program with the code as return code.
[[noreturn]] void exit_with_code(int16_t code);
// The banner line in cyan, then back to white (colour codes, MONOCL not applied).
void print_banner();
// The usage text of exit code 10.
void print_usage();
// What the exit routine prints after the banner: nothing for codes 0-9, else
// a line feed and, for 10-19, the code's message (12 has none).
void print_exit_message(int16_t code);
