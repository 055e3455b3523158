// GNU Unifont glyphs for drawing text VRAM into pictures: the font's .hex
// file ("XXXX:bits", 32 hex digits for an 8x16 glyph, 64 for a 16x16 one,
// rows top to bottom, the leftmost dot in the highest bit). The file is read
// once, on the first glyph asked for; when it cannot be read, one warning
// goes to stderr and every later call answers UNIFONT_MISSING at once.
#pragma once
#include <cstdint>
#include <string>

// Result codes.
enum {
  UNIFONT_OK = 0,        // the glyph is in *out
  UNIFONT_MISSING = 1,   // the font file could not be read (no glyphs at all)
  UNIFONT_NO_GLYPH = 2,  // the font has no glyph for this code point
};

struct UnifontGlyph {
  int width = 8;          // 8 or 16 dots
  uint16_t rows[16] = {}; // row y, dot x set when bit (15 - x) is set
};

// The glyph of code point `cp`, loading the font file on first use.
int unifont_glyph(uint32_t cp, UnifontGlyph* out);
// True when glyph dot (x, y) is set.
inline bool unifont_dot(const UnifontGlyph& g, int x, int y) {
  return x >= 0 && x < g.width && y >= 0 && y < 16 && (g.rows[y] >> (15 - x) & 1);
}
// Uses another font file from now on (tests); the next glyph asked for
// loads it.
void unifont_use_file(const std::string& path);
// Forgets the loaded font and the warning; the file is the built-in path
// (VELKO_UNIFONT_HEX) again.
void unifont_reset_state();
