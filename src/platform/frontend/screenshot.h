// Pictures of the machine's screen: 640x400 RGB, the graphics plane through
// the palette with the text plane over it, written as PNG; and what the
// terminal display makes of the graphics plane (each cell's majority colour
// and its nearest terminal colour).
//
// Text is drawn in the PC-98 cell of 8x16 dots (a double-byte character
// takes two cells, 16x16) with GNU Unifont glyphs (unifont.h) in the cell's
// colour: attribute bits 5-7 (bit 5 blue, bit 6 red, bit 7 green), bit 0
// clear hides the cell, bit 2 reverses it (the cell filled with the colour,
// the glyph's dots left clear), bit 3 underlines it (the cell's last dot
// row). Clear dots let the graphics show through. The NEC box-drawing pairs
// are drawn as strokes through the middle of their 16x16 cell, joined at
// corners and T junctions, so that a frame is unbroken. Without the font
// the text is left out (one warning on stderr); box strokes, reverse and
// underline are still drawn.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

enum { SHOT_WIDTH = 640, SHOT_HEIGHT = 400 };

// Result codes.
enum {
  SHOT_OK = 0,          // the picture was written
  SHOT_CREATE = 1,      // the file could not be created or renamed into place (errno says why)
  SHOT_ENCODE = 2,      // libpng failed to write the picture
};

// What a picture shows.
struct ScreenSource {
  std::vector<uint8_t> dots = std::vector<uint8_t>(SHOT_WIDTH * SHOT_HEIGHT);  // palette numbers
  uint16_t palette[16] = {};   // 12-bit GRB: green bits 8-11, red 4-7, blue 0-3
  bool display_on = true;      // graphics shown (off: the plane is black)
  uint16_t chars[25][80] = {}; // text VRAM character words (text.h)
  uint8_t attrs[25][80] = {};  // their attributes
};

// The machine's graphics plane and text VRAM now.
void screenshot_capture(ScreenSource* out);
// Draws `src` into `rgb` (SHOT_WIDTH * SHOT_HEIGHT * 3 bytes, rows top down).
void screenshot_render(const ScreenSource& src, std::vector<uint8_t>* rgb);
// Writes `rgb` as a PNG file at `path`: to a temporary file beside it that
// is renamed over `path` only when it is whole.
int screenshot_write_png(const std::string& path, const std::vector<uint8_t>& rgb);
// Captures, renders and writes the machine's screen to `path`.
int screenshot_take(const std::string& path);

// The palette number that covers most of the 8x16 dots of text cell
// (col, row) of a 640x400 plane of palette numbers; a tie goes to the
// lower number.
int gfx_cell_majority(const uint8_t* dots, int col, int row);
// A 12-bit GRB palette value as 8-bit R, G, B (component c becomes 17c).
void gfx_palette_rgb(uint16_t grb, uint8_t* r, uint8_t* g, uint8_t* b);
// The nearest colour of the 256-colour terminal's 6x6x6 cube and grey ramp
// (16-255) to (r, g, b).
int xterm256_nearest(uint8_t r, uint8_t g, uint8_t b);

void screenshot_reset_state();
