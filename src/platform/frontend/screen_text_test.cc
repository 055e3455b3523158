#include "platform/frontend/screen_text.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/bios/text.h"
#include "platform/boot/platform.h"

namespace {

class ScreenText : public ::testing::Test {
 protected:
  void SetUp() override {
    platform_reset_state();
    text_reset_state();
  }
  void TearDown() override { platform_reset_state(); }

  // A double-byte pair from its JIS code at (col, row).
  static void pair(int col, int row, uint16_t jis) {
    const uint16_t left = uint16_t(((jis >> 8) - 0x20) | (jis & 0xFF) << 8);
    tvram_set(col, row, left, 0xE1);
    tvram_set(col + 1, row, uint16_t(left + 0x80), 0xE1);
  }
};

TEST_F(ScreenText, RowsAreColumnExact) {
  pair(0, 2, 0x3441);                 // 漢: wide, itself
  tvram_set(2, 2, 'A', 0xE1);
  tvram_set(3, 2, 0xB6, 0xE1);        // half-width katakana ｶ
  pair(4, 2, 0x2C30);                 // ┌ continues with ─
  pair(6, 2, 0x2C24);                 // ─
  pair(8, 2, 0x2C34);                 // ┐ then a blank
  pair(10, 2, 0x2C26);                // │
  tvram_set(12, 2, 0x4194, 0xE1);     // a lone right half
  pair(13, 2, 0x2F21);                // a pair with no character (SJIS 8840h)
  tvram_set(15, 2, 0x07, 0xE1);       // a control code
  tvram_set(17, 2, 0x80, 0xE1);       // a byte with no single-byte character
  tvram_set(18, 2, 0x4114, 0xE1);     // a left half without its right half
  tvram_set(19, 2, 'Z', 0xE1);
  pair(20, 2, 0x2C40);                // ├ continues
  pair(22, 2, 0x2921);                // NEC row 9 '!': narrow, then a blank
  pair(78, 2, 0x2C38);                // └ in the last two columns
  EXPECT_EQ(screen_row_text(2), "漢Aｶ┌───┐ │  \xEF\xBF\xBD     Z├─! " + std::string(54, ' ') +
                                    "└─");
  EXPECT_EQ(screen_row_text(0), "");

  CellGlyph g;
  screen_cell_glyph(0, 2, &g);
  EXPECT_EQ(g.text, "漢");
  EXPECT_EQ(g.cells, 2);
  EXPECT_TRUE(g.wide);
  screen_cell_glyph(4, 2, &g);
  EXPECT_EQ(g.text, "┌─");
  EXPECT_EQ(g.cells, 2);
  EXPECT_FALSE(g.wide);
  screen_cell_glyph(1, 2, &g);   // the right half on its own
  EXPECT_EQ(g.text, " ");
  EXPECT_EQ(g.cells, 1);

  // The console driver's output reads back the same way.
  intdc_locate(0, 5);
  const std::string s = "\x83\x74\x83\x40\x83\x43\x83\x8b \xcc\xa7\xb2\xd9 \x86\xa2";
  console_driver_write(s.data(), s.size());
  EXPECT_EQ(screen_row_text(5), "ファイル ﾌｧｲﾙ ──");
}

TEST_F(ScreenText, AttributeLetters) {
  tvram_set(1, 3, 0x20, 0xE1);
  tvram_set(2, 3, 'x', 0xE1);
  tvram_set(3, 3, 'x', 0xC1);
  tvram_set(4, 3, 0, 0xA1);
  tvram_set(5, 3, 'x', 0x81);
  tvram_set(6, 3, 0x20, 0x05);
  EXPECT_EQ(screen_row_attrs(3), "..WYC??" + std::string(73, '.'));
}

TEST(ScreenTextWidth, EastAsianWideTable) {
  for (uint32_t cp : {0x3000u, 0x3042u, 0x30A2u, 0x4E00u, 0x9FA0u, 0xFF01u, 0xFF21u, 0xFFE5u,
                      0x3231u, 0xF929u})
    EXPECT_TRUE(screen_is_wide(cp)) << std::hex << cp;
  for (uint32_t cp : {0x41u, 0xA7u, 0x391u, 0x2500u, 0x2160u, 0x2460u, 0xFF61u, 0xFF9Fu,
                      0xFFFDu, 0x303Fu})
    EXPECT_FALSE(screen_is_wide(cp)) << std::hex << cp;
}

}  // namespace
