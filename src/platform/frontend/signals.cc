/*
 * A handler limited to async-signal-safe work sets a flag and writes one byte to a pipe, so
 * ordinary code can poll the flag or wait on the read end. The pipe is created before the handlers
 * go in and stays open across resets, which empty it and clear the flag.
 */
#include "platform/frontend/signals.h"

#include "platform/base/resets.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <initializer_list>

namespace {

volatile sig_atomic_t g_signal = 0;
int g_pipe[2] = {-1, -1};

void on_signal(int) {
  // write may change errno under the code that was interrupted.
  const int saved = errno;
  g_signal = 1;
  if (g_pipe[1] >= 0) {
    const char b = 1;
    ssize_t ignored = write(g_pipe[1], &b, 1);
    (void)ignored;
  }
  errno = saved;
}

}  // namespace

void signals_install() {
  // Non-blocking mode keeps a full pipe from stalling the handler and lets the drain loop end once
  // the pipe is empty.
  if (g_pipe[0] < 0 && pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) g_pipe[0] = g_pipe[1] = -1;
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
}

int signals_fd() { return g_pipe[0]; }

bool signals_caught() { return g_signal != 0; }

void signals_reset_state() {
  g_signal = 0;
  if (g_pipe[0] >= 0) {
    char drain[64];
    while (read(g_pipe[0], drain, sizeof drain) > 0) {
    }
  }
}

RESET_REGISTER(signals_reset_state, RESET_STAGE_MACHINE);
