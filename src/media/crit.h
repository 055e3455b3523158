// DOS critical errors (interrupt 24h) around the few calls that touch a disk
// that may not be ready, and the readiness and drive-type check of the
// backup drive. The handler never asks the user: it records the error and
// makes DOS fail the call; the caller looks at crit_error_code afterwards.
//
// Every guarded call has the same shape:
//   crit_error_code = 0; install_crit_handler(); <DOS calls>;
//   restore_crit_handler(); then crit_error_code != 0 means a critical error.
#pragma once
#include <cstdint>

// 0 = no critical error since it was last cleared; else the DOS
// critical-error code plus 1 (or 1 when a guarded copy failed by itself).
extern int16_t crit_error_code;

// Saves the interrupt-24h vector (read from the interrupt table at
// 0000:0090h) and points the vector at crit_handler.
void install_crit_handler();
// Puts back the vector saved by install_crit_handler.
void restore_crit_handler();
// The handler as DOS enters it: error code in the low byte of DI. Stores the
// code plus 1 in crit_error_code; returns 3 (fail the call). No DOS call.
uint8_t crit_handler(uint16_t ax, uint16_t di);

// Results of check_backup_drive:
enum {
  DRIVE_USABLE = 0,       // the drive may be used
  DRIVE_FIXED = 1,        // a fixed drive, and BESIFD allows none
  DRIVE_NOT_READY = -1,   // no disk, not ready, unreadable, or a drive DOS does not know
  DRIVE_EXT_FAILED = -2,  // the extended drive service reported a failure
};
// Checks the drive FDDDRV under the BESIFD policy: 0 accepts only a
// removable drive with a readable disk, 1 also fixed drives and drives DOS
// cannot classify (removable ones are still probed), 2 every drive DOS
// knows without probing. Below 0 acts as 0, above 2 as 1. Shows nothing.
int16_t check_backup_drive();

void crit_reset_state();
