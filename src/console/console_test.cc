/*
 * Checks the console functions by their traces: cells in text VRAM, the cursor and attribute bytes
 * in the DOS work area, and the bytes sent to standard output. The fixture resets this state
 * before a test and installs capture() as the DOS output sink, so printed text and BELs gather in
 * g_out, while directly written text is read back with char_at and attr_at. capture() can also
 * push a key when a chosen BEL sounds, which is how the repeated alarm gets its answer without a
 * second thread.
 */
#include "console/console.h"

#include <gtest/gtest.h>

#include <string>

#include "console/panel.h"
#include "core/run.h"
#include "core/settings.h"
#include "platform/base/memory.h"
#include "platform/bios/keyboard.h"
#include "platform/bios/text.h"
#include "platform/boot/platform.h"
#include "platform/dos/dos.h"
#include "tests/support/reset.h"
#include "tests/support/velko.h"

namespace {

// Everything written to standard output, and a key to type when the n-th BEL
// sounds (a user answering the repeated alarm).
std::string g_out;
int g_bells = 0;
// At 0 no key is ever pushed, because the bell count is raised before it is compared.
int g_answer_at_bell = 0;
uint8_t g_answer_key = 0;

void capture(int handle, const char* bytes, uint32_t count) {
  if (handle != DOS_STDOUT) return;
  for (uint32_t i = 0; i < count; ++i) {
    g_out += bytes[i];
    // The key is pushed while con_beep is still writing, so the polling that follows the tone
    // finds it and the alarm loop ends.
    if (bytes[i] == '\a' && ++g_bells == g_answer_at_bell) keyboard_push(g_answer_key);
  }
}

uint16_t char_at(int col, int row) { return mem_read16(SEG_TVRAM_CHARS, uint16_t((row * 80 + col) * 2)); }
// Reads just the low byte of the attribute word, which is where put_cell and the console code
// place the attribute.
uint8_t attr_at(int col, int row) { return mem_read8(SEG_TVRAM_ATTRS, uint16_t((row * 80 + col) * 2)); }
void put_cell(int col, int row, uint16_t code, uint8_t attr) {
  mem_write16(SEG_TVRAM_CHARS, uint16_t((row * 80 + col) * 2), code);
  mem_write16(SEG_TVRAM_ATTRS, uint16_t((row * 80 + col) * 2), attr);
}
void fill_row(int row, uint16_t code, uint8_t attr) {
  for (int c = 0; c < 80; ++c) put_cell(c, row, code, attr);
}
int cursor_col() { return mem_read8(SEG_DOS_WORK, OFF_CURSOR_COL); }
int cursor_row() { return mem_read8(SEG_DOS_WORK, OFF_CURSOR_ROW); }
uint8_t current_attr() { return mem_read8(SEG_DOS_WORK, OFF_CURSOR_ATTR); }

// 漢 is Shift-JIS 8A BF, JIS 34 41; 字 is 8E 9A, JIS 3B 7A.
const char kKan[] = "\x8A\xBF";
const char kKanji2[] = "\x8A\xBF\x8E\x9A";
// The low byte is the first JIS byte less 20h and the high byte is the second one: 34h 41h gives
// 4114h. The right half adds 80h, giving 4194h.
const uint16_t kKanLeft = 0x4114, kKanRight = 0x4194;
const uint16_t kJiLeft = 0x7A1B, kJiRight = 0x7A9B;

class ConsoleTest : public ::testing::Test {
 protected:
  // WaitKeyAlarms also calls this between its cases, so whatever one case changes must be put back
  // here.
  void SetUp() override {
    reset_all_state();
    text_reset_state();
    keyboard_reset_state();
    graphics_active = 0;
    g_out.clear();
    g_bells = 0;
    g_answer_at_bell = 0;
    dos_set_output_sink(capture);
    // As while VELKO runs: the function-key line hidden, rows 0-24 scroll.
    mem_write8(SEG_DOS_WORK, OFF_SCROLL_LAST, 24);
    mem_write8(SEG_DOS_WORK, OFF_CURSOR_ATTR, 0xE1);
  }
  void TearDown() override { dos_set_output_sink(nullptr); }
};

TEST_F(ConsoleTest, AttributeFromColourCode) {
  // The colour bits times 20h are joined with 01h and the effect bits: 17h gives E0h + 01h + 10h /
  // 4 = E5h, and 47h gives E0h + 01h + 40h / 20h = E3h.
  struct Case { uint8_t code, attr; } cases[] = {
      {5, 0xA1}, {6, 0xC1}, {7, 0xE1}, {0, 0x01},
      {0x17, 0xE5},   // reverse
      {0x27, 0xE9},   // underline
      {0x47, 0xE3},   // blink
      {0x8F, 0xE1},   // bits 3 and 7 ignored
  };
  for (const Case& c : cases) EXPECT_EQ(con_attribute_of(c.code), c.attr) << int(c.code);
}

TEST_F(ConsoleTest, MonochromeTurnsColoursWhiteButNotTheRawAttribute) {
  con_set_colour(5);
  EXPECT_EQ(current_attr(), 0xA1);
  settings.MONOCL = 1;
  con_set_colour(5);
  EXPECT_EQ(current_attr(), 0xE1);
  con_set_colour(6);
  EXPECT_EQ(current_attr(), 0xE1);
  // MONOCL is still 1 here; only con_set_colour looks at it, so the raw call gets its cyan.
  con_set_attribute(5);
  EXPECT_EQ(current_attr(), 0xA1);
}

TEST_F(ConsoleTest, PutTextWritesCellsAndLeavesThePositionAfterTheText) {
  mem_write8(SEG_DOS_WORK, OFF_CURSOR_ATTR, 0xC1);
  con_set_put_position(3, 2);
  con_put_text("A\x07\xB1");   // a control byte and a half-width katakana are single cells
  con_put_text(kKan);
  EXPECT_EQ(char_at(3, 2), 'A');
  EXPECT_EQ(char_at(4, 2), 0x07);
  EXPECT_EQ(char_at(5, 2), 0xB1);
  EXPECT_EQ(char_at(6, 2), kKanLeft);
  EXPECT_EQ(char_at(7, 2), kKanRight);
  for (int c = 3; c <= 7; ++c) EXPECT_EQ(attr_at(c, 2), 0xC1);
  // Three single cells and one double-width character take five columns, from 3 to 8.
  EXPECT_EQ(cursor_col(), 8);
  EXPECT_EQ(cursor_row(), 2);
  con_put_text("x\ny");
  EXPECT_EQ(char_at(8, 2), 'x');
  EXPECT_EQ(char_at(0, 3), 'y');
  EXPECT_EQ(cursor_col(), 1);
  EXPECT_EQ(cursor_row(), 3);
}

TEST_F(ConsoleTest, DoubleWidthCharacterAtColumn79GoesToTheNextRow) {
  // The unusual attribute shows that the cell is skipped untouched, not blanked, when the
  // character moves to the next row.
  put_cell(79, 3, '#', 0x41);
  con_set_put_position(79, 3);
  con_put_text(kKan);
  EXPECT_EQ(char_at(79, 3), '#');
  EXPECT_EQ(attr_at(79, 3), 0x41);
  EXPECT_EQ(char_at(0, 4), kKanLeft);
  EXPECT_EQ(char_at(1, 4), kKanRight);
  EXPECT_EQ(cursor_col(), 2);
  EXPECT_EQ(cursor_row(), 4);
}

TEST_F(ConsoleTest, NewLineOnTheLastRowScrollsTheScreen) {
  fill_row(0, 'A', 0xA1);
  fill_row(1, 'B', 0xC1);
  fill_row(24, 'Z', 0xE1);
  con_set_put_position(78, 24);
  // The wrap comes as soon as y fills column 79, before z is looked at. The scroll therefore
  // carries x and y up to row 23, and z starts the blank row 24.
  con_put_text("xyz");
  EXPECT_EQ(char_at(0, 0), 'B');       // row 0 is lost, row 1 moved up
  EXPECT_EQ(attr_at(0, 0), 0xC1);
  EXPECT_EQ(char_at(0, 23), 'Z');      // the old row 24 with the first two bytes
  EXPECT_EQ(char_at(78, 23), 'x');
  EXPECT_EQ(char_at(79, 23), 'y');
  EXPECT_EQ(char_at(0, 24), 'z');      // row 24 blanked, writing goes on there
  for (int c = 1; c < 80; ++c) {
    EXPECT_EQ(char_at(c, 24), 0) << c;
    EXPECT_EQ(attr_at(c, 24), 0xE1) << c;
  }
  EXPECT_EQ(cursor_col(), 1);
  EXPECT_EQ(cursor_row(), 24);
}

TEST_F(ConsoleTest, LoneLeadByteEndsTheText) {
  put_cell(2, 0, '#', 0xE1);
  con_set_put_position(0, 0);
  // The lead byte is followed by the terminator, so writing stops there and the position stays
  // just after b.
  con_put_text("ab\x8A");
  EXPECT_EQ(char_at(0, 0), 'a');
  EXPECT_EQ(char_at(1, 0), 'b');
  EXPECT_EQ(char_at(2, 0), '#');
  EXPECT_EQ(cursor_col(), 2);
  EXPECT_EQ(cursor_row(), 0);
}

TEST_F(ConsoleTest, ClearBoxWidensOverHalvesOfDoubleWidthCharacters) {
  fill_row(5, '.', 0xA1);
  con_set_put_position(10, 5);
  con_put_text(kKanji2);   // cells 10-13
  EXPECT_EQ(char_at(12, 5), kJiLeft);
  EXPECT_EQ(char_at(13, 5), kJiRight);
  con_set_put_position(40, 9);
  // Column 11 holds a right half, so the box grows left to 10; column 12 holds a left half, so it
  // grows right to 13. Columns 9 and 14 keep their dots, as a side widens by one cell at most.
  con_clear_box(11, 5, 12, 5);   // the right half of 漢 to the left half of 字
  for (int c = 10; c <= 13; ++c) {
    EXPECT_EQ(char_at(c, 5), 0) << c;
    EXPECT_EQ(attr_at(c, 5), 0xE1) << c;
  }
  EXPECT_EQ(char_at(9, 5), '.');
  EXPECT_EQ(char_at(14, 5), '.');
  EXPECT_EQ(cursor_col(), 40);   // the cursor is not moved
  EXPECT_EQ(cursor_row(), 9);
}

TEST_F(ConsoleTest, MessageAreaOfBothLayouts) {
  struct Case { int16_t dspmod; int first, last, column; } cases[] = {{0, 8, 71, 8}, {1, 2, 77, 2}};
  for (const Case& k : cases) {
    use_layout(k.dspmod);
    // Rows 19 and 23 are filled as well, to show that clearing stops at the edges of the message
    // area.
    for (int r = 19; r <= 23; ++r) fill_row(r, '#', 0xA1);
    con_clear_message_area();
    for (int r = 19; r <= 23; ++r)
      for (int c = 0; c < 80; ++c) {
        bool inside = r >= 20 && r <= 22 && c >= k.first && c <= k.last;
        EXPECT_EQ(char_at(c, r), inside ? 0 : '#') << k.dspmod << " " << c << "," << r;
      }
    EXPECT_EQ(cursor_col(), k.column);
    EXPECT_EQ(cursor_row(), 20);
    EXPECT_EQ(message_column, k.column);
  }
}

TEST_F(ConsoleTest, CopyTextScreenSavesCharactersThenAttributes) {
  put_cell(0, 0, 0x4114, 0xC1);
  put_cell(79, 24, 'z', 0xA1);
  copy_text_screen(text_screen_save, 0);
  // Words lie low byte first, so 4114h is saved as 14h, 41h. The last cell, number 1999, is at
  // byte 3998, and the attributes follow from 4000 with the last at 7998.
  EXPECT_EQ(text_screen_save[0], 0x14);
  EXPECT_EQ(text_screen_save[1], 0x41);
  EXPECT_EQ(text_screen_save[3998], 'z');
  EXPECT_EQ(text_screen_save[4000], 0xC1);
  EXPECT_EQ(text_screen_save[7998], 0xA1);
  // Both marked cells are wiped first, so the values checked afterwards can come only from the
  // save area.
  fill_row(0, 0, 0xE1);
  fill_row(24, 0, 0xE1);
  copy_text_screen(text_screen_save, 1);
  EXPECT_EQ(char_at(0, 0), 0x4114);
  EXPECT_EQ(attr_at(0, 0), 0xC1);
  EXPECT_EQ(char_at(79, 24), 'z');
  EXPECT_EQ(attr_at(79, 24), 0xA1);
}

TEST_F(ConsoleTest, OutputReachesStandardOutputExactly) {
  con_print("%-6s|%3d|%6ld|%c|%03d\n", "ab", 7, 123456L, 'q', 5);
  con_hide_function_keys();
  con_hide_cursor();
  con_show_cursor();
  con_show_function_keys();
  con_beep();
  EXPECT_EQ(g_out, "ab    |  7|123456|q|005\n\033[>1h\033[>5h\033[>5l\033[>1l\a");
  g_out.clear();
  std::string longer(700, 'w');   // longer than the first buffer
  // The first formatting reports 701 characters, too many for the 512-byte buffer, so con_print
  // formats again into a heap buffer from its copied argument list.
  con_print("%s!", longer.c_str());
  EXPECT_EQ(g_out, longer + "!");
}

// The alarm of a prompt: which keys answer it and how many tones sound.
TEST_F(ConsoleTest, WaitKeyAlarms) {
  struct Case {
    const char* name;
    int16_t armflg, repeated;
    int bells_expected;
    int key_expected;
  } cases[] = {
      {"no alarm, typed-ahead key answers", 0, 0, 0, 'a'},
      {"one tone, typed-ahead key answers", 1, 0, 1, 'a'},
      {"repeated alarm drops the typed key", 2, 0, 3, 'n'},
      {"repeated prompt sounds nothing", 2, 1, 0, 'a'},
  };
  for (const Case& k : cases) {
    SetUp();
    settings.ARMFLG = k.armflg;
    prompt_repeated = k.repeated;
    keyboard_push('a');
    // Only the third case gets as far as three tones: its typed a is dropped and n answers. The
    // others sound one tone at most, so n is never pushed and the keyboard ends empty.
    g_answer_at_bell = 3;   // a new key comes with the third tone
    g_answer_key = 'n';
    EXPECT_EQ(con_wait_key(), k.key_expected) << k.name;
    EXPECT_EQ(g_bells, k.bells_expected) << k.name;
    EXPECT_EQ(prompt_repeated, 0) << k.name;
    EXPECT_TRUE(keyboard_empty()) << k.name;
  }
}

TEST_F(ConsoleTest, RepeatedPromptIsSilentOnlyOnce) {
  settings.ARMFLG = 2;
  prompt_repeated = 1;
  keyboard_push('a');
  // This wait clears prompt_repeated, which is why the next one falls into the alarm loop.
  EXPECT_EQ(con_wait_key(), 'a');
  EXPECT_EQ(g_bells, 0);
  // The next wait sounds the repeated alarm again.
  g_answer_at_bell = 1;
  g_answer_key = 'b';
  EXPECT_EQ(con_wait_key(), 'b');
  // The count runs over both waits, so the single tone belongs to the second.
  EXPECT_EQ(g_bells, 1);
}

}  // namespace
