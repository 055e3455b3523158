// Program flow and exit: the start-up steps and the one exit routine.
// The run's flags, the banner and the exit routine's declaration lie in
// core/run.h; the exit routine itself is defined here.
#pragma once
#include <cstdint>

// Start-up steps 1-10: settings from the command line and the environment
// file, the archiver, the graphics decision and the drawn panel.
void velko_start_up(int argc, char** argv);
// VELKO's entry with the DOS argument words (argv[0] the program's path).
// Never returns: the run ends through exit_with_code.
[[noreturn]] void velko_main(int argc, char** argv);
// The banner line in cyan, then back to white (colour codes, MONOCL not applied).
void print_banner();
// The usage text of exit code 10.
void print_usage();
// What the exit routine prints after the banner: nothing for codes 0-9, else
// a line feed and, for 10-19, the code's message (12 has none).
void print_exit_message(int16_t code);
