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

// Bits of AH as the handler receives it.
enum : uint8_t {
  CRIT_AH_WRITING = 0x01,       // the failed operation was a write
  CRIT_AH_FAIL_OK = 0x08,       // Fail is allowed
  CRIT_AH_RETRY_OK = 0x10,      // Retry is allowed
  CRIT_AH_IGNORE_OK = 0x20,     // Ignore is allowed
};

// A Retry answered this many times in a row for the same operation is taken
// as Fail, so that a handler that always retries cannot hang the machine.
enum { CRIT_MAX_RETRIES = 16 };

// A critical-error handler of the program: AX (AH bit 0: write; AL: drive,
// 0 = A) and DI (error code) as DOS passes them; returns the action.
typedef uint8_t (*CritHandler)(uint16_t ax, uint16_t di);

// The far address at which the program's routine lives (stable per routine:
// segment 1000h, offsets 10h apart in the order first asked). A null routine
// has address 0000:0000.
FarPtr dos_handler_address(CritHandler handler);
// The address of DOS's own critical-error handler (F000:1240), which answers
// Fail.
FarPtr critical_default_handler();
// DOS functions 25h / 35h: set / get an interrupt vector (in the table:
// offset word at 0000:(n*4), segment word at 0000:(n*4+2)).
void dos_set_vector(uint8_t number, FarPtr address);
FarPtr dos_get_vector(uint8_t number);

// Raises a critical error for a drive (0 = A) with an error code; calls the
// handler through vector 24h. Returns CRIT_RETRY when the operation is to be
// tried again, else CRIT_FAIL (the call then fails with DOS error 83).
// DOS's own handler and an address that is no routine of the program answer
// Fail; Ignore is taken as Fail; Abort ends the program the DOS way (see
// critical_set_abort_hook). After CRIT_MAX_RETRIES Retry answers in a row for
// the same drive, code and direction the answer is Fail.
int raise_critical_error(int drive, int code, bool writing);
// Starts a new operation for the retry count: a DOS call calls this once
// before its first attempt, so that retries of an earlier call do not count
// against it.
void critical_begin_operation();
// What Abort runs to end the program the DOS way (no exit routine, host
// status 130). Without a hook: standard output and error are flushed and the
// process exits with status 130. A hook (the display: give the terminal back,
// close the transcript) must not return.
typedef void (*DosAbortHook)();
void critical_set_abort_hook(DosAbortHook hook);
// Vector 24h back to DOS's own handler, the routine registry and the retry
// count cleared. Call after memory_reset_state.
void critical_reset_state();
