#include "platform/dos/process.h"

#include <cstdio>
#include <cstdlib>

#include "platform/bios/keyboard.h"

namespace {

enum { BREAK_STATUS = 130 };

EndOfRunHook g_hook = nullptr;
bool g_ending = false;

[[noreturn]] void end(int how, int code) {
  if (!g_ending) {
    g_ending = true;
    if (g_hook) g_hook(how, code);
  }
  frontend_finish(how, code);
  keyboard_reset_state();
  std::fflush(nullptr);
  std::exit(code & 0xFF);
}

}  // namespace

void dos_set_end_of_run_hook(EndOfRunHook hook) { g_hook = hook; }

void dos_break() { end(END_BREAK, BREAK_STATUS); }

void dos_exit(int code) { end(END_EXIT, code); }

void process_reset_state() {
  g_hook = nullptr;
  g_ending = false;
}
