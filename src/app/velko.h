// Program flow: the start-up steps and the run. The run's flags and the
// banner lie in core/run.h, the exit routine in console/exitrun.h.
#pragma once
#include <cstdint>

// Start-up steps 1-10: settings from the command line and the environment
// file, the archiver, the graphics decision and the drawn panel.
void velko_start_up(int argc, char** argv);
// VELKO's entry with the DOS argument words (argv[0] the program's path).
// Never returns: the run ends through exit_with_code.
[[noreturn]] void velko_main(int argc, char** argv);
