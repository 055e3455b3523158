/*
 * Feeds byte strings to the key relay and checks both what comes out and what stays held, first
 * for inputs complete in one call, then for one relay carried across several calls.
 */
#include "platform/frontend/ptyrelay.h"

#include <gtest/gtest.h>

namespace {

TEST(PtyKeyRelay, F10BecomesItsDefinition) {
  // The expected output starts at "exit": FEh and the five characters after it are not typed.
  const uint8_t shell_def[16] = {0xFE, 'V', 'E', 'L', 'K', 'O', 'e', 'x', 'i', 't', '\r'};
  const uint8_t plain_def[16] = {'d', 'i', 'r', '\r'};
  const uint8_t none[16] = {};
  auto relay = [](PtyKeyRelay* r, const std::string& in, const uint8_t* def, bool paused = false) {
    return pty_relay_keys(r, reinterpret_cast<const uint8_t*>(in.data()), in.size(), paused, def);
  };
  struct Case {
    std::string in;
    const uint8_t* def;
    std::string out;
  } cases[] = {
      {"ls\x1b[21~", shell_def, "lsexit\r"},
      {"\x1b[21~", plain_def, "dir\r"},
      {"\x1b[21~", none, "\x1b[21~"},           // F10 undefined: the terminal's own key
      {"\x1b[A\x1b[21;5~", shell_def, "\x1b[A\x1b[21;5~"},   // other keys pass unchanged
      {"a\x1b" "b", shell_def, "a\x1b" "b"},
  };
  for (const Case& c : cases) {
    PtyKeyRelay r;
    EXPECT_EQ(relay(&r, c.in, c.def), c.out);
    EXPECT_TRUE(r.held.empty());
  }

  // Split across reads: held back until it is known.
  PtyKeyRelay r;
  EXPECT_EQ(relay(&r, "x\x1b[2", shell_def), "x");
  EXPECT_EQ(r.held, "\x1b[2");
  // The held ESC [ 2 and the new 1 ~ make up F10; the y behind them passes through.
  EXPECT_EQ(relay(&r, "1~y", shell_def), "exit\ry");
  EXPECT_EQ(relay(&r, "\x1b", shell_def), "");
  // The [ rules F10 out, so the held Esc goes ahead of it.
  EXPECT_EQ(relay(&r, "[B", shell_def), "\x1b[B");
  // A lone Esc goes when input pauses.
  EXPECT_EQ(relay(&r, "\x1b", shell_def), "");
  EXPECT_EQ(relay(&r, "", shell_def, true), "\x1b");
  EXPECT_TRUE(r.held.empty());
}

}  // namespace
