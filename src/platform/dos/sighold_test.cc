// A held stretch of work: a SIGTERM sent while the signals are held is acted
// on at the release, not before.
#include "platform/dos/sighold.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "tests/support/reset.h"

namespace {

volatile sig_atomic_t g_got = 0;
void on_term(int) { g_got = g_got + 1; }

TEST(SigHold, ASignalWaitsForTheRelease) {
  reset_all_state();
  struct sigaction sa = {}, old = {};
  sa.sa_handler = on_term;
  sigemptyset(&sa.sa_mask);
  ASSERT_EQ(sigaction(SIGTERM, &sa, &old), 0);
  g_got = 0;
  signals_hold();
  signals_hold();   // held already: nothing more
  kill(getpid(), SIGTERM);
  EXPECT_EQ(g_got, 0);
  signals_release();
  EXPECT_EQ(g_got, 1);
  signals_release();   // not held: nothing
  kill(getpid(), SIGTERM);
  EXPECT_EQ(g_got, 2);
  sigaction(SIGTERM, &old, nullptr);
  sighold_reset_state();
}

}  // namespace
