// The graphics layer on the emulated machine: start and stop with the BIOS
// in ROM (or without it), the palette written through the ports or through
// the BIOS, and the figures as dots in the framebuffer.
#include "console/gfx.h"

#include <gtest/gtest.h>

#include "platform/base/memory.h"
#include "platform/bios/critical.h"
#include "platform/bios/lio.h"
#include "platform/boot/platform.h"
#include "platform/dos/dos.h"
#include "platform/machine/machine.h"
#include "tests/support/reset.h"

namespace {

const uint8_t kSaved[] = {0xA0, 0xA5, 0xAF, 0xC5, 0xCE};

class Gfx : public ::testing::Test {
 protected:
  void SetUp() override { reset(true); }
  void TearDown() override {
    reset_all_state();
  }
  void reset(bool graphics) {
    platform_reset_state();
    machine.graphics = graphics;
    lio_reset_state();
    gfx_reset_state();
    // Vectors that belong to whoever ran before VELKO.
    for (uint8_t n : kSaved) dos_set_vector(n, FarPtr{uint16_t(0x100 + n), 0x0800});
  }
  void expect_vectors_as_before() {
    for (uint8_t n : kSaved) {
      EXPECT_EQ(dos_get_vector(n).seg, 0x0800) << int(n);
      EXPECT_EQ(dos_get_vector(n).off, 0x100 + n) << int(n);
    }
  }
  // Every entry of the palette set to one value straight through the ports.
  void scribble_palette(uint16_t v) {
    for (int n = 0; n < 16; ++n) {
      port_out(0xA8, uint8_t(n));
      port_out(0xAA, uint8_t(v >> 8));
      port_out(0xAC, uint8_t((v >> 4) & 15));
      port_out(0xAE, uint8_t(v & 15));
    }
  }
  // Some dot of the 5x5 square around (x, y) has the palette.
  static bool near(int x, int y, uint8_t p) {
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx)
        if (gfx_dot(x + dx, y + dy) == p) return true;
    return false;
  }
};

TEST_F(Gfx, StartPointsTheVectorsAtTheBiosAndStopPutsThemBack) {
  ASSERT_EQ(gfx_start(GFX_PALETTE_16), GFX_OK);
  EXPECT_TRUE(gfx_started());
  EXPECT_EQ(palette_mode, GFX_PALETTE_16);
  EXPECT_EQ(lio_palette, 0);
  for (int i = 0; i < 16; ++i) {
    const FarPtr v = dos_get_vector(uint8_t(0xA0 + i));
    EXPECT_EQ(v.seg, SEG_LIO_ROM);
    EXPECT_EQ(v.off, mem_read16(SEG_LIO_ROM, uint16_t(OFF_LIO_TABLE + 4 * i)));
  }
  EXPECT_EQ(dos_get_vector(0xCE).off, mem_read16(SEG_LIO_ROM, OFF_LIO_TABLE + 4 * 16));
  EXPECT_NE(dos_get_vector(0xC5).seg, 0x0800);
  EXPECT_EQ(gfx_colour_mode(), 1);   // 16 of 4096 through the mode register
  gfx_stop();
  EXPECT_FALSE(gfx_started());
  expect_vectors_as_before();
  EXPECT_TRUE(gfx_display_on());
}

TEST_F(Gfx, StopWritesBackTheDefaultsOfItsPaletteMode) {
  for (uint16_t mode : {GFX_PALETTE_16, GFX_PALETTE_8}) {
    SCOPED_TRACE(mode);
    reset(true);
    ASSERT_EQ(gfx_start(mode), GFX_OK);
    EXPECT_EQ(gfx_colour_mode(), mode == GFX_PALETTE_16 ? 1 : 0);
    scribble_palette(0x123);
    gfx_stop();
    const int written = mode == GFX_PALETTE_16 ? 16 : 8;
    for (int n = 0; n < 16; ++n)
      EXPECT_EQ(gfx_palette(n), n < written ? gfx_default_palette[n] : 0x123) << n;
    EXPECT_TRUE(gfx_display_on());
  }
}

TEST_F(Gfx, PaletteThroughThePortsOrThroughTheBios) {
  // Ports: the layer sets the 4096-colour palette itself.
  ASSERT_EQ(gfx_start(GFX_PALETTE_16), GFX_OK);
  gfx_set_palette(5, 0x317);
  EXPECT_EQ(gfx_palette(5), 0x317);
  gfx_stop();

  // The BIOS flags say the BIOS keeps the palette: GCOLOR1 chooses the mode,
  // GCOLOR2 sets the entries, and stop leaves the palette to the BIOS.
  reset(true);
  mem_write8(0, 0x054C, 0x01);
  mem_write8(0, 0x054D, 0x40);
  ASSERT_EQ(gfx_start(GFX_PALETTE_16), GFX_OK);
  EXPECT_EQ(lio_palette, 1);
  EXPECT_EQ(gfx_colour_mode(), 1);
  gfx_set_palette(5, 0x317);
  EXPECT_EQ(gfx_palette(5), 0x317);
  gfx_stop();
  EXPECT_EQ(gfx_palette(5), 0x317);

  // Only one of the two flags: the layer writes the ports as before.
  reset(true);
  mem_write8(0, 0x054D, 0x40);
  ASSERT_EQ(gfx_start(GFX_PALETTE_16), GFX_OK);
  EXPECT_EQ(lio_palette, 0);
  gfx_stop();
}

TEST_F(Gfx, WithoutTheBiosNothingStaysInstalled) {
  reset(false);
  EXPECT_EQ(gfx_start(GFX_PALETTE_16), 0xFF00);
  EXPECT_EQ(gfx_colour_mode(), 0);   // the display keeps its mode
  EXPECT_FALSE(gfx_started());
  expect_vectors_as_before();
  // The work area went back: the whole of it can be had again.
  void* block = nullptr;
  EXPECT_EQ(dos_alloc(0x340, &block), 0);
  // Drawing on a layer that is not there does nothing.
  const uint64_t changes = gfx_change_count();
  gfx_clear();
  gfx_line(0, 0, 10, 10, 7, GFX_FILLED_BOX);
  gfx_set_palette(1, 0x800);
  gfx_stop();
  EXPECT_EQ(gfx_change_count(), changes);
  expect_vectors_as_before();
}

TEST_F(Gfx, NoMemoryForTheWorkArea) {
  void* block = nullptr;
  for (uint16_t size : {0x8000, 0x1000, 0x100, 0x10, 0x1})
    while (dos_alloc(size, &block) == 0) {
    }
  EXPECT_EQ(gfx_start(GFX_PALETTE_16), GFX_NO_MEMORY);
  EXPECT_FALSE(gfx_started());
  expect_vectors_as_before();
}

TEST_F(Gfx, LinesBoxesAndFilledBoxes) {
  ASSERT_EQ(gfx_start(GFX_PALETTE_16), GFX_OK);
  struct Case {
    uint16_t kind;
    uint8_t corner, edge, inside, diagonal;   // (10,10), (20,10), (20,20), (15,15)
  } cases[] = {
      {GFX_LINE, 3, 0, 3, 3},   // (10,10)-(30,30) as a line
      {GFX_BOX, 3, 3, 0, 0},
      {GFX_FILLED_BOX, 3, 3, 3, 3},
      {9, 3, 0, 3, 3},          // any other kind is a line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    gfx_clear();
    gfx_line(10, 10, 30, 30, 3, c.kind);
    EXPECT_EQ(gfx_dot(10, 10), c.corner);
    EXPECT_EQ(gfx_dot(20, 10), c.edge);
    EXPECT_EQ(gfx_dot(25, 15), c.kind == GFX_FILLED_BOX ? 3 : 0);
    EXPECT_EQ(gfx_dot(15, 15), c.diagonal);
    EXPECT_EQ(gfx_dot(31, 31), 0);
  }
  // A filled box takes the fill in its palette too.
  gfx_clear();
  gfx_line(10, 10, 30, 30, 5, GFX_FILLED_BOX);
  EXPECT_EQ(gfx_dot(12, 25), 5);
  gfx_clear();
  EXPECT_EQ(gfx_dot(12, 25), 0);
  EXPECT_TRUE(gfx_display_on());
  gfx_stop();
}

TEST_F(Gfx, ArcPartsRunCounterClockwise) {
  ASSERT_EQ(gfx_start(GFX_PALETTE_16), GFX_OK);
  // Points at 45 degrees on a circle of radius 100 round (320, 200).
  const int d = 71;
  struct Case {
    uint16_t part;
    bool ur, ul, ll, lr;   // which quarters hold dots
  } cases[] = {
      {GFX_WHOLE, true, true, true, true},
      {GFX_UPPER_HALF, true, true, false, false},
      {GFX_LOWER_HALF, false, false, true, true},
      {GFX_UPPER_RIGHT, true, false, false, false},
      {GFX_LOWER_RIGHT, false, false, false, true},
      {GFX_LOWER_LEFT, false, false, true, false},
      {GFX_UPPER_LEFT, false, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.part);
    gfx_clear();
    gfx_arc(320, 200, 100, 100, 6, c.part, 0);
    EXPECT_EQ(near(320 + d, 200 - d, 6), c.ur);
    EXPECT_EQ(near(320 - d, 200 - d, 6), c.ul);
    EXPECT_EQ(near(320 - d, 200 + d, 6), c.ll);
    EXPECT_EQ(near(320 + d, 200 + d, 6), c.lr);
    EXPECT_EQ(gfx_dot(320, 200), 0);
  }
  gfx_clear();
  gfx_arc(320, 200, 100, 100, 6, GFX_WHOLE, 1);
  EXPECT_EQ(gfx_dot(320, 200), 6);
  gfx_stop();
}

TEST_F(Gfx, RoundedBoxAndPaint) {
  ASSERT_EQ(gfx_start(GFX_PALETTE_16), GFX_OK);
  gfx_rounded_box(100, 100, 200, 150, 3, 10);
  EXPECT_EQ(gfx_dot(150, 100), 3);   // the four sides
  EXPECT_EQ(gfx_dot(150, 150), 3);
  EXPECT_EQ(gfx_dot(100, 125), 3);
  EXPECT_EQ(gfx_dot(200, 125), 3);
  for (int corner : {0, 1, 2, 3}) {   // the corners are rounded off
    const int x = corner & 1 ? 200 : 100, y = corner & 2 ? 150 : 100;
    EXPECT_EQ(gfx_dot(x, y), 0) << corner;
    EXPECT_TRUE(near(x + (corner & 1 ? -3 : 3), y + (corner & 2 ? -3 : 3), 3)) << corner;
  }
  gfx_paint(150, 125, 4, 3);
  EXPECT_EQ(gfx_dot(150, 125), 4);
  EXPECT_EQ(gfx_dot(102, 102), 0);   // outside the round corner's border
  EXPECT_EQ(gfx_dot(150, 100), 3);
  EXPECT_EQ(gfx_dot(50, 50), 0);
  gfx_stop();
}

}  // namespace
