#include "platform/bios/lio.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/base/memory.h"
#include "platform/bios/critical.h"
#include "platform/boot/platform.h"
#include "platform/machine/machine.h"

namespace {

enum : uint8_t {
  GINIT = 0xA0, GSCREEN = 0xA1, GCOLOR1 = 0xA3, GCOLOR2 = 0xA4, GCLS = 0xA5,
  GLINE = 0xA7, GCIRCLE = 0xA8, GPAINT1 = 0xA9, GPOINT2 = 0xAE,
};

uint8_t hook(uint16_t, uint16_t) { return 0; }

class Lio : public ::testing::Test {
 protected:
  void SetUp() override {
    platform_reset_state();
    install();
  }
  void TearDown() override { platform_reset_state(); }

  // The vectors as the graphics layer sets them: A0h-AFh and CEh from the
  // ROM entry table.
  static void install() {
    for (int e = 0; e < 17; e++) {
      FarPtr v;
      v.seg = SEG_LIO_ROM;
      v.off = mem_read16(SEG_LIO_ROM, uint16_t(OFF_LIO_TABLE + e * 4));
      dos_set_vector(e < 16 ? uint8_t(0xA0 + e) : 0xCE, v);
    }
  }

  uint8_t b[0x20];
  void clear() { std::memset(b, 0, sizeof b); }
  void put16(int off, int v) {
    b[off] = uint8_t(v & 0xFF);
    b[off + 1] = uint8_t((v >> 8) & 0xFF);
  }
  uint16_t call(uint8_t n) { return soft_int(n, b, 0); }

  uint16_t line(int x1, int y1, int x2, int y2, int p, int kind) {
    clear();
    put16(0, x1); put16(2, y1); put16(4, x2); put16(6, y2);
    b[8] = uint8_t(p);
    b[9] = uint8_t(kind);
    if (kind == 2) { b[10] = 1; b[11] = uint8_t(p); }
    return call(GLINE);
  }
  // Arc parts as the graphics layer passes them: 0 the whole ellipse, 1-6
  // start and end points on the axes.
  uint16_t arc(int cx, int cy, int rx, int ry, int p, int part, bool fill = false) {
    static const struct { int sx, sy, ex, ey; } k[7] = {
        {0, 0, 0, 0}, {1, 0, -1, 0}, {-1, 0, 1, 0}, {1, 0, 0, -1},
        {0, 1, 1, 0}, {-1, 0, 0, 1}, {0, -1, -1, 0}};
    clear();
    put16(0, cx); put16(2, cy); put16(4, rx); put16(6, ry);
    b[8] = uint8_t(p);
    b[9] = uint8_t((part ? 0x05 : 0x00) | (fill ? 0x20 : 0));
    put16(0x0A, cx + k[part].sx * rx); put16(0x0C, cy + k[part].sy * ry);
    put16(0x0E, cx + k[part].ex * rx); put16(0x10, cy + k[part].ey * ry);
    b[0x12] = 0xFF;
    return call(GCIRCLE);
  }
  uint16_t paint(int x, int y, int fill, int border) {
    clear();
    put16(0, x); put16(2, y);
    b[4] = uint8_t(fill);
    b[5] = uint8_t(border);
    put16(6, 0x33FF); put16(8, 0x1400);
    return call(GPAINT1);
  }
  // The panel's rounded box.
  void rounded_box(int x1, int y1, int x2, int y2, int p, int r) {
    line(x1 + r, y1, x2 - r, y1, p, 0);
    line(x1 + r, y2, x2 - r, y2, p, 0);
    line(x1, y1 + r, x1, y2 - r, p, 0);
    line(x2, y1 + r, x2, y2 - r, p, 0);
    arc(x1 + r, y1 + r, r, r, p, 6);
    arc(x2 - r, y1 + r, r, r, p, 3);
    arc(x1 + r, y2 - r, r, r, p, 5);
    arc(x2 - r, y2 - r, r, r, p, 4);
  }

  // Rows of the rectangle as text: '.' for 0, else the palette in hex.
  static std::string picture(int x1, int y1, int x2, int y2) {
    std::string s;
    for (int y = y1; y <= y2; y++) {
      for (int x = x1; x <= x2; x++) s += "0123456789ABCDEF"[gfx_dot(x, y)];
      for (char& c : s) if (c == '0') c = '.';
      s += '\n';
    }
    return s;
  }
  static int count(int p) {
    int n = 0;
    for (int y = 0; y < GFX_HEIGHT; y++)
      for (int x = 0; x < GFX_WIDTH; x++) n += gfx_dot(x, y) == p;
    return n;
  }
};

TEST_F(Lio, StartStateAndTheRomTable) {
  const uint16_t expected[16] = {0x000, 0x00F, 0x0F0, 0x0FF, 0xF00, 0xF0F, 0xFF0, 0xFFF,
                                 0x777, 0x00A, 0x0A0, 0x0AA, 0xA00, 0xA0A, 0xAA0, 0xAAA};
  for (int i = 0; i < 16; i++) EXPECT_EQ(gfx_palette(i), expected[i]) << i;
  EXPECT_TRUE(gfx_display_on());
  EXPECT_EQ(gfx_colour_mode(), 0);
  EXPECT_EQ(count(0), GFX_WIDTH * GFX_HEIGHT);
  // 17 distinct non-zero offsets; the ROM does not take writes and gives no pointer.
  for (int e = 0; e < 17; e++) {
    const uint16_t off = mem_read16(SEG_LIO_ROM, uint16_t(OFF_LIO_TABLE + e * 4));
    EXPECT_NE(off, 0) << e;
    for (int f = 0; f < e; f++)
      EXPECT_NE(off, mem_read16(SEG_LIO_ROM, uint16_t(OFF_LIO_TABLE + f * 4)));
  }
  const uint8_t before = mem_read8(SEG_LIO_ROM, OFF_LIO_TABLE);
  mem_write8(SEG_LIO_ROM, OFF_LIO_TABLE, uint8_t(before + 1));
  EXPECT_EQ(mem_read8(SEG_LIO_ROM, OFF_LIO_TABLE), before);
  EXPECT_EQ(mem_pointer(SEG_LIO_ROM, 0, 1), nullptr);
}

TEST_F(Lio, WithoutGraphicsEveryCallFails) {
  machine.graphics = false;
  lio_reset_state();
  for (int e = 0; e < 17 * 4; e++) EXPECT_EQ(mem_read8(SEG_LIO_ROM, uint16_t(OFF_LIO_TABLE + e)), 0);
  install();
  for (uint8_t n : {GINIT, GSCREEN, GCOLOR1, GCOLOR2, GCLS, GLINE, GCIRCLE, GPAINT1, GPOINT2})
    EXPECT_EQ(call(n), LIO_NO_FUNCTION) << std::hex << int(n);
  // Not even a vector aimed where the ROM would have had its routines.
  platform_reset_state();
  install();
  FarPtr gline = dos_get_vector(GLINE);
  machine.graphics = false;
  lio_reset_state();
  dos_set_vector(GLINE, gline);
  EXPECT_EQ(line(0, 0, 10, 10, 7, 2), LIO_NO_FUNCTION);
  EXPECT_EQ(count(7), 0);
}

TEST_F(Lio, VectorsThatPointElsewhere) {
  dos_set_vector(0xC5, dos_handler_address(hook));   // the program's return-at-once routine
  EXPECT_EQ(call(0xC5), LIO_OK);
  dos_set_vector(0xC5, FarPtr{0x0000, 0x0000});
  EXPECT_EQ(call(0xC5), LIO_NO_FUNCTION);
  dos_set_vector(GLINE, FarPtr{0x0005, SEG_LIO_ROM});   // inside the ROM, not an entry
  EXPECT_EQ(line(0, 0, 10, 0, 7, 0), LIO_NO_FUNCTION);
  // An entry runs whatever interrupt its vector is set for.
  dos_set_vector(0x60, dos_get_vector(GCLS));
  line(0, 0, 10, 0, 7, 0);
  EXPECT_EQ(call(0x60), LIO_OK);
  EXPECT_EQ(count(0), GFX_WIDTH * GFX_HEIGHT);
}

TEST_F(Lio, LinesDrawBothEndsAndEveryDotBetween) {
  line(1, 1, 8, 4, 7, 0);
  EXPECT_EQ(picture(0, 0, 9, 5),
            "..........\n"
            ".77.......\n"
            "...77.....\n"
            ".....77...\n"
            ".......77.\n"
            "..........\n");
  const struct { int x1, y1, x2, y2, dots; } cases[] = {
      {5, 5, 5, 5, 1},          // a single dot
      {10, 20, 30, 20, 21},     // horizontal
      {30, 40, 30, 10, 31},     // vertical, upwards
      {0, 0, 99, 99, 100},      // diagonal
      {50, 60, 10, 45, 41},     // shallow, right to left
      {-20, 5, 9, 5, 10},       // clipped on the left: x 0-9 stay
      {630, 395, 700, 460, 5},  // clipped at the bottom: the dots of y 395-399
  };
  for (const auto& c : cases) {
    lio_reset_state();
    install();
    EXPECT_EQ(line(c.x1, c.y1, c.x2, c.y2, 5, 0), LIO_OK);
    EXPECT_EQ(count(5), c.dots) << c.x1 << "," << c.y1 << "-" << c.x2 << "," << c.y2;
    if (c.x1 >= 0 && c.x1 < GFX_WIDTH && c.y1 < GFX_HEIGHT) {
      EXPECT_EQ(gfx_dot(c.x1, c.y1), 5);
    }
    if (c.x2 < GFX_WIDTH && c.y2 < GFX_HEIGHT) {
      EXPECT_EQ(gfx_dot(c.x2, c.y2), 5);
    }
  }
  // Words are little endian and signed: FFF6h is -10, far off-screen is harmless.
  lio_reset_state();
  install();
  line(-10, 3, 3, 3, 6, 0);
  EXPECT_EQ(count(6), 4);
  EXPECT_EQ(line(-32768, -32768, 32767, 32767, 6, 0), LIO_OK);
}

TEST_F(Lio, OutlineVersusFilledBox) {
  line(8, 6, 2, 2, 3, 1);   // corners in either order
  EXPECT_EQ(picture(1, 1, 9, 7),
            ".........\n"
            ".3333333.\n"
            ".3.....3.\n"
            ".3.....3.\n"
            ".3.....3.\n"
            ".3333333.\n"
            ".........\n");
  line(12, 2, 15, 4, 4, 2);
  EXPECT_EQ(picture(11, 1, 16, 5),
            "......\n"
            ".4444.\n"
            ".4444.\n"
            ".4444.\n"
            "......\n");
  // The whole screen and beyond: every dot, nothing out of range.
  line(-5, -5, 700, 500, 2, 2);
  EXPECT_EQ(count(2), GFX_WIDTH * GFX_HEIGHT);
  EXPECT_EQ(call(GCLS), LIO_OK);
  EXPECT_EQ(count(0), GFX_WIDTH * GFX_HEIGHT);
  // An unknown kind draws a line.
  line(0, 0, 3, 0, 1, 9);
  EXPECT_EQ(count(1), 4);
}

// Each arc part touches its end points and has nothing on the other side of
// its centre; the parts of one ellipse together make the whole.
TEST_F(Lio, ArcPartsRunCounterClockwiseFromStartToEnd) {
  const int cx = 320, cy = 200;
  const struct {
    int part;
    int sx, sy, ex, ey;   // start and end as multiples of the radii
    int xsign, ysign;     // dots have (x - cx) * xsign >= 0 and (y - cy) * ysign >= 0
  } parts[] = {
      {1, 1, 0, -1, 0, 0, -1},   // upper half
      {2, -1, 0, 1, 0, 0, 1},    // lower half
      {3, 1, 0, 0, -1, 1, -1},   // upper right
      {4, 0, 1, 1, 0, 1, 1},     // lower right
      {5, -1, 0, 0, 1, -1, 1},   // lower left
      {6, 0, -1, -1, 0, -1, -1}, // upper left
  };
  const struct { int rx, ry; } radii[] = {{1, 1}, {4, 4}, {6, 6}, {150, 180}, {40, 7}};
  for (const auto& r : radii) {
    lio_reset_state();
    install();
    arc(cx, cy, r.rx, r.ry, 9, 0);
    const int whole = count(9);
    EXPECT_EQ(gfx_dot(cx, cy), 0);
    for (const auto& p : parts) {
      SCOPED_TRACE("part " + std::to_string(p.part) + " radii " + std::to_string(r.rx) + "," +
                   std::to_string(r.ry));
      lio_reset_state();
      install();
      EXPECT_EQ(arc(cx, cy, r.rx, r.ry, 3, p.part), LIO_OK);
      EXPECT_EQ(gfx_dot(cx + p.sx * r.rx, cy + p.sy * r.ry), 3);
      EXPECT_EQ(gfx_dot(cx + p.ex * r.rx, cy + p.ey * r.ry), 3);
      int wrong = 0, dots = 0;
      for (int y = 0; y < GFX_HEIGHT; y++)
        for (int x = 0; x < GFX_WIDTH; x++) {
          if (gfx_dot(x, y) != 3) continue;
          dots++;
          if ((x - cx) * p.xsign < 0 || (y - cy) * p.ysign < 0) wrong++;
        }
      EXPECT_EQ(wrong, 0);
      EXPECT_LE(dots, p.part <= 2 ? whole : whole / 2 + 2);
      EXPECT_GE(dots, p.part <= 2 ? whole / 2 : whole / 4);
    }
    // The four quarters cover the whole ellipse.
    lio_reset_state();
    install();
    for (int part = 3; part <= 6; part++) arc(cx, cy, r.rx, r.ry, 9, part);
    EXPECT_EQ(count(9), whole);
  }
}

TEST_F(Lio, FilledEllipseAndFilledArc) {
  arc(100, 100, 5, 3, 6, 0, true);
  EXPECT_EQ(picture(94, 96, 106, 104),
            ".............\n"
            "....66666....\n"
            "..666666666..\n"
            ".66666666666.\n"
            ".66666666666.\n"
            ".66666666666.\n"
            "..666666666..\n"
            "....66666....\n"
            ".............\n");
  call(GCLS);
  arc(100, 100, 5, 3, 6, 3, true);   // the upper-right quarter as a sector
  EXPECT_EQ(picture(94, 96, 106, 104),
            ".............\n"
            "......666....\n"
            "......66666..\n"
            "......666666.\n"
            "......666666.\n"
            ".............\n"
            ".............\n"
            ".............\n"
            ".............\n");
  // A radius that is no word of 0-32767 is refused.
  EXPECT_EQ(arc(100, 100, -1, 3, 6, 0), LIO_BAD_PARAMETER);
}

TEST_F(Lio, PaintStopsAtTheBorderPaletteOnly) {
  line(10, 10, 30, 20, 3, 1);
  line(12, 15, 28, 15, 5, 0);     // a line of another palette inside is painted over
  line(0, 0, 639, 0, 4, 0);       // outside: untouched
  EXPECT_EQ(paint(20, 12, 1, 3), LIO_OK);
  EXPECT_EQ(count(1), 19 * 9);
  EXPECT_EQ(count(3), 2 * 21 + 2 * 9);
  EXPECT_EQ(count(4), 640);
  // Started on the border, or outside the screen: nothing.
  EXPECT_EQ(paint(10, 10, 2, 3), LIO_OK);
  EXPECT_EQ(paint(-1, 50, 2, 3), LIO_OK);
  EXPECT_EQ(count(2), 0);
  // One missing dot and the fill leaks out to the whole screen.
  call(GCLS);
  line(10, 10, 30, 20, 3, 1);
  line(20, 20, 20, 20, 0, 0);
  paint(20, 12, 1, 3);
  EXPECT_EQ(count(1), GFX_WIDTH * GFX_HEIGHT - count(3));
}

TEST_F(Lio, PaintStaysInsideRoundedBoxes) {
  const struct { int x1, y1, x2, y2, r; } boxes[] = {
      {148, 218, 492, 262, 6}, {144, 215, 496, 265, 6}, {152, 221, 488, 259, 4},
      {16, 13, 623, 50, 4},    {8, 5, 631, 58, 8},      {20, 20, 24, 24, 1},
      {0, 0, 639, 399, 2},     {300, 300, 340, 330, 15},
  };
  for (const auto& bx : boxes) {
    SCOPED_TRACE(std::to_string(bx.x1) + "," + std::to_string(bx.y1) + " r " +
                 std::to_string(bx.r));
    lio_reset_state();
    install();
    rounded_box(bx.x1, bx.y1, bx.x2, bx.y2, 4, bx.r);
    // The arcs meet the lines: the line ends are drawn, the square corner is not.
    EXPECT_EQ(gfx_dot(bx.x1 + bx.r, bx.y1), 4);
    EXPECT_EQ(gfx_dot(bx.x1, bx.y1 + bx.r), 4);
    EXPECT_EQ(gfx_dot(bx.x2 - bx.r, bx.y2), 4);
    EXPECT_EQ(gfx_dot(bx.x1, bx.y1), 0);
    const int outline = count(4);
    paint((bx.x1 + bx.x2) / 2, (bx.y1 + bx.y2) / 2, 4, 4);
    // Nothing outside the box, and its four corners stay empty.
    int outside = 0;
    for (int y = 0; y < GFX_HEIGHT; y++)
      for (int x = 0; x < GFX_WIDTH; x++)
        if ((x < bx.x1 || x > bx.x2 || y < bx.y1 || y > bx.y2) && gfx_dot(x, y)) outside++;
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(gfx_dot(bx.x1, bx.y1), 0);
    EXPECT_EQ(gfx_dot(bx.x2, bx.y2), 0);
    EXPECT_GT(count(4), outline);
    EXPECT_EQ(gfx_dot(bx.x1 + bx.r, bx.y1 + bx.r), 4);
  }
}

TEST_F(Lio, ThePanelArchFillsOnlyItsInside) {
  line(0, 0, 639, 399, 2, 2);
  arc(180, 383, 150, 180, 3, 6);
  arc(460, 383, 150, 180, 3, 3);
  line(180, 203, 460, 203, 3, 0);
  line(30, 383, 610, 383, 3, 0);
  paint(320, 380, 1, 3);
  EXPECT_EQ(gfx_dot(320, 250), 1);
  EXPECT_EQ(gfx_dot(40, 380), 1);
  for (auto [x, y] : {std::pair{320, 200}, {320, 390}, {0, 0}, {20, 383}, {639, 399}, {40, 210}})
    EXPECT_EQ(gfx_dot(x, y), 2) << x << "," << y;
}

TEST_F(Lio, PaletteModesPortsAndDisplay) {
  // GCOLOR1 mode 2: GCOLOR2 takes 12-bit words and the colour mode register follows.
  clear();
  b[1] = 0xFF; b[3] = 0xFF; b[4] = 2;
  EXPECT_EQ(call(GCOLOR1), LIO_OK);
  EXPECT_EQ(gfx_colour_mode(), 1);
  clear();
  b[0] = 3; put16(1, 0xDA0);
  EXPECT_EQ(call(GCOLOR2), LIO_OK);
  EXPECT_EQ(gfx_palette(3), 0xDA0);
  // Mode 0: the byte is one of the 8 fixed colours (bit 0 blue, 1 red, 2 green).
  clear();
  b[4] = 0;
  call(GCOLOR1);
  clear();
  b[0] = 3; b[1] = 0x0E;   // 6 after AND 7: red and green
  call(GCOLOR2);
  EXPECT_EQ(gfx_palette(3), 0xFF0);
  clear();
  b[0] = 16;
  EXPECT_EQ(call(GCOLOR2), LIO_BAD_PARAMETER);
  clear();
  b[4] = 5;
  EXPECT_EQ(call(GCOLOR1), LIO_BAD_PARAMETER);
  clear();
  b[0] = 3; b[3] = 1;
  EXPECT_EQ(call(GSCREEN), LIO_OK);
  b[0] = 0;
  EXPECT_EQ(call(GSCREEN), LIO_BAD_PARAMETER);
  EXPECT_EQ(call(GINIT), LIO_OK);

  // The ports: number, then green, red, blue; the GDC is never busy.
  const uint64_t before = gfx_change_count();
  port_out(0xA8, 5);
  port_out(0xAA, 0x3);
  port_out(0xAC, 0x1);
  port_out(0xAE, 0x7);
  EXPECT_EQ(gfx_palette(5), 0x317);
  EXPECT_EQ(port_in(0xA0) & 0x02, 0);
  port_out(0x6A, 1);
  EXPECT_EQ(gfx_colour_mode(), 1);
  int18_graphics(0x41);
  EXPECT_FALSE(gfx_display_on());
  int18_graphics(0x40);
  EXPECT_TRUE(gfx_display_on());
  EXPECT_GT(gfx_change_count(), before);
  // GPOINT2 reads a dot back.
  line(7, 8, 7, 8, 12, 0);
  clear();
  put16(0, 7); put16(2, 8);
  EXPECT_EQ(call(GPOINT2), 12);
}

}  // namespace
