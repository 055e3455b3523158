/*
 * Blocks three signals with sigprocmask and later puts the saved mask back, which lets a signal
 * left pending be delivered.
 */
#include "platform/dos/sighold.h"

#include <signal.h>

#include <initializer_list>

#include "platform/base/resets.h"

namespace {

bool g_held = false;     // the ending signals are held
sigset_t g_before;       // the mask before they were

}  // namespace

void signals_hold() {
  if (g_held) return;
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, sig);
  // Only a successful block sets the flag, so g_before is restored only after it was filled.
  if (sigprocmask(SIG_BLOCK, &set, &g_before) == 0) g_held = true;
}

void signals_release() {
  if (!g_held) return;
  g_held = false;
  sigprocmask(SIG_SETMASK, &g_before, nullptr);
}

void sighold_reset_state() { signals_release(); }

RESET_REGISTER(sighold_reset_state, RESET_STAGE_MACHINE);
