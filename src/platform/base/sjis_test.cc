/*
 * Checks the byte ranges over all 256 values, and path splitting with 5Ch both as separator and as
 * trail byte.
 */
#include "platform/base/sjis.h"

#include <gtest/gtest.h>

TEST(MachineSjis, LeadAndTrailBytesByRange) {
  for (int b = 0; b < 256; b++) {
    EXPECT_EQ(sjis_lead(uint8_t(b)), (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) << b;
    // Spelled as two ranges, unlike the header's single range with an exception, so 7Fh must be
    // refused.
    EXPECT_EQ(sjis_trail(uint8_t(b)), (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC)) << b;
  }
}

TEST(MachineSjis, PathSplitKeepsTrailByte5CInItsCharacter) {
  struct Case {
    std::string path;
    std::vector<std::string> parts;
  } cases[] = {
      {"C:\\A\\", {"C:", "A", ""}},
      {"C:/A\\B", {"C:", "A", "B"}},
      {"\\\x83\x5C\\\x95\x5C.TXT", {"", "\x83\x5C", "\x95\x5C.TXT"}},   // \ソ\表.TXT
      {"A\x83", {"A\x83"}},                 // a lead byte at the end stays a byte of its own
      {"", {""}},
  };
  for (const Case& c : cases) EXPECT_EQ(sjis_split_path(c.path), c.parts) << c.path;
  EXPECT_EQ(sjis_char_size("\x83\x5C", 0), 2u);
  // Size 1 here keeps a stepping loop from running past the end.
  EXPECT_EQ(sjis_char_size("\x83", 0), 1u);
}
