/*
 * Checks the lookup against the terminal descriptions installed on the host, so the types expected
 * to be usable must exist there. The starting text in home shows that a usable type replaces it
 * rather than appending.
 */
#include "platform/frontend/terminfo.h"

#include <gtest/gtest.h>
#include <unistd.h>

TEST(Terminfo, TypesThatCanAndCannotBeDrawnOn) {
  struct {
    const char* type;
    int result;
  } cases[] = {
      {"xterm-256color", TERMINFO_USABLE},
      {"tmux-256color", TERMINFO_USABLE},
      {"linux", TERMINFO_USABLE},
      {"dumb", TERMINFO_NO_CURSOR},
      {"no-such-terminal", TERMINFO_UNKNOWN},
      {"", TERMINFO_UNKNOWN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    std::string home = "unchanged";
    EXPECT_EQ(terminfo_check(c.type, STDOUT_FILENO, &home), c.result);
    if (c.result == TERMINFO_USABLE) {
      EXPECT_EQ(home, "\x1b[H");
    }
  }
}
