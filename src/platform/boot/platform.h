// The emulated machine as a whole: its start and the reset of every module.
#pragma once

// Puts the machine into its start state: DOS environment, drives and slots,
// current drive and directory, memory (VRAM blank, BIOS bytes, function-key
// line flag, F10 definition), DOS's own critical-error handler, with Abort
// ending the run the DOS way. Call after machine_parse / machine_load. When
// VELKO_STATE is set (a child program), that state is applied on top
// (dos/state.h).
void machine_start();

// Every platform module back in its state before machine_start (for tests).
void platform_reset_state();
