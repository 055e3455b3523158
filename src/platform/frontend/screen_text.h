// Text VRAM as text: the column-exact decoding of the cells that the
// transcript, the terminal display and the screenshots share.
//
//   double-byte pair (left cell and its right half)  the JIS character via
//       Shift-JIS and CP932 (with the NEC rows): an East Asian Wide character
//       as itself over both cells; any other (the box-drawing pieces) as
//       itself followed by "─" for ─ ┌ └ ├ (so horizontal lines stay
//       unbroken) or a blank for the rest; a pair that does not decode as
//       U+FFFD and a blank
//   a lone half, a code-0 cell, a control code  one blank
//   single-byte 20h-7Eh  ASCII;  A1h-DFh  half-width katakana (U+FF61..)
//   other single bytes   one blank
#pragma once
#include <cstdint>
#include <string>

struct CellGlyph {
  std::string text;   // UTF-8 that shows the cell(s)
  int cells = 1;      // cells taken: 1, or 2 for a double-byte pair
  bool wide = false;  // text is one East Asian Wide character over both cells;
                      // otherwise it is one narrow character per cell
};

// Decodes the cell at `col` of a row of 80 character words.
void screen_decode_cell(const uint16_t* row_chars, int col, CellGlyph* out);
// The same for the cell (col, row) of text VRAM.
void screen_cell_glyph(int col, int row, CellGlyph* out);
// Row `row` of text VRAM as UTF-8, one glyph per cell, trailing blanks cut.
std::string screen_row_text(int row);
// Row `row` as 80 letters: '.' a cell of code 0 or 20h in E1h, else 'W' E1h,
// 'Y' C1h, 'C' A1h, '?' any other attribute.
std::string screen_row_attrs(int row);
// True when the code point is East Asian Wide or Fullwidth (a fixed table,
// no locale).
bool screen_is_wide(uint32_t cp);
