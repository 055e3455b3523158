// Program flow and exit: the start-up steps and the one exit routine.
#pragma once
#include <cstdint>

extern int16_t fkey_line_shown;   // the function-key line was shown at start
extern int16_t graphics_active;   // 1 while the graphic panel is in use
extern int16_t overfd_pass;       // 1 when the format-1 pass follows a format-0 pass

// The banner line without its line feed: printed at start and at exit, and
// written inside the status panel.
extern const char velko_banner[];

// Start-up steps 1-10: settings from the command line and the environment
// file, the archiver, the graphics decision and the drawn panel.
void velko_start_up(int argc, char** argv);
// VELKO's entry with the DOS argument words (argv[0] the program's path).
// Never returns: the run ends through exit_with_code.
[[noreturn]] void velko_main(int argc, char** argv);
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
void velko_reset_state();
