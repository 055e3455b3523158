/*
 * Splits both texts at their newlines and checks each line's length and bytes, the newline itself
 * not counted.
 */
#include "app/host_help.h"

#include <gtest/gtest.h>

#include <string>

// The help is plain ASCII in whole lines that fit an 80-column terminal.
TEST(HostHelp, PlainAsciiLinesOfAtMost79Columns) {
  for (const std::string& s : {host_help_text(), std::string(host_version_text())}) {
    ASSERT_FALSE(s.empty());
    // With a newline at the very end, the loop below leaves no unchecked tail.
    EXPECT_EQ(s.back(), '\n');
    size_t start = 0;
    for (size_t nl = s.find('\n'); nl != std::string::npos; nl = s.find('\n', start)) {
      const std::string line = s.substr(start, nl - start);
      EXPECT_LE(line.size(), 79u) << line;
      for (unsigned char c : line) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << line;
      start = nl + 1;
    }
  }
  EXPECT_EQ(std::string(host_version_text()), std::string("velko ") + VELKO_VERSION + "\n");
}
