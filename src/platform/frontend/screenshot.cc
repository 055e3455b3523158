/*
 * Builds a picture in three steps that hand data on: the live screen is copied into a
 * ScreenSource, that copy becomes RGB bytes, and the bytes are written as a PNG. Rendering reads
 * its argument rather than the live screen, so a hand-filled ScreenSource can be drawn too.
 * Graphics go down first and text is painted over them, a visible character passing through a
 * 16-row dot mask on which underline and reverse act before colour is applied.
 */
#include "platform/frontend/screenshot.h"

#include <errno.h>
#include <png.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/base/resets.h"
#include "platform/bios/lio.h"
#include "platform/bios/text.h"
#include "platform/frontend/screen_text.h"
#include "platform/frontend/unifont.h"

namespace {

enum { CELL_W = 8, CELL_H = 16, MID = 7 };

// The NEC box-drawing pairs (Shift-JIS lead 86h) and the strokes each is
// drawn with, from the middle of its 16x16 cell towards the sides.
enum { TO_LEFT = 1, TO_RIGHT = 2, TO_TOP = 4, TO_BOTTOM = 8 };
const struct {
  uint8_t trail;
  uint8_t strokes;
} kBoxPieces[] = {
    {0xA2, TO_LEFT | TO_RIGHT},              // horizontal line
    {0xA4, TO_TOP | TO_BOTTOM},              // vertical line
    {0xAE, TO_RIGHT | TO_BOTTOM},            // upper-left corner
    {0xB2, TO_LEFT | TO_BOTTOM},             // upper-right corner
    {0xB6, TO_RIGHT | TO_TOP},               // lower-left corner
    {0xBA, TO_LEFT | TO_TOP},                // lower-right corner
    {0xBE, TO_TOP | TO_BOTTOM | TO_RIGHT},   // left T junction
    {0xC6, TO_TOP | TO_BOTTOM | TO_LEFT},    // right T junction
};

// The strokes of the double-byte pair whose left cell word is `w`, 0 when
// it is no box piece.
int box_strokes(uint16_t w) {
  uint8_t lead, trail;
  // The cell word holds the JIS row less 20h in its low byte and the JIS column in its high byte:
  // 240Ch becomes 2C24h, which converts to 86A2h, the horizontal line.
  if (!jis_to_sjis_pair(uint16_t(((w & 0xFF) + 0x20) << 8 | w >> 8), &lead, &trail)) return 0;
  if (lead != 0x86) return 0;
  for (const auto& p : kBoxPieces)
    if (p.trail == trail) return p.strokes;
  return 0;
}

// Dot rows of a 16-dot-wide span (bit 15 the leftmost dot).
struct Mask {
  uint16_t rows[CELL_H] = {};
};

// Both horizontal arms include dot MID and both vertical arms include row MID, so any combination
// meets there. An upper-left corner gives row 7 the bits 01FFh (dots 7 to 15) and rows 8 to 15 the
// single bit 0100h (dot 7).
void draw_strokes(int strokes, Mask* m) {
  const uint16_t mid_bit = uint16_t(1u << (15 - MID));
  uint16_t h = 0;
  if (strokes & TO_LEFT) h |= uint16_t(0xFFFFu << (15 - MID));              // dots 0..MID
  if (strokes & TO_RIGHT) h |= uint16_t(0xFFFFu >> MID);                    // dots MID..15
  m->rows[MID] |= h;
  for (int y = 0; y < CELL_H; y++) {
    if ((strokes & TO_TOP) && y <= MID) m->rows[y] |= mid_bit;
    if ((strokes & TO_BOTTOM) && y >= MID) m->rows[y] |= mid_bit;
  }
}

// The code points of UTF-8 text.
std::vector<uint32_t> code_points(const std::string& s) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = (unsigned char)s[i];
    // n is the number of continuation bytes, and 3Fh >> n strips the length bits from the lead
    // byte. E6h 97h A5h has n = 2, giving 6, then 197h, then 65E5h.
    const int n = c < 0x80 ? 0 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
    uint32_t cp = n == 0 ? c : c & (0x3F >> n);
    for (int k = 1; k <= n && i + size_t(k) < s.size(); k++)
      cp = cp << 6 | ((unsigned char)s[i + size_t(k)] & 0x3F);
    out.push_back(cp);
    i += size_t(n) + 1;
  }
  return out;
}

// Puts glyph `cp` into the mask at dot column `x` (0 or 8), clipped to
// `width` dots. Returns the glyph's width (0 when nothing was drawn).
int put_glyph(uint32_t cp, int x, int width, Mask* m) {
  if (cp == ' ') return 0;
  UnifontGlyph g;
  if (unifont_glyph(cp, &g) != UNIFONT_OK) return 0;
  const int w = g.width < width ? g.width : width;
  // Glyph rows are left-aligned at bit 15, so the mask keeps the w leftmost dots before the shift
  // moves them to column x: w = 8 keeps FF00h, which x = 8 turns into 00FFh.
  const uint16_t keep = uint16_t(0xFFFFu << (16 - w));
  for (int y = 0; y < CELL_H; y++) m->rows[y] |= uint16_t((g.rows[y] & keep) >> x);
  // The unclipped width goes back, since the caller tells a 16-dot glyph by it.
  return g.width;
}

// The dots of the character at (col, row) over `cells` cells.
void cell_mask(const ScreenSource& src, int col, int row, const CellGlyph& glyph, Mask* m) {
  const int cells = glyph.cells;
  if (cells == 2) {
    // Box pieces are settled before any glyph lookup, which is why frames do not depend on the
    // font.
    if (const int strokes = box_strokes(src.chars[row][col])) return draw_strokes(strokes, m);
  }
  const std::vector<uint32_t> cps = code_points(glyph.text);
  if (glyph.wide) {
    if (!cps.empty()) put_glyph(cps[0], 0, CELL_W * cells, m);
    return;
  }
  for (int i = 0; i < cells && i < int(cps.size()); i++) {
    // A 16-dot glyph in the left cell of a pair takes the whole pair.
    const int w = put_glyph(cps[size_t(i)], i * CELL_W, CELL_W * (cells - i), m);
    if (w == 16) break;
  }
}

void put_rgb(std::vector<uint8_t>* rgb, int x, int y, uint8_t r, uint8_t g, uint8_t b) {
  uint8_t* p = rgb->data() + (size_t(y) * SHOT_WIDTH + size_t(x)) * 3;
  p[0] = r;
  p[1] = g;
  p[2] = b;
}

void draw_text(const ScreenSource& src, std::vector<uint8_t>* rgb) {
  for (int row = 0; row < TEXT_ROWS; row++) {
    CellGlyph glyph;
    for (int col = 0; col < TEXT_COLUMNS; col += glyph.cells) {
      // Decoding has to come before the hidden test, because the loop steps by glyph.cells even
      // for a cell that is skipped.
      screen_decode_cell(src.chars[row], col, &glyph);
      const uint8_t attr = src.attrs[row][col];
      if (!(attr & 0x01)) continue;   // a hidden cell shows the graphics
      Mask m;
      cell_mask(src, col, row, glyph, &m);
      const int width = CELL_W * glyph.cells;
      const uint16_t span = uint16_t(0xFFFFu << (16 - width));
      // Underline is set before reverse, so in a reversed cell that last row ends up clear instead
      // of coloured.
      if (attr & 0x08) m.rows[CELL_H - 1] = span;
      if (attr & 0x04)
        for (uint16_t& r : m.rows) r = uint16_t(~r & span);
      const uint8_t r = (attr & 0x40) ? 255 : 0, g = (attr & 0x80) ? 255 : 0,
                    b = (attr & 0x20) ? 255 : 0;
      for (int y = 0; y < CELL_H; y++) {
        if (!m.rows[y]) continue;
        for (int x = 0; x < width; x++)
          if (m.rows[y] >> (15 - x) & 1) put_rgb(rgb, col * CELL_W + x, row * CELL_H + y, r, g, b);
      }
    }
  }
}

}  // namespace

// 3A7h gives green 51, red 170 and blue 119; bits 12 to 15 are ignored.
void gfx_palette_rgb(uint16_t grb, uint8_t* r, uint8_t* g, uint8_t* b) {
  *g = uint8_t((grb >> 8 & 15) * 17);
  *r = uint8_t((grb >> 4 & 15) * 17);
  *b = uint8_t((grb & 15) * 17);
}

void screenshot_capture(ScreenSource* out) {
  out->dots.assign(size_t(SHOT_WIDTH) * SHOT_HEIGHT, 0);
  for (int y = 0; y < SHOT_HEIGHT; y++)
    for (int x = 0; x < SHOT_WIDTH; x++) out->dots[size_t(y) * SHOT_WIDTH + size_t(x)] = gfx_dot(x, y);
  for (int i = 0; i < 16; i++) out->palette[i] = gfx_palette(i);
  out->display_on = gfx_display_on();
  for (int row = 0; row < TEXT_ROWS; row++) {
    for (int col = 0; col < TEXT_COLUMNS; col++) {
      out->chars[row][col] = tvram_char(col, row);
      out->attrs[row][col] = tvram_attr(col, row);
    }
  }
}

void screenshot_render(const ScreenSource& src, std::vector<uint8_t>* rgb) {
  rgb->assign(size_t(SHOT_WIDTH) * SHOT_HEIGHT * 3, 0);
  // A dot buffer shorter than the plane is treated like a switched-off display: the graphics stay
  // black and the text is still drawn.
  if (src.display_on && src.dots.size() >= size_t(SHOT_WIDTH) * SHOT_HEIGHT) {
    uint8_t colours[16][3];
    for (int i = 0; i < 16; i++)
      gfx_palette_rgb(src.palette[i], &colours[i][0], &colours[i][1], &colours[i][2]);
    for (size_t i = 0; i < size_t(SHOT_WIDTH) * SHOT_HEIGHT; i++)
      std::memcpy(rgb->data() + i * 3, colours[src.dots[i] & 15], 3);
  }
  draw_text(src, rgb);
}

int screenshot_write_png(const std::string& path, const std::vector<uint8_t>& rgb) {
  if (rgb.size() < size_t(SHOT_WIDTH) * SHOT_HEIGHT * 3) return SHOT_ENCODE;
  std::string tmp = path + ".XXXXXX";
  const int fd = mkstemp(&tmp[0]);
  if (fd < 0) return SHOT_CREATE;
  FILE* f = fdopen(fd, "wb");
  if (!f) {
    // close and unlink may change errno, which callers read after SHOT_CREATE, so the first
    // failure is kept across them.
    const int err = errno;
    close(fd);
    unlink(tmp.c_str());
    errno = err;
    return SHOT_CREATE;
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = SHOT_WIDTH;
  image.height = SHOT_HEIGHT;
  image.format = PNG_FORMAT_RGB;
  const bool written = png_image_write_to_stdio(&image, f, 0, rgb.data(), 0, nullptr) != 0;
  png_image_free(&image);
  // Buffered bytes may be written out only at fclose, so its failure counts as a failed picture
  // too. It also closes fd.
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed) {
    unlink(tmp.c_str());
    return written ? SHOT_CREATE : SHOT_ENCODE;
  }
  // mkstemp makes the file 0600; a picture is as readable as any new file.
  const mode_t mask = umask(0);
  // The mask can be read only by setting it, so this second call puts it back. With a mask of 022
  // the file becomes 0644.
  umask(mask);
  chmod(tmp.c_str(), 0666 & ~mask);
  if (rename(tmp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    unlink(tmp.c_str());
    errno = err;
    return SHOT_CREATE;
  }
  return SHOT_OK;
}

int screenshot_take(const std::string& path) {
  ScreenSource src;
  screenshot_capture(&src);
  std::vector<uint8_t> rgb;
  screenshot_render(src, &rgb);
  return screenshot_write_png(path, rgb);
}

int gfx_cell_majority(const uint8_t* dots, int col, int row) {
  int counts[16] = {};
  for (int y = row * CELL_H; y < (row + 1) * CELL_H; y++) {
    const uint8_t* p = dots + size_t(y) * SHOT_WIDTH + size_t(col) * CELL_W;
    for (int x = 0; x < CELL_W; x++) counts[p[x] & 15]++;
  }
  int best = 0;
  // A strict comparison in rising order settles ties: with 64 dots each of 2 and 9, 2 is chosen
  // first and 9 does not beat it.
  for (int i = 1; i < 16; i++)
    if (counts[i] > counts[best]) best = i;
  return best;
}

// Compares squared distances, trying the cube first; a grey replaces it only when strictly nearer.
// (170, 0, 0) is closest to level 175, so i = 3 * 36 = 108 and the result is 124; (128, 128, 128)
// matches the grey step 8 + 10 * 12 exactly and gives 244.
int xterm256_nearest(uint8_t r, uint8_t g, uint8_t b) {
  static const int kLevels[6] = {0, 95, 135, 175, 215, 255};
  auto dist = [&](int cr, int cg, int cb) {
    return (cr - r) * (cr - r) + (cg - g) * (cg - g) + (cb - b) * (cb - b);
  };
  int best = 16, best_d = 1 << 30;
  for (int i = 0; i < 216; i++) {
    const int d = dist(kLevels[i / 36], kLevels[i / 6 % 6], kLevels[i % 6]);
    if (d < best_d) {
      best_d = d;
      best = 16 + i;
    }
  }
  for (int i = 0; i < 24; i++) {
    const int v = 8 + 10 * i;
    const int d = dist(v, v, v);
    if (d < best_d) {
      best_d = d;
      best = 232 + i;
    }
  }
  return best;
}

void screenshot_reset_state() {}

RESET_REGISTER(screenshot_reset_state, RESET_STAGE_MACHINE);
