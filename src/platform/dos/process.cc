/*
 * Ends the process by one route: dos_break and dos_exit both go to end(), which differs just in
 * the kind and code it is given. Two flags hold each hook to one call, and process_reset_state
 * clears them together with the hooks.
 */
#include "platform/dos/process.h"

#include <cstdio>
#include <cstdlib>

#include "platform/base/resets.h"
#include "platform/bios/keyboard.h"
#include "platform/dos/unfinished.h"

namespace {

enum { BREAK_STATUS = 130 };

EndOfRunHook g_hook = nullptr;
AfterRunHook g_after = nullptr;
bool g_ending = false;
bool g_after_called = false;

[[noreturn]] void end(int how, int code) {
  // A copy that had not reached its place goes first: the old target stays.
  unfinished_remove_all();
  if (!g_ending) {
    // Set before the call: a hook that calls dos_exit(5) re-enters end(), is skipped there, and
    // the run finishes with 5.
    g_ending = true;
    if (g_hook) g_hook(how, code);
  }
  frontend_finish(how, code);
  keyboard_reset_state();
  int status = code & 0xFF;
  if (g_after && !g_after_called) {
    g_after_called = true;
    std::fflush(nullptr);
    status = g_after(how, code);
  }
  std::fflush(nullptr);
  std::exit(status);
}

}  // namespace

void dos_set_end_of_run_hook(EndOfRunHook hook) { g_hook = hook; }

void dos_set_after_run_hook(AfterRunHook hook) { g_after = hook; }

void dos_break() { end(END_BREAK, BREAK_STATUS); }

void dos_exit(int code) { end(END_EXIT, code); }

bool dos_run_ending() { return g_ending; }

void process_reset_state() {
  g_hook = nullptr;
  g_after = nullptr;
  g_ending = false;
  g_after_called = false;
}

RESET_REGISTER(process_reset_state, RESET_STAGE_MACHINE);
