// The emulated interrupt 24h: DOS calls that meet a disk error raise a
// critical error through the vector in the interrupt table (0000:0090h).
// The program installs its handler with dos_set_vector; without one, DOS's
// standard answer on this machine is Fail.
#pragma once
#include <cstdint>

struct FarPtr {
  uint16_t off = 0;
  uint16_t seg = 0;
};

// Critical-error codes (low byte of DI).
enum {
  CRIT_WRITE_PROTECT = 0x00,
  CRIT_UNKNOWN_UNIT = 0x01,
  CRIT_NOT_READY = 0x02,
  CRIT_DATA_ERROR = 0x04,
  CRIT_GENERAL_FAILURE = 0x0C,
};
// Handler answers (AL).
enum { CRIT_IGNORE = 0, CRIT_RETRY = 1, CRIT_ABORT = 2, CRIT_FAIL = 3 };

// A critical-error handler of the program: AX (AH bit 0: write; AL: drive,
// 0 = A) and DI (error code) as DOS passes them; returns the action.
typedef uint8_t (*CritHandler)(uint16_t ax, uint16_t di);

// The far address at which the program's routine lives (stable per routine).
FarPtr dos_handler_address(CritHandler handler);
// DOS functions 25h / 35h: set / get an interrupt vector (in the table).
void dos_set_vector(uint8_t number, FarPtr address);
FarPtr dos_get_vector(uint8_t number);

// Raises a critical error for a drive (0 = A) with an error code; calls the
// handler through vector 24h. Returns CRIT_RETRY when the operation is to be
// tried again, else CRIT_FAIL (the call then fails with DOS error 83).
// Abort ends the program the DOS way.
int raise_critical_error(int drive, int code, bool writing);
void critical_reset_state();
