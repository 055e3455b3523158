/*
 * Checks the glyph loader against a small hand-written font, a path that cannot be opened and,
 * where the host has it, the installed font. Loading happens inside the first unifont_glyph call,
 * so the first two tests name their font before any lookup, while the third relies on the built-in
 * path. The font is shared state that outlives a test, so the fixture resets it after each one.
 */
#include "platform/frontend/unifont.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/testutil.h"

namespace {

class Unifont : public ::testing::Test {
 protected:
  void TearDown() override { unifont_reset_state(); }
};

TEST_F(Unifont, ReadsNarrowAndWideGlyphsFromAHexFile) {
  Sandbox box;
  // Out of order, a comment, a damaged line and CRLF line ends.
  box.write("font.hex",
            "# a comment\r\n"
            "4E00:0000000000000000000000007FFE000000000000000000000000000000000000\r\n"
            "0041:0000000018242442427E424242420000\r\n"
            "0042:00000000FC\r\n"
            "0043:00000000183C7EFFFF7E3C1800000000\n");
  unifont_use_file(box.path("font.hex"));
  UnifontGlyph g;
  ASSERT_EQ(unifont_glyph('A', &g), UNIFONT_OK);
  EXPECT_EQ(g.width, 8);
  // Row 5 of 'A' is 24h: dots 2 and 5.
  EXPECT_TRUE(unifont_dot(g, 2, 5));
  // 24h fills the high byte of the row as 2400h, whose bits 13 and 10 are dots 2 and 5.
  EXPECT_TRUE(unifont_dot(g, 5, 5));
  EXPECT_FALSE(unifont_dot(g, 3, 5));
  EXPECT_FALSE(unifont_dot(g, 8, 4));   // outside an 8-dot glyph
  ASSERT_EQ(unifont_glyph(0x4E00, &g), UNIFONT_OK);
  EXPECT_EQ(g.width, 16);
  // Row 6 is 7FFEh: dots 1-14.
  EXPECT_FALSE(unifont_dot(g, 0, 6));
  EXPECT_TRUE(unifont_dot(g, 1, 6));
  EXPECT_TRUE(unifont_dot(g, 14, 6));
  EXPECT_FALSE(unifont_dot(g, 15, 6));
  EXPECT_EQ(unifont_glyph('C', &g), UNIFONT_OK);
  EXPECT_EQ(unifont_glyph('B', &g), UNIFONT_NO_GLYPH);   // its line is damaged
  EXPECT_EQ(unifont_glyph('D', &g), UNIFONT_NO_GLYPH);
}

TEST_F(Unifont, AMissingFileWarnsOnce) {
  unifont_use_file("/nonexistent/unifont.hex");
  UnifontGlyph g;
  // Capturing starts before the first lookup, because the load and its warning happen there.
  testing::internal::CaptureStderr();
  EXPECT_EQ(unifont_glyph('A', &g), UNIFONT_MISSING);
  EXPECT_EQ(unifont_glyph('B', &g), UNIFONT_MISSING);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("/nonexistent/unifont.hex"), std::string::npos);
  // The first newline is also the last character, so a second warning from the lookup of 'B' would
  // fail here.
  EXPECT_EQ(err.find('\n'), err.size() - 1);   // one line
}

TEST_F(Unifont, TheInstalledFontHasThePc98CellSizes) {
  if (!std::ifstream(VELKO_UNIFONT_HEX)) GTEST_SKIP() << "no " << VELKO_UNIFONT_HEX;
  UnifontGlyph g;
  ASSERT_EQ(unifont_glyph('H', &g), UNIFONT_OK);
  EXPECT_EQ(g.width, 8);
  ASSERT_EQ(unifont_glyph(0x65E5, &g), UNIFONT_OK);   // 日
  EXPECT_EQ(g.width, 16);
  ASSERT_EQ(unifont_glyph(0xFF76, &g), UNIFONT_OK);   // half-width ｶ
  EXPECT_EQ(g.width, 8);
}

}  // namespace
