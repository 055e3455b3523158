/*
 * Turns text VRAM words into UTF-8 that keeps the screen's columns. screen_decode_cell does the
 * work on a copied row: it sorts a word into single byte, left half or blank, takes a pair through
 * JIS and Shift-JIS to UTF-8, and uses the width table to decide whether the second cell needs a
 * character of its own. The row and cell functions fetch the words from VRAM and rely on the cell
 * count it returns.
 */
#include "platform/frontend/screen_text.h"

#include "platform/base/names.h"
#include "platform/bios/text.h"

namespace {

// East Asian Wide (W) and Fullwidth (F) ranges, sorted.
const uint32_t kWide[][2] = {
    {0x1100, 0x115F}, {0x231A, 0x231B}, {0x2329, 0x232A}, {0x23E9, 0x23EC}, {0x23F0, 0x23F0},
    {0x23F3, 0x23F3}, {0x25FD, 0x25FE}, {0x2614, 0x2615}, {0x2648, 0x2653}, {0x267F, 0x267F},
    {0x2693, 0x2693}, {0x26A1, 0x26A1}, {0x26AA, 0x26AB}, {0x26BD, 0x26BE}, {0x26C4, 0x26C5},
    {0x26CE, 0x26CE}, {0x26D4, 0x26D4}, {0x26EA, 0x26EA}, {0x26F2, 0x26F3}, {0x26F5, 0x26F5},
    {0x26FA, 0x26FA}, {0x26FD, 0x26FD}, {0x2705, 0x2705}, {0x270A, 0x270B}, {0x2728, 0x2728},
    {0x274C, 0x274C}, {0x274E, 0x274E}, {0x2753, 0x2755}, {0x2757, 0x2757}, {0x2795, 0x2797},
    {0x27B0, 0x27B0}, {0x27BF, 0x27BF}, {0x2B1B, 0x2B1C}, {0x2B50, 0x2B50}, {0x2B55, 0x2B55},
    {0x2E80, 0x303E}, {0x3041, 0x3247}, {0x3250, 0x4DBF}, {0x4E00, 0xA4CF}, {0xA960, 0xA97F},
    {0xAC00, 0xD7A3}, {0xF900, 0xFAFF}, {0xFE10, 0xFE19}, {0xFE30, 0xFE6F}, {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6}, {0x16FE0, 0x18CFF}, {0x1B000, 0x1B2FF}, {0x1F004, 0x1F004},
    {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F251},
    {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF}, {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD},
    {0x30000, 0x3FFFD},
};

// The first code point of UTF-8 text (0 for empty text).
uint32_t first_code_point(const std::string& s) {
  if (s.empty()) return 0;
  const unsigned char c = (unsigned char)s[0];
  if (c < 0x80) return c;
  // n counts the bytes after the first, and the mask strips the length bits from the first: E6 BC
  // A2 gives 6, 3Ch and 22h, joined to U+6F22.
  int n = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
  uint32_t cp = c & (0x3F >> n);
  for (int i = 1; i <= n && i < int(s.size()); i++) cp = cp << 6 | ((unsigned char)s[i] & 0x3F);
  return cp;
}

bool is_single_code_point(const std::string& s) {
  // The first byte tells how long one character is; text of any other length is cut short or holds
  // more than one, and would not fit a single pair.
  if (s.empty()) return false;
  const unsigned char c = (unsigned char)s[0];
  const size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
  return s.size() == n;
}

void blank(CellGlyph* out) {
  out->text = " ";
  out->cells = 1;
  out->wide = false;
}

const char kFffdBlank[] = "� ";

}  // namespace

bool screen_is_wide(uint32_t cp) {
  // The binary search needs the ranges in ascending order without overlaps; a new range put in the
  // wrong place can make others unreachable.
  int lo = 0, hi = int(sizeof kWide / sizeof kWide[0]) - 1;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    if (cp < kWide[mid][0])
      hi = mid - 1;
    else if (cp > kWide[mid][1])
      lo = mid + 1;
    else
      return true;
  }
  return false;
}

void screen_decode_cell(const uint16_t* row_chars, int col, CellGlyph* out) {
  // The decoder looks at the word to the right as well, so row_chars must hold a whole row and not
  // just the cell asked for.
  if (col < 0 || col >= TEXT_COLUMNS) return blank(out);
  const uint16_t w = row_chars[col];
  const uint8_t low = uint8_t(w & 0xFF), high = uint8_t(w >> 8);
  if (high == 0) {
    out->cells = 1;
    out->wide = false;
    if (low >= 0x20 && low <= 0x7E) {
      out->text.assign(1, char(low));
    } else if (low >= 0xA1 && low <= 0xDF) {
      // The katakana lie in the same order in both codes: B6h is 15h past A1h, giving U+FF76,
      // which is written as the three bytes EF BD B6.
      const uint32_t cp = 0xFF61 + (low - 0xA1);
      out->text = {char(0xE0 | cp >> 12), char(0x80 | (cp >> 6 & 0x3F)), char(0x80 | (cp & 0x3F))};
    } else {
      blank(out);
    }
    return;
  }
  // A left half needs its right half (the same word plus 80h) beside it.
  if ((low & 0x80) || col + 1 >= TEXT_COLUMNS || row_chars[col + 1] != uint16_t(w + 0x80))
    return blank(out);
  out->cells = 2;
  out->wide = false;
  uint8_t lead, trail;
  // The low byte is the JIS first byte less 20h and the high byte is the second: the word 4114h
  // becomes 3441h.
  if (!jis_to_sjis_pair(uint16_t((low + 0x20) << 8 | high), &lead, &trail)) {
    out->text = kFffdBlank;
    return;
  }
  const std::string u = sjis_to_utf8(std::string{char(lead), char(trail)});
  const uint32_t cp = first_code_point(u);
  // Control characters are refused too, since printing one would upset the columns.
  if (!is_single_code_point(u) || cp < 0x20 || cp == 0x7F || cp == 0xFFFD) {
    out->text = kFffdBlank;
    return;
  }
  if (screen_is_wide(cp)) {
    out->text = u;
    out->wide = true;
    return;
  }
  const bool continues_right = cp == 0x2500 || cp == 0x250C || cp == 0x2514 || cp == 0x251C;
  out->text = u + (continues_right ? "─" : " ");
}

void screen_cell_glyph(int col, int row, CellGlyph* out) {
  // The whole row is copied because a pair can be recognised only with its neighbour in view.
  uint16_t chars[TEXT_COLUMNS];
  for (int c = 0; c < TEXT_COLUMNS; c++) chars[c] = tvram_char(c, row);
  screen_decode_cell(chars, col, out);
}

std::string screen_row_text(int row) {
  uint16_t chars[TEXT_COLUMNS];
  for (int c = 0; c < TEXT_COLUMNS; c++) chars[c] = tvram_char(c, row);
  std::string out;
  CellGlyph g;
  // Stepping by g.cells passes over the right half of a decoded pair, which would otherwise add a
  // blank; a broken pair counts as one cell, so the next word is examined by itself.
  for (int c = 0; c < TEXT_COLUMNS; c += g.cells) {
    screen_decode_cell(chars, c, &g);
    out += g.text;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string screen_row_attrs(int row) {
  // Attributes that match none of the tests below keep the question mark.
  std::string out(TEXT_COLUMNS, '?');
  for (int c = 0; c < TEXT_COLUMNS; c++) {
    const uint16_t code = tvram_char(c, row);
    const uint8_t attr = tvram_attr(c, row);
    if (attr == 0xE1)
      out[c] = (code == 0 || code == 0x20) ? '.' : 'W';
    else if (attr == 0xC1)
      out[c] = 'Y';
    else if (attr == 0xA1)
      out[c] = 'C';
  }
  return out;
}
