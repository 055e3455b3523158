// SIGINT, SIGTERM and SIGHUP for the whole process: caught, noted, and made
// visible to waits through a pipe that becomes readable. The display acts on
// them (the run ends the DOS way at the next wait, dos/process.h).
#pragma once

// Installs the handlers (and makes the pipe once).
void signals_install();
// The read end of the pipe, -1 before signals_install.
int signals_fd();
// True once one of the signals was caught.
bool signals_caught();
// Nothing caught; the pipe drained.
void signals_reset_state();
