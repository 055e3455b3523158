/*
 * Drives the text console through its public functions and checks what ends up in text VRAM, in
 * the cursor and scroll variables of the DOS work area, and in the row text read back from the
 * screen. The fixture resets the machine around each console test; the tests then position the
 * cursor, feed bytes with out() and compare cells. Cursor, parser state and a pending lead byte
 * live outside the fixture, so they carry over from one out() to the next within a test. The last
 * test needs no fixture, since the code conversions are pure arithmetic.
 */
#include "platform/bios/text.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/base/memory.h"
#include "platform/boot/platform.h"
#include "platform/frontend/screen_text.h"

namespace {

class ConsoleDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    // The text state is rebuilt second because text_reset_state takes the function-key line from
    // the machine settings and ends by copying VRAM as the base for change counting.
    platform_reset_state();
    text_reset_state();
  }
  void TearDown() override { platform_reset_state(); }

  static void out(const std::string& s) { console_driver_write(s.data(), s.size()); }
  static int col() { return mem_read8(SEG_DOS_WORK, OFF_CURSOR_COL); }
  static int row() { return mem_read8(SEG_DOS_WORK, OFF_CURSOR_ROW); }
  static std::string text(int r) { return screen_row_text(r); }
};

TEST_F(ConsoleDriver, DoubleByteCharacterAtColumn79GoesToTheNextRow) {
  intdc_locate(78, 3);
  out("x\x8a\xbf");   // 'x' at 78, then 漢 (JIS 3441) does not fit at 79
  EXPECT_EQ(tvram_char(79, 3), 0);
  // JIS 3441h gives the left cell (34h - 20h) | 41h << 8 = 4114h; the right cell adds 80h to the
  // low byte, 4194h.
  EXPECT_EQ(tvram_char(0, 4), 0x4114);
  EXPECT_EQ(tvram_char(1, 4), 0x4194);
  EXPECT_EQ(text(4), "漢");
  EXPECT_EQ(col(), 2);
  EXPECT_EQ(row(), 4);
  // A single-byte character in column 79 fills the row and the cursor wraps.
  intdc_locate(79, 6);
  out("y");
  EXPECT_EQ(tvram_char(79, 6), 'y');
  EXPECT_EQ(col(), 0);
  EXPECT_EQ(row(), 7);
}

TEST_F(ConsoleDriver, NewLineOnTheLastRowScrollsTheScrollingArea) {
  out("\x1b[>1h");   // function-key line hidden: rows 0-24 scroll
  intdc_locate(0, 0);
  out("top");
  intdc_locate(0, 1);
  out("second");
  intdc_set_attribute(0xC1);
  intdc_locate(0, 24);
  out("bottom\n");
  EXPECT_EQ(text(0), "second");
  EXPECT_EQ(text(23), "bottom");
  // Attributes scroll together with the characters, while the freed row gets the blank attribute
  // and not the current C1h.
  EXPECT_EQ(tvram_attr(0, 23), 0xC1);
  EXPECT_EQ(text(24), "");
  EXPECT_EQ(tvram_attr(0, 24), TEXT_BLANK_ATTR);
  EXPECT_EQ(col(), 0);
  EXPECT_EQ(row(), 24);

  // With the line shown the area ends at row 23 and row 24 is left alone.
  out("\x1b[>1l");
  // The cursor stood on row 24, which is now below the scrolling area, so csi_done pulls it up to
  // row 23.
  EXPECT_EQ(row(), 23);
  intdc_clear_screen();
  intdc_locate(0, 24);
  out("keys");
  intdc_locate(0, 23);
  out("last\n");
  EXPECT_EQ(text(22), "last");
  EXPECT_EQ(text(23), "");
  EXPECT_EQ(text(24), "keys");
  EXPECT_EQ(row(), 23);
}

TEST_F(ConsoleDriver, TabCarriageReturnBellAndOtherControls) {
  // The first TAB goes from column 2 to (2 / 8 + 1) * 8 = 8; the second goes from 9 to 16, and X
  // leaves the cursor at 17.
  out("ab\tc\tX\x01\x1c");
  EXPECT_EQ(tvram_char(8, 0), 'c');
  EXPECT_EQ(tvram_char(16, 0), 'X');
  EXPECT_EQ(col(), 17);   // 01h and 1Ch are ignored
  out("\rZ");
  EXPECT_EQ(text(0), "Zb      c       X");
  intdc_locate(75, 2);
  out("\t!");
  EXPECT_EQ(tvram_char(0, 3), '!');   // the TAB stop at 80 is the next row
  out("\a\a");
  EXPECT_EQ(text_take_bells(), 2);
  EXPECT_EQ(text_take_bells(), 0);
}

TEST_F(ConsoleDriver, EscapeSequencesAndCharactersSplitAcrossWrites) {
  EXPECT_TRUE(text_function_keys_shown());
  // Each piece is a separate write. The 'h' completes the sequence, so the B behind it is text
  // again.
  for (const char* piece : {"A\x1b", "[", ">1", "hB"}) out(piece);
  EXPECT_FALSE(text_function_keys_shown());
  EXPECT_EQ(mem_read8(SEG_DOS_WORK, OFF_FKEY_LINE), 0);
  EXPECT_EQ(mem_read8(SEG_DOS_WORK, OFF_SCROLL_LAST), 24);
  out("\x1b[>5h");
  EXPECT_FALSE(text_cursor_shown());
  out("\x1b[>5l\x1b[>1l");
  EXPECT_TRUE(text_cursor_shown());
  EXPECT_TRUE(text_function_keys_shown());
  EXPECT_EQ(mem_read8(SEG_DOS_WORK, OFF_SCROLL_LAST), 23);
  // Sequences this console does not know leave nothing on the screen.
  out("\x1b[2J\x1b[1;5H\x1b[>3h");
  out("\x88");   // 亜, split after its lead byte
  // 9Fh could itself begin a pair, so the waiting lead byte has to be matched before the new byte
  // is classified.
  out("\x9f");
  EXPECT_EQ(text(0), "AB亜");
}

TEST_F(ConsoleDriver, IntDcServicesAndChangeCount) {
  const uint64_t before = text_change_count();
  EXPECT_EQ(text_change_count(), before);
  intdc_set_attribute(0xA1);
  intdc_locate(10, 5);
  out("hi");
  EXPECT_EQ(tvram_attr(10, 5), 0xA1);
  EXPECT_EQ(mem_read8(SEG_DOS_WORK, OFF_CURSOR_ATTR), 0xA1);
  // Characters and attributes changed in several cells, but a call adds at most one however much
  // differs.
  EXPECT_EQ(text_change_count(), before + 1);
  EXPECT_EQ(text_change_count(), before + 1);
  intdc_clear_screen();
  EXPECT_EQ(text(5), "");
  EXPECT_EQ(tvram_attr(10, 5), TEXT_BLANK_ATTR);
  EXPECT_EQ(col(), 0);
  EXPECT_EQ(row(), 0);
  EXPECT_EQ(text_change_count(), before + 2);
}

TEST(TextJis, ShiftJisAndJisRoundTrip) {
  // Lead 81h: 81h - 70h = 11h, doubled 22h, less 1 for a trail below 9Fh = 21h. Trail: 40h - 1Fh =
  // 21h.
  EXPECT_EQ(sjis_pair_to_jis(0x81, 0x40), 0x2121);
  EXPECT_EQ(sjis_pair_to_jis(0x88, 0x9F), 0x3021);
  EXPECT_EQ(sjis_pair_to_jis(0x86, 0xA2), 0x2C24);
  EXPECT_EQ(sjis_pair_to_jis(0x9F, 0xFC), 0x5E7E);
  EXPECT_EQ(sjis_pair_to_jis(0xE0, 0x40), 0x5F21);
  for (int lead = 0x81; lead <= 0xFC; lead++) {
    // A0h-DFh are not lead bytes in Shift-JIS, and 7Fh is not a trail byte, so neither can
    // round-trip.
    if (lead >= 0xA0 && lead < 0xE0) continue;
    for (int trail = 0x40; trail <= 0xFC; trail++) {
      if (trail == 0x7F) continue;
      uint8_t l, t;
      ASSERT_TRUE(jis_to_sjis_pair(sjis_pair_to_jis(uint8_t(lead), uint8_t(trail)), &l, &t));
      ASSERT_EQ(l << 8 | t, lead << 8 | trail);
    }
  }
  uint8_t l = 1, t = 1;
  // One step outside each limit in turn: j1 too low, j2 too low, j2 too high, j1 too high.
  for (uint16_t bad : {0x2021, 0x2120, 0x217F, 0x9921}) {
    EXPECT_FALSE(jis_to_sjis_pair(bad, &l, &t)) << std::hex << bad;
    EXPECT_EQ(l, 0);
  }
}

}  // namespace
