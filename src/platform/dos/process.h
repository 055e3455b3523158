// The end of the program. However a run ends, the machine first removes the
// files that were not finished (unfinished.h), then calls the end-of-run
// hook that the program registered (once: a hook that itself ends the run
// does not run again), then the front end writes its last screen (the
// transcript's "=== exit CODE ===" or "=== break ===") and gives the
// terminal back, then the after-run hook may print on the host's streams
// and choose the host status, then the process exits with every stream
// flushed.
//
// The ways a run ends, and who ends it:
//   dos_exit(code)  DOS function 4Ch, after the program's exit routine ran:
//                   the hook gets END_EXIT and the code; host status code & FFh
//   dos_break()     the DOS way, without the exit routine: Ctrl-C read by a
//                   console input function, a key script that is used up,
//                   SIGINT / SIGTERM / SIGHUP caught by the display (acted on
//                   at the next key read or poll, console write, file read or
//                   write, or child wait), Abort answered to a critical error:
//                   the hook gets END_BREAK and 130; host status 130
#pragma once

#include "platform/base/hooks.h"

// The end-of-run hook: how (END_EXIT or END_BREAK, base/hooks.h) and the
// return code (130 for a break). It must not read keys. nullptr: none.
typedef void (*EndOfRunHook)(int how, int code);
void dos_set_end_of_run_hook(EndOfRunHook hook);
// The after-run hook: called with the same how and code once the last
// screen is written and the terminal is in its normal state; returns the
// host exit status. It must not end the run itself. nullptr: none (the
// status is code & FFh).
typedef int (*AfterRunHook)(int how, int code);
void dos_set_after_run_hook(AfterRunHook hook);

[[noreturn]] void dos_break();
[[noreturn]] void dos_exit(int code);
// True once the run has begun to end (from the hook on): a caught signal
// no longer cuts short what the end itself does.
bool dos_run_ending();

// No hooks, and no end under way.
void process_reset_state();
