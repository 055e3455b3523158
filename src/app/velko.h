// Program flow and exit: the start-up steps and the one exit routine.
#pragma once
#include <cstdint>

extern int16_t fkey_line_shown;   // the function-key line was shown at start
extern int16_t graphics_active;   // 1 while the graphic panel is in use
extern int16_t overfd_pass;       // 1 when the format-1 pass follows a format-0 pass

// VELKO's entry with the DOS argument words (argv[0] the program's path).
// Never returns: the run ends through exit_with_code.
[[noreturn]] void velko_main(int argc, char** argv);
// Removes the work files, restores the console, prints the banner and the
// message of the code, and ends the program with the code as return code.
[[noreturn]] void exit_with_code(int16_t code);
void print_banner();
void print_usage();
void velko_reset_state();
