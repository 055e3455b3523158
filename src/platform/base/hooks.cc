/*
 * Passes the devices' calls on to one shared table, which registering replaces whole, so no entry
 * of an earlier front end stays behind. An entry is tested just before its call, since a table may
 * be partly filled.
 */
#include "platform/base/hooks.h"

#include "platform/base/resets.h"

#include <errno.h>

namespace {

FrontEndHooks g_hooks;

}  // namespace

void frontend_register(const FrontEndHooks& hooks) { g_hooks = hooks; }

void frontend_before_key_read() {
  if (g_hooks.before_key_read) g_hooks.before_key_read();
}

void frontend_wait_key() {
  if (g_hooks.wait_key) g_hooks.wait_key();
}

void frontend_key_read() {
  if (g_hooks.key_read) g_hooks.key_read();
}

bool frontend_poll_key() { return g_hooks.poll_key && g_hooks.poll_key(); }

void frontend_bell() {
  if (g_hooks.bell) g_hooks.bell();
}

void frontend_check_signal() {
  if (g_hooks.check_signal) g_hooks.check_signal();
}

int frontend_signal_fd() { return g_hooks.signal_fd ? g_hooks.signal_fd() : -1; }

void frontend_child_output() {
  if (g_hooks.child_output) g_hooks.child_output();
}

// This one entry decides: a table with other hooks but no run_on_terminal counts as off the
// terminal.
bool frontend_on_terminal() { return g_hooks.run_on_terminal != nullptr; }

int frontend_run_on_terminal(PtyStart start, void* context, int* status) {
  // *status stays unwritten here.
  if (!g_hooks.run_on_terminal) return ENOTTY;
  return g_hooks.run_on_terminal(start, context, status);
}

void frontend_finish(int how, int code) {
  if (g_hooks.finish) g_hooks.finish(how, code);
}

void hooks_reset_state() { g_hooks = FrontEndHooks(); }

RESET_REGISTER(hooks_reset_state, RESET_STAGE_MACHINE);
