// Console services over the PC-98 text screen: the console driver reached
// through standard output and int DCh, direct writes into text VRAM, and the
// DOS console input functions.
#include "console/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "console/gfx.h"
#include "console/gfxpanel.h"
#include "console/panel.h"
#include "console/sjis.h"
#include "core/run.h"
#include "core/settings.h"
#include "platform/base/memory.h"
#include "platform/base/resets.h"
#include "platform/bios/keyboard.h"
#include "platform/bios/text.h"
#include "platform/dos/dos.h"
#include "platform/dos/keys.h"

int16_t prompt_repeated = 0;
uint8_t text_screen_save[TEXT_SCREEN_SAVE_SIZE];

namespace {

const int kColumns = 80, kRows = 25;
const uint8_t kBlankAttr = 0xE1;
const uint16_t kScreenBytes = kColumns * kRows * 2;   // 4000: one word per cell
const int kAlarmPolls = 250;                          // key polls between two tones

uint16_t cell_offset(int col, int row) { return uint16_t((row * kColumns + col) * 2); }

uint16_t cell_char(int col, int row) { return mem_read16(SEG_TVRAM_CHARS, cell_offset(col, row)); }

void cell_put(int col, int row, uint16_t code, uint8_t attr) {
  mem_write16(SEG_TVRAM_CHARS, cell_offset(col, row), code);
  mem_write16(SEG_TVRAM_ATTRS, cell_offset(col, row), attr);
}

// Half of a double-width character: the high byte holds the second JIS byte,
// the low byte's bit 7 tells the right half from the left one.
bool is_right_half(uint16_t code) { return (code >> 8) != 0 && (code & 0x80) != 0; }
bool is_left_half(uint16_t code) { return (code >> 8) != 0 && (code & 0x80) == 0; }

void write_stdout(const char* bytes, size_t count) {
  if (count == 0) return;
  uint32_t done;
  dos_write(DOS_STDOUT, bytes, static_cast<uint32_t>(count), &done);
}

// The last row of the scrolling area, kept inside the screen.
int scroll_last_row() {
  int last = mem_read8(SEG_DOS_WORK, OFF_SCROLL_LAST);
  return last < kRows ? last : kRows - 1;
}

// A new line for direct output: column 0 of the next row, or the screen
// moved up one row when the row is the last of the scrolling area.
void put_new_line(int* col, int* row) {
  *col = 0;
  int last = scroll_last_row();
  if (*row < last) {
    ++*row;
    return;
  }
  // Rows 1..last move up one row; row 0 is lost.
  for (int r = 0; r < last; ++r)
    for (int c = 0; c < kColumns; ++c) {
      uint16_t off = cell_offset(c, r + 1);
      cell_put(c, r, mem_read16(SEG_TVRAM_CHARS, off), uint8_t(mem_read16(SEG_TVRAM_ATTRS, off)));
    }
  for (int c = 0; c < kColumns; ++c) cell_put(c, last, 0, kBlankAttr);
}

}  // namespace

uint8_t con_attribute_of(uint8_t colour) {
  return uint8_t(0x01 | (colour & 0x07) * 0x20 | (colour & 0x30) / 4 | (colour & 0x40) / 0x20);
}

void con_clear_screen() { intdc_clear_screen(); }

void con_locate(int col, int row) { intdc_locate(col, row); }

void con_set_attribute(uint8_t colour) { intdc_set_attribute(con_attribute_of(colour)); }

void con_set_colour(uint8_t colour) { con_set_attribute(settings.MONOCL ? uint8_t(COLOUR_WHITE) : colour); }

void con_print(const char* format, ...) {
  char small[512];
  va_list args, again;
  va_start(args, format);
  va_copy(again, args);
  int n = vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) {
    va_end(again);
    return;
  }
  if (static_cast<size_t>(n) < sizeof small) {
    write_stdout(small, static_cast<size_t>(n));
  } else {
    std::vector<char> big(static_cast<size_t>(n) + 1);
    vsnprintf(big.data(), big.size(), format, again);
    write_stdout(big.data(), static_cast<size_t>(n));
  }
  va_end(again);
}

void con_set_put_position(int col, int row) {
  mem_write8(SEG_DOS_WORK, OFF_CURSOR_COL, uint8_t(col));
  mem_write8(SEG_DOS_WORK, OFF_CURSOR_ROW, uint8_t(row));
}

void con_put_text(const char* text) {
  int row = mem_read8(SEG_DOS_WORK, OFF_CURSOR_ROW);
  int col = mem_read8(SEG_DOS_WORK, OFF_CURSOR_COL);
  uint8_t attr = mem_read8(SEG_DOS_WORK, OFF_CURSOR_ATTR);
  // A position off the screen is brought back onto it, so that no write
  // lands outside the character words.
  if (row >= kRows) row = kRows - 1;
  if (col >= kColumns) put_new_line(&col, &row);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  while (*p) {
    uint8_t b = *p;
    if (b == 0x0A) {
      put_new_line(&col, &row);
      ++p;
      continue;
    }
    if (sjis_is_lead_byte(b)) {
      if (p[1] == 0) break;   // a lone lead byte ends the text
      if (col == kColumns - 1) {
        // A double-width character never straddles the right edge.
        put_new_line(&col, &row);
        continue;
      }
      uint16_t jis = sjis_pair_to_jis(b, p[1]);
      uint16_t left = uint16_t((((jis >> 8) - 0x20) & 0xFF) | (jis & 0xFF) << 8);
      cell_put(col, row, left, attr);
      cell_put(col + 1, row, uint16_t(left + 0x80), attr);
      col += 2;
      p += 2;
    } else {
      cell_put(col, row, b, attr);
      ++col;
      ++p;
    }
    if (col >= kColumns) put_new_line(&col, &row);
  }
  mem_write8(SEG_DOS_WORK, OFF_CURSOR_ROW, uint8_t(row));
  mem_write8(SEG_DOS_WORK, OFF_CURSOR_COL, uint8_t(col));
}

void con_clear_box(int x1, int y1, int x2, int y2) {
  if (x1 < 0) x1 = 0;
  if (y1 < 0) y1 = 0;
  if (x2 > kColumns - 1) x2 = kColumns - 1;
  if (y2 > kRows - 1) y2 = kRows - 1;
  for (int y = y1; y <= y2; ++y) {
    int from = x1, to = x2;
    if (from > to) continue;
    if (from > 0 && is_right_half(cell_char(from, y))) --from;
    if (to < kColumns - 1 && is_left_half(cell_char(to, y))) ++to;
    for (int x = from; x <= to; ++x) cell_put(x, y, 0, kBlankAttr);
  }
}

void con_clear_message_area() {
  const PanelArea area = panel_message_area();
  con_clear_box(area.x1, area.y1, area.x2, area.y2);
  con_locate(message_column, MESSAGE_ROW);
}

int con_wait_key() {
  con_mark_message_box(1);
  if (settings.ARMFLG == 2 && prompt_repeated == 0) {
    // Repeated alarm: keys typed ahead must not answer a prompt the user has
    // not seen, so they are dropped; then tones until a new key comes.
    while (con_key_waiting()) con_read_key();
    for (bool waiting = false; !waiting;) {
      con_beep();
      for (int i = 0; i < kAlarmPolls && !waiting; ++i) waiting = con_key_waiting();
    }
  } else {
    prompt_repeated = 0;
    if (settings.ARMFLG == 1) con_beep();
  }
  int key = con_read_key();
  con_mark_message_box(0);
  return key;
}

void copy_text_screen(uint8_t* save_area, int direction) {
  uint8_t* chars = mem_pointer(SEG_TVRAM_CHARS, 0, kScreenBytes);
  uint8_t* attrs = mem_pointer(SEG_TVRAM_ATTRS, 0, kScreenBytes);
  if (!save_area || !chars || !attrs) return;
  if (direction == 0) {
    std::memcpy(save_area, chars, kScreenBytes);
    std::memcpy(save_area + kScreenBytes, attrs, kScreenBytes);
  } else {
    std::memcpy(chars, save_area, kScreenBytes);
    std::memcpy(attrs, save_area + kScreenBytes, kScreenBytes);
  }
}

void con_mark_message_box(int active) {
  // Only the graphic panel has a message box to recolour; on the text panel
  // and in monochrome the prompt is left as it is.
  if (graphics_active != 1 || settings.MONOCL != 0) return;
  // The text over the box is not touched: it lies above the graphic screen.
  const GfxRect box = panel_message_box();
  const uint16_t fill = active ? PANEL_ACTIVE : PANEL_BACKGROUND;
  const uint16_t outline = active ? PANEL_ACTIVE_LINE : PANEL_LINES;
  gfx_line(box.x1, box.y1, box.x2, box.y2, fill, GFX_FILLED_BOX);
  gfx_line(box.x1, box.y1, box.x2, box.y2, outline, GFX_BOX);
}

void con_beep() { write_stdout("\a", 1); }

bool con_key_waiting() { return dos_key_waiting(); }

int con_read_key() { return dos_read_key() & 0xFF; }

int con_read_key_echo() { return dos_read_key_echo() & 0xFF; }

void con_hide_function_keys() { write_stdout("\033[>1h", 5); }
void con_show_function_keys() { write_stdout("\033[>1l", 5); }
void con_hide_cursor() { write_stdout("\033[>5h", 5); }
void con_show_cursor() { write_stdout("\033[>5l", 5); }

void console_reset_state() {
  prompt_repeated = 0;
  std::memset(text_screen_save, 0, sizeof text_screen_save);
}

RESET_REGISTER(console_reset_state, RESET_STAGE_PROGRAM);
