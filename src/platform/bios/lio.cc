// The PC-98 graphics machine: framebuffer, palette, display state, the
// palette and mode ports, and the graphics BIOS (LIO) reached through the
// interrupt vectors that point into its ROM entry table.
#include "platform/bios/lio.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/base/memory.h"
#include "platform/base/resets.h"
#include "platform/bios/critical.h"
#include "platform/machine/machine.h"

namespace {

// The LIO functions in the order of the ROM entry table: entries 1-16 belong
// to interrupts A0h-AFh, entry 17 to CEh.
enum LioFunction {
  F_GINIT = 0, F_GSCREEN, F_GVIEW, F_GCOLOR1, F_GCOLOR2, F_GCLS, F_GPSET, F_GLINE,
  F_GCIRCLE, F_GPAINT1, F_GPAINT2, F_GGET, F_GPUT, F_GROLL, F_GPOINT2, F_GCOPY,
  F_ENTRY17,
  F_COUNT
};

// Where each entry's routine lies in the ROM segment.
const uint16_t kEntryBase = 0x0100, kEntryStep = 0x20;
uint16_t entry_offset(int entry) { return uint16_t(kEntryBase + entry * kEntryStep); }

// The program's routines (dos_handler_address) live in this segment, at
// non-zero offsets 10h apart; a vector there is the program's own "return
// at once" routine.
const uint16_t kProgramSegment = 0x1000, kProgramStep = 0x10;

const uint16_t kDefaultPalette[16] = {
    0x000, 0x00F, 0x0F0, 0x0FF, 0xF00, 0xF0F, 0xFF0, 0xFFF,
    0x777, 0x00A, 0x0A0, 0x0AA, 0xA00, 0xA0A, 0xAA0, 0xAAA,
};

uint8_t g_fb[GFX_HEIGHT][GFX_WIDTH];
// No dot set since the last clear: a reset leaves the framebuffer's pages
// untouched (a machine that never draws never pays for them).
bool g_fb_blank = true;
uint16_t g_palette[16];
bool g_display_on = true;
uint8_t g_colour_mode = 0;
uint64_t g_changes = 0;
uint8_t g_port_number = 0;      // the entry selected through port A8h
bool g_rom_present = false;
uint8_t g_screen_mode = 3;      // GSCREEN
uint8_t g_palette_mode = 0;     // GCOLOR1: 0 the 8 fixed colours, else 12-bit values

// ---- dots -----------------------------------------------------------------

inline void plot(int x, int y, uint8_t p) {
  if (x < 0 || y < 0 || x >= GFX_WIDTH || y >= GFX_HEIGHT) return;
  if (g_fb[y][x] != p) {
    g_fb[y][x] = p;
    g_fb_blank = false;
    g_changes++;
  }
}

// Bresenham from (x1, y1) to (x2, y2), both ends drawn.
void draw_line(int x1, int y1, int x2, int y2, uint8_t p) {
  const int dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1);
  const int sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    plot(x1, y1, p);
    if (x1 == x2 && y1 == y2) break;
    const int e2 = 2 * err;
    if (e2 >= dy) { err += dy; x1 += sx; }
    if (e2 <= dx) { err += dx; y1 += sy; }
  }
}

void fill_rect(int x1, int y1, int x2, int y2, uint8_t p) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  if (x1 < 0) x1 = 0;
  if (y1 < 0) y1 = 0;
  if (x2 >= GFX_WIDTH) x2 = GFX_WIDTH - 1;
  if (y2 >= GFX_HEIGHT) y2 = GFX_HEIGHT - 1;
  for (int y = y1; y <= y2; y++)
    for (int x = x1; x <= x2; x++) plot(x, y, p);
}

void draw_box(int x1, int y1, int x2, int y2, uint8_t p) {
  draw_line(x1, y1, x2, y1, p);
  draw_line(x1, y2, x2, y2, p);
  draw_line(x1, y1, x1, y2, p);
  draw_line(x2, y1, x2, y2, p);
}

// ---- ellipses and arcs ------------------------------------------------------

struct Offset {
  int x, y;   // x >= 0, y >= 0: a dot of the first quadrant, relative to the centre
};

// The first quadrant of the ellipse with radii rx, ry by the midpoint method,
// from (0, ry) to (rx, 0): an 8-connected chain that holds both axis dots.
std::vector<Offset> quadrant(int rx, int ry) {
  std::vector<Offset> dots;
  if (ry == 0) {
    for (int x = 0; x <= rx; x++) dots.push_back({x, 0});
    return dots;
  }
  // Decision values scaled by 4 to stay in integers; 128 bits because the
  // radii may be as large as a word allows.
  typedef __int128 Big;
  const Big rx2 = Big(rx) * rx, ry2 = Big(ry) * ry;
  int x = 0, y = ry;
  Big p = 4 * ry2 - 4 * rx2 * ry + rx2;
  while (ry2 * x < rx2 * y) {
    dots.push_back({x, y});
    x++;
    if (p < 0) {
      p += 4 * (2 * ry2 * x + ry2);
    } else {
      y--;
      p += 4 * (2 * ry2 * x - 2 * rx2 * y + ry2);
    }
  }
  p = ry2 * (2 * Big(x) + 1) * (2 * Big(x) + 1) + 4 * rx2 * (Big(y) - 1) * (Big(y) - 1) -
      4 * rx2 * ry2;
  while (y >= 0) {
    dots.push_back({x, y});
    y--;
    if (p > 0) {
      p += 4 * (rx2 - 2 * rx2 * y);
    } else {
      x++;
      p += 4 * (2 * ry2 * x - 2 * rx2 * y + rx2);
    }
  }
  return dots;
}

const double kTwoPi = 2 * M_PI;

// The angle of (x, y) about (cx, cy) as seen on the screen (counter-clockwise,
// y growing downwards), in [0, 2 pi).
double screen_angle(int cx, int cy, int x, int y) {
  double a = std::atan2(double(cy - y), double(x - cx));
  if (a < 0) a += kTwoPi;
  return a;
}

// Which dots an arc keeps: those whose angle lies from the start angle
// counter-clockwise to the end angle, both included. Whole: every dot.
struct ArcRange {
  bool whole = true;
  int cx = 0, cy = 0;
  double start = 0, end = 0;

  bool holds(int x, int y) const {
    if (whole || (x == cx && y == cy)) return true;
    double a = screen_angle(cx, cy, x, y);
    if (a < start) a += kTwoPi;
    return a <= end;
  }
};

ArcRange arc_range(int cx, int cy, bool has_start, int sx, int sy, bool has_end, int ex, int ey) {
  ArcRange r;
  r.cx = cx;
  r.cy = cy;
  if (!has_start && !has_end) return r;
  // A missing start is the dot right of the centre; a missing end closes the figure.
  r.start = has_start ? screen_angle(cx, cy, sx, sy) : 0.0;
  r.end = has_end ? screen_angle(cx, cy, ex, ey) : r.start;
  if (r.end == r.start) return r;
  r.whole = false;
  if (r.end < r.start) r.end += kTwoPi;
  return r;
}

void draw_ellipse(int cx, int cy, int rx, int ry, const ArcRange& arc, uint8_t p, bool filled,
                  uint8_t fill) {
  const std::vector<Offset> q = quadrant(rx, ry);
  if (filled) {
    // Each row from the outermost dot on the left to the outermost on the right.
    std::vector<int> span(size_t(ry) + 1, -1);
    for (const Offset& d : q)
      if (d.x > span[size_t(d.y)]) span[size_t(d.y)] = d.x;
    for (int dy = 0; dy <= ry; dy++) {
      for (int sign = -1; sign <= 1; sign += 2) {
        if (dy == 0 && sign > 0) break;
        const int y = cy + sign * dy;
        if (y < 0 || y >= GFX_HEIGHT) continue;
        const int xa = std::max(cx - span[size_t(dy)], 0);
        const int xb = std::min(cx + span[size_t(dy)], GFX_WIDTH - 1);
        for (int x = xa; x <= xb; x++)
          if (arc.holds(x, y)) plot(x, y, fill);
      }
    }
  }
  for (const Offset& d : q) {
    const int xs[2] = {cx + d.x, cx - d.x}, ys[2] = {cy - d.y, cy + d.y};
    for (int x : xs)
      for (int y : ys)
        if (x >= 0 && y >= 0 && x < GFX_WIDTH && y < GFX_HEIGHT && arc.holds(x, y))
          plot(x, y, p);
  }
}

// ---- paint ------------------------------------------------------------------

// Scanline flood fill from (x, y): every dot reachable through the four
// neighbours without crossing a dot of the border palette takes the fill
// palette. Iterative, with an explicit list of seeds.
void paint(int x0, int y0, uint8_t fill, uint8_t border) {
  if (x0 < 0 || y0 < 0 || x0 >= GFX_WIDTH || y0 >= GFX_HEIGHT) return;
  std::vector<uint8_t> seen(size_t(GFX_WIDTH) * GFX_HEIGHT, 0);
  auto open = [&](int x, int y) {
    return g_fb[y][x] != border && !seen[size_t(y) * GFX_WIDTH + size_t(x)];
  };
  struct Seed { int x, y; };
  std::vector<Seed> seeds;
  seeds.push_back({x0, y0});
  while (!seeds.empty()) {
    const Seed s = seeds.back();
    seeds.pop_back();
    if (!open(s.x, s.y)) continue;
    int left = s.x, right = s.x;
    while (left > 0 && open(left - 1, s.y)) left--;
    while (right < GFX_WIDTH - 1 && open(right + 1, s.y)) right++;
    for (int x = left; x <= right; x++) {
      seen[size_t(s.y) * GFX_WIDTH + size_t(x)] = 1;
      plot(x, s.y, fill);
    }
    for (int ny = s.y - 1; ny <= s.y + 1; ny += 2) {
      if (ny < 0 || ny >= GFX_HEIGHT) continue;
      bool in_run = false;
      for (int x = left; x <= right; x++) {
        const bool o = open(x, ny);
        if (o && !in_run) seeds.push_back({x, ny});
        in_run = o;
      }
    }
  }
}

// ---- the LIO calls ----------------------------------------------------------

int16_t word(const uint8_t* b, int off) { return int16_t(b[off] | (b[off + 1] << 8)); }

uint16_t digital_colour(uint8_t c) {
  // The 8 fixed colours: bit 0 blue, bit 1 red, bit 2 green, each full.
  return uint16_t((c & 4 ? 0xF00 : 0) | (c & 2 ? 0x0F0 : 0) | (c & 1 ? 0x00F : 0));
}

void set_palette(int n, uint16_t v) {
  v &= 0xFFF;
  if (g_palette[n] != v) {
    g_palette[n] = v;
    g_changes++;
  }
}

void lio_init() {
  g_screen_mode = 3;
  g_palette_mode = 0;
}

uint16_t run_lio(int function, const uint8_t* b) {
  switch (function) {
    case F_GINIT:
      lio_init();
      return LIO_OK;
    case F_GSCREEN:
      // Only the 640x400 colour screen exists; FFh keeps the mode.
      if (b[0] != 0xFF && b[0] != 3) return LIO_BAD_PARAMETER;
      if (b[0] != 0xFF) g_screen_mode = b[0];
      return LIO_OK;
    case F_GCOLOR1:
      // +1 background, +2 border, +3 foreground (not kept), +4 palette mode (FFh: keep).
      if (b[4] != 0xFF) {
        if (b[4] > 2) return LIO_BAD_PARAMETER;
        g_palette_mode = b[4];
        g_colour_mode = b[4] == 2 ? 1 : 0;
        g_changes++;
      }
      return LIO_OK;
    case F_GCOLOR2:
      if (b[0] > 15) return LIO_BAD_PARAMETER;
      set_palette(b[0], g_palette_mode ? uint16_t(word(b, 1)) : digital_colour(b[1] & 7));
      return LIO_OK;
    case F_GCLS:
      fill_rect(0, 0, GFX_WIDTH - 1, GFX_HEIGHT - 1, 0);
      return LIO_OK;
    case F_GPSET:
      plot(word(b, 0), word(b, 2), b[4] & 15);
      return LIO_OK;
    case F_GLINE: {
      const int x1 = word(b, 0), y1 = word(b, 2), x2 = word(b, 4), y2 = word(b, 6);
      const uint8_t p = b[8] & 15;
      if (b[9] == 2) {
        fill_rect(x1, y1, x2, y2, b[10] == 1 ? uint8_t(b[11] & 15) : p);
        draw_box(x1, y1, x2, y2, p);
      } else if (b[9] == 1) {
        draw_box(x1, y1, x2, y2, p);
      } else {
        draw_line(x1, y1, x2, y2, p);
      }
      return LIO_OK;
    }
    case F_GCIRCLE: {
      const int cx = word(b, 0), cy = word(b, 2), rx = word(b, 4), ry = word(b, 6);
      if (rx < 0 || ry < 0) return LIO_BAD_PARAMETER;
      const uint8_t p = b[8] & 15, flags = b[9];
      const uint8_t fill = b[0x12] == 0xFF ? p : uint8_t(b[0x12] & 15);
      const ArcRange arc = arc_range(cx, cy, flags & 0x01, word(b, 0x0A), word(b, 0x0C),
                                     flags & 0x04, word(b, 0x0E), word(b, 0x10));
      draw_ellipse(cx, cy, rx, ry, arc, p, flags & 0x20, fill);
      return LIO_OK;
    }
    case F_GPAINT1:
      paint(word(b, 0), word(b, 2), b[4] & 15, b[5] & 15);
      return LIO_OK;
    case F_GPOINT2: {
      const int x = word(b, 0), y = word(b, 2);
      if (x < 0 || y < 0 || x >= GFX_WIDTH || y >= GFX_HEIGHT) return 0x00FF;
      return g_fb[y][x];
    }
    default:
      return LIO_NO_FUNCTION;
  }
}

}  // namespace

uint8_t gfx_dot(int x, int y) {
  if (x < 0 || y < 0 || x >= GFX_WIDTH || y >= GFX_HEIGHT) return 0;
  return g_fb[y][x];
}

uint16_t gfx_palette(int entry) { return entry >= 0 && entry < 16 ? g_palette[entry] : 0; }
bool gfx_display_on() { return g_display_on; }
uint8_t gfx_colour_mode() { return g_colour_mode; }
uint64_t gfx_change_count() { return g_changes; }

void port_out(uint16_t port, uint8_t value) {
  switch (port) {
    case 0x6A:
      g_colour_mode = value;
      g_changes++;
      break;
    case 0xA8:
      g_port_number = value & 15;
      break;
    case 0xAA:
      set_palette(g_port_number, uint16_t((g_palette[g_port_number] & 0x0FF) | ((value & 15) << 8)));
      break;
    case 0xAC:
      set_palette(g_port_number, uint16_t((g_palette[g_port_number] & 0xF0F) | ((value & 15) << 4)));
      break;
    case 0xAE:
      set_palette(g_port_number, uint16_t((g_palette[g_port_number] & 0xFF0) | (value & 15)));
      break;
    default:
      break;
  }
}

uint8_t port_in(uint16_t port) {
  switch (port) {
    case 0xA0: return 0x04;   // GDC status: FIFO empty, never busy (bit 1 clear)
    case 0xA8: return g_port_number;
    case 0xAA: return uint8_t((g_palette[g_port_number] >> 8) & 15);
    case 0xAC: return uint8_t((g_palette[g_port_number] >> 4) & 15);
    case 0xAE: return uint8_t(g_palette[g_port_number] & 15);
    default: return 0xFF;
  }
}

void int18_graphics(uint8_t ah) {
  if (ah != 0x40 && ah != 0x41) return;
  const bool on = ah == 0x40;
  if (on != g_display_on) {
    g_display_on = on;
    g_changes++;
  }
}

uint16_t soft_int(uint8_t number, uint8_t* block, uint16_t bx) {
  (void)bx;
  const FarPtr v = dos_get_vector(number);
  if (v.seg == SEG_LIO_ROM && g_rom_present) {
    for (int f = 0; f < F_COUNT; f++)
      if (v.off == entry_offset(f)) {
        static const uint8_t kNoBlock[0x20] = {};
        return run_lio(f, block ? block : kNoBlock);
      }
  }
  if (v.seg == kProgramSegment && v.off != 0 && v.off % kProgramStep == 0) return LIO_OK;
  return LIO_NO_FUNCTION;
}

void lio_reset_state() {
  if (!g_fb_blank) std::memset(g_fb, 0, sizeof g_fb);
  g_fb_blank = true;
  std::memcpy(g_palette, kDefaultPalette, sizeof g_palette);
  g_display_on = true;
  g_colour_mode = 0;
  g_changes = 0;
  g_port_number = 0;
  lio_init();
  g_rom_present = machine.graphics;
  uint8_t rom[LIO_ROM_SIZE] = {};
  if (g_rom_present) {
    for (int f = 0; f < F_COUNT; f++) {
      const uint16_t off = entry_offset(f);
      rom[OFF_LIO_TABLE + f * 4] = uint8_t(off & 0xFF);
      rom[OFF_LIO_TABLE + f * 4 + 1] = uint8_t(off >> 8);
      rom[off] = 0xCF;   // IRET: the routine as the vector sees it
    }
  }
  mem_load_rom(rom, g_rom_present ? sizeof rom : 0);
}

RESET_REGISTER(lio_reset_state, RESET_STAGE_MACHINE);
