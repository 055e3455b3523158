// Text VRAM, the console driver and the int DCh text services.
#include "platform/bios/text.h"

#include <cstring>

#include "platform/base/hooks.h"
#include "platform/base/memory.h"
#include "platform/base/resets.h"
#include "platform/base/sjis.h"
#include "platform/machine/machine.h"

namespace {

enum { CELLS = TEXT_COLUMNS * TEXT_ROWS, PLANE_BYTES = CELLS * 2, PARAM_MAX = 16 };

// Escape-sequence parser state; a sequence may be split across writes.
enum EscState { ESC_NONE = 0, ESC_SEEN, ESC_CSI };

bool g_cursor_shown = true;
int g_bells = 0;
EscState g_esc = ESC_NONE;
char g_params[PARAM_MAX + 1];
int g_param_len = 0;
bool g_param_overflow = false;
// A Shift-JIS lead byte that ended the previous write, waiting for its trail.
int g_pending_lead = -1;

// What VRAM looked like when text_change_count last looked, and how many
// changes it has seen.
uint8_t g_snapshot[2 * PLANE_BYTES];
uint64_t g_changes = 0;

uint16_t cell_offset(int col, int row) { return uint16_t((row * TEXT_COLUMNS + col) * 2); }

uint8_t* plane(uint16_t seg) { return mem_pointer(seg, 0, PLANE_BYTES); }

void take_snapshot() {
  std::memcpy(g_snapshot, plane(SEG_TVRAM_CHARS), PLANE_BYTES);
  std::memcpy(g_snapshot + PLANE_BYTES, plane(SEG_TVRAM_ATTRS), PLANE_BYTES);
}

// The cursor variables, kept inside the screen whatever was stored in them.
struct Cursor {
  int col, row;
  uint8_t attr;
};

Cursor load_cursor() {
  Cursor c;
  c.col = mem_read8(SEG_DOS_WORK, OFF_CURSOR_COL);
  c.row = mem_read8(SEG_DOS_WORK, OFF_CURSOR_ROW);
  c.attr = mem_read8(SEG_DOS_WORK, OFF_CURSOR_ATTR);
  if (c.col >= TEXT_COLUMNS) c.col = TEXT_COLUMNS - 1;
  if (c.row >= TEXT_ROWS) c.row = TEXT_ROWS - 1;
  return c;
}

void store_cursor(const Cursor& c) {
  mem_write8(SEG_DOS_WORK, OFF_CURSOR_COL, uint8_t(c.col));
  mem_write8(SEG_DOS_WORK, OFF_CURSOR_ROW, uint8_t(c.row));
}

int scroll_last_row() {
  int last = mem_read8(SEG_DOS_WORK, OFF_SCROLL_LAST);
  return last >= TEXT_ROWS ? TEXT_ROWS - 1 : last;
}

void blank_row(int row) {
  for (int col = 0; col < TEXT_COLUMNS; col++) tvram_set(col, row, 0, TEXT_BLANK_ATTR);
}

// Column 0 of the next row; on the last row of the scrolling area rows 1..last
// move up one row (row 0 is lost) and the last row is blanked.
void new_line(Cursor* c) {
  c->col = 0;
  const int last = scroll_last_row();
  if (c->row < last) {
    c->row++;
    return;
  }
  if (c->row > last) return;   // below the scrolling area: stays where it is
  const size_t row_bytes = TEXT_COLUMNS * 2;
  for (uint16_t seg : {SEG_TVRAM_CHARS, SEG_TVRAM_ATTRS}) {
    uint8_t* p = plane(seg);
    std::memmove(p, p + row_bytes, row_bytes * size_t(last));
  }
  blank_row(last);
}

void put_single(Cursor* c, uint8_t b) {
  tvram_set(c->col, c->row, b, c->attr);
  if (++c->col >= TEXT_COLUMNS) new_line(c);
}

void put_double(Cursor* c, uint8_t lead, uint8_t trail) {
  // A double-width character never straddles the right edge.
  if (c->col == TEXT_COLUMNS - 1) new_line(c);
  const uint16_t jis = sjis_pair_to_jis(lead, trail);
  const uint16_t left = uint16_t(((jis >> 8) - 0x20) | (jis & 0xFF) << 8);
  tvram_set(c->col, c->row, left, c->attr);
  tvram_set(c->col + 1, c->row, uint16_t(left + 0x80), c->attr);
  c->col += 2;
  if (c->col >= TEXT_COLUMNS) new_line(c);
}

void set_function_key_line(bool shown) {
  mem_write8(SEG_DOS_WORK, OFF_FKEY_LINE, shown ? 1 : 0);
  mem_write8(SEG_DOS_WORK, OFF_SCROLL_LAST, shown ? TEXT_ROWS - 2 : TEXT_ROWS - 1);
}

// A complete CSI sequence: ESC [ params final.
void csi_done(uint8_t final_byte, Cursor* c) {
  if (g_param_overflow || (final_byte != 'h' && final_byte != 'l')) return;
  const bool set = final_byte == 'h';
  if (std::strcmp(g_params, ">1") == 0) {
    set_function_key_line(!set);
    // The cursor stays inside the scrolling area when the line comes back.
    const int last = scroll_last_row();
    if (c->row > last) c->row = last;
  } else if (std::strcmp(g_params, ">5") == 0) {
    g_cursor_shown = !set;
  }
}

// Feeds one byte to the escape parser. False when the byte is not part of a
// sequence (the parser is then idle and the byte is handled as text).
bool escape_byte(uint8_t b, Cursor* c) {
  if (g_esc == ESC_SEEN) {
    if (b == '[') {
      g_esc = ESC_CSI;
      g_param_len = 0;
      g_params[0] = '\0';
      g_param_overflow = false;
      return true;
    }
    g_esc = ESC_NONE;
    // ESC and one byte of a sequence this console does not know: dropped.
    // A control byte or a lead byte ends the sequence and is handled on its own.
    return b >= 0x20 && b < 0x80;
  }
  if (g_esc == ESC_CSI) {
    if (b >= 0x20 && b <= 0x3F) {   // parameter and intermediate bytes
      if (g_param_len < PARAM_MAX) {
        g_params[g_param_len++] = char(b);
        g_params[g_param_len] = '\0';
      } else {
        g_param_overflow = true;
      }
      return true;
    }
    g_esc = ESC_NONE;
    if (b >= 0x40 && b <= 0x7E) {
      csi_done(b, c);
      return true;
    }
    return false;   // a broken sequence: the byte is text again
  }
  return false;
}

}  // namespace

uint16_t tvram_char(int col, int row) {
  if (col < 0 || col >= TEXT_COLUMNS || row < 0 || row >= TEXT_ROWS) return 0;
  return mem_read16(SEG_TVRAM_CHARS, cell_offset(col, row));
}

uint8_t tvram_attr(int col, int row) {
  if (col < 0 || col >= TEXT_COLUMNS || row < 0 || row >= TEXT_ROWS) return 0;
  return mem_read8(SEG_TVRAM_ATTRS, cell_offset(col, row));
}

void tvram_set(int col, int row, uint16_t code, uint8_t attr) {
  if (col < 0 || col >= TEXT_COLUMNS || row < 0 || row >= TEXT_ROWS) return;
  mem_write16(SEG_TVRAM_CHARS, cell_offset(col, row), code);
  mem_write16(SEG_TVRAM_ATTRS, cell_offset(col, row), attr);
}

void console_driver_write(const char* bytes, size_t count) {
  frontend_check_signal();
  Cursor c = load_cursor();
  for (size_t i = 0; i < count; i++) {
    const uint8_t b = uint8_t(bytes[i]);
    if (g_pending_lead >= 0) {
      const uint8_t lead = uint8_t(g_pending_lead);
      g_pending_lead = -1;
      if (sjis_trail(b)) {
        put_double(&c, lead, b);
        continue;
      }
      put_single(&c, lead);   // a lead byte without a trail shows as itself
    }
    if (escape_byte(b, &c)) continue;
    if (sjis_lead(b)) {
      g_pending_lead = b;
      continue;
    }
    switch (b) {
      case 0x0A: new_line(&c); break;
      case 0x0D: c.col = 0; break;
      case 0x09:
        c.col = (c.col / 8 + 1) * 8;
        if (c.col >= TEXT_COLUMNS) new_line(&c);
        break;
      case 0x07:
        g_bells++;
        store_cursor(c);
        frontend_bell();
        break;
      case 0x1B: g_esc = ESC_SEEN; break;
      default:
        if (b >= 0x20) put_single(&c, b);   // other control bytes are ignored
        break;
    }
  }
  store_cursor(c);
}

void intdc_set_attribute(uint8_t attr) { mem_write8(SEG_DOS_WORK, OFF_CURSOR_ATTR, attr); }

void intdc_locate(int col, int row) {
  if (col < 0) col = 0;
  if (col >= TEXT_COLUMNS) col = TEXT_COLUMNS - 1;
  if (row < 0) row = 0;
  if (row >= TEXT_ROWS) row = TEXT_ROWS - 1;
  mem_write8(SEG_DOS_WORK, OFF_CURSOR_COL, uint8_t(col));
  mem_write8(SEG_DOS_WORK, OFF_CURSOR_ROW, uint8_t(row));
}

void intdc_clear_screen() {
  for (int row = 0; row < TEXT_ROWS; row++) blank_row(row);
  intdc_locate(0, 0);
}

bool text_cursor_shown() { return g_cursor_shown; }

bool text_function_keys_shown() { return mem_read8(SEG_DOS_WORK, OFF_FKEY_LINE) != 0; }

uint64_t text_change_count() {
  if (std::memcmp(g_snapshot, plane(SEG_TVRAM_CHARS), PLANE_BYTES) != 0 ||
      std::memcmp(g_snapshot + PLANE_BYTES, plane(SEG_TVRAM_ATTRS), PLANE_BYTES) != 0) {
    g_changes++;
    take_snapshot();
  }
  return g_changes;
}

int text_take_bells() {
  const int n = g_bells;
  g_bells = 0;
  return n;
}

uint16_t sjis_pair_to_jis(uint8_t lead, uint8_t trail) {
  const int s1 = lead - (lead < 0xA0 ? 0x70 : 0xB0);
  int j1 = s1 * 2;
  int j2;
  if (trail < 0x9F) {
    j1 -= 1;
    j2 = trail - (trail < 0x80 ? 0x1F : 0x20);
  } else {
    j2 = trail - 0x7E;
  }
  return uint16_t((j1 & 0xFF) << 8 | (j2 & 0xFF));
}

bool jis_to_sjis_pair(uint16_t jis, uint8_t* lead, uint8_t* trail) {
  const int j1 = jis >> 8, j2 = jis & 0xFF;
  if (j1 < 0x21 || j1 > 0x98 || j2 < 0x21 || j2 > 0x7E) {
    *lead = *trail = 0;
    return false;
  }
  *lead = uint8_t(((j1 + 1) >> 1) + (j1 <= 0x5E ? 0x70 : 0xB0));
  if (j1 & 1)
    *trail = uint8_t(j2 + (j2 <= 0x5F ? 0x1F : 0x20));
  else
    *trail = uint8_t(j2 + 0x7E);
  return true;
}

void text_reset_state() {
  for (int row = 0; row < TEXT_ROWS; row++) blank_row(row);
  mem_write8(SEG_DOS_WORK, OFF_CURSOR_ROW, 0);
  mem_write8(SEG_DOS_WORK, OFF_CURSOR_COL, 0);
  mem_write8(SEG_DOS_WORK, OFF_CURSOR_ATTR, TEXT_BLANK_ATTR);
  set_function_key_line(machine.function_keys_shown);
  g_cursor_shown = true;
  g_bells = 0;
  g_esc = ESC_NONE;
  g_param_len = 0;
  g_params[0] = '\0';
  g_param_overflow = false;
  g_pending_lead = -1;
  g_changes = 0;
  take_snapshot();
}

RESET_REGISTER(text_reset_state, RESET_STAGE_MACHINE);
