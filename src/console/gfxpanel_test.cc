// The graphic status panel and the message-box highlight, read back as dots
// and palette entries of the emulated graphics machine.
#include "console/gfxpanel.h"

#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "console/gfx.h"
#include "console/panel.h"
#include "core/backup_set.h"
#include "core/run.h"
#include "core/settings.h"
#include "platform/base/memory.h"
#include "platform/bios/keyboard.h"
#include "platform/bios/lio.h"
#include "platform/bios/text.h"
#include "platform/boot/platform.h"
#include "platform/dos/dos.h"
#include "platform/frontend/screen_text.h"
#include "tests/support/velko.h"

namespace {

const uint16_t kPanelPalette[7] = {0x000, 0x800, 0x115, 0xDA0, 0x0A8, 0x317, 0xFF0};

class GfxPanel : public ::testing::Test {
 protected:
  void SetUp() override { start(0, 0); }
  void TearDown() override {
    gfx_reset_state();
    platform_reset_state();   // gives back the layer's work area
    graphics_active = 0;
    dos_set_output_sink(nullptr);
    settings_reset_state();
  }
  void start(int16_t dspmod, int16_t monocl) {
    gfx_reset_state();
    platform_reset_state();
    text_reset_state();
    keyboard_reset_state();
    settings_reset_state();
    console_reset_state();
    backup_set_reset_state();
    dos_set_output_sink(console_sink);
    use_layout(dspmod);
    settings.MONOCL = monocl;
    ASSERT_EQ(gfx_start(monocl == 0 ? GFX_PALETTE_16 : GFX_PALETTE_8), GFX_OK);
    graphics_active = 1;
  }
  // The palette numbers at the corners and the middle of a rectangle's
  // edge and its inside.
  static void expect_box(const GfxRect& r, uint8_t fill, uint8_t outline) {
    const int mx = (r.x1 + r.x2) / 2, my = (r.y1 + r.y2) / 2;
    EXPECT_EQ(gfx_dot(mx, my), fill);
    EXPECT_EQ(gfx_dot(r.x1 + 1, r.y1 + 1), fill);
    EXPECT_EQ(gfx_dot(r.x2 - 1, r.y2 - 1), fill);
    for (auto [x, y] : {std::pair{r.x1, my}, {r.x2, my}, {mx, r.y1}, {mx, r.y2}, {r.x1, r.y1}})
      EXPECT_EQ(gfx_dot(x, y), outline) << x << "," << y;
  }
  static int count_dots(uint8_t p) {
    int n = 0;
    for (int y = 0; y < GFX_HEIGHT; ++y)
      for (int x = 0; x < GFX_WIDTH; ++x) n += gfx_dot(x, y) == p;
    return n;
  }
};

TEST_F(GfxPanel, StandardLayoutInColour) {
  setup_screen();
  for (int n = 1; n <= 6; ++n) EXPECT_EQ(gfx_palette(n), kPanelPalette[n]) << n;
  EXPECT_EQ(gfx_dot(5, 5), 2);        // the background, to the screen's last line
  EXPECT_EQ(gfx_dot(639, 399), 2);
  EXPECT_EQ(gfx_dot(320, 203), 3);    // the arch's top and foot
  EXPECT_EQ(gfx_dot(320, 383), 3);
  EXPECT_EQ(gfx_dot(320, 210), 1);    // inside the arch
  EXPECT_EQ(gfx_dot(40, 378), 1);
  EXPECT_EQ(gfx_dot(20, 378), 2);     // outside it
  EXPECT_EQ(gfx_dot(320, 240), 4);    // the banner box
  EXPECT_EQ(gfx_dot(320, 218), 3);    // its double outline
  EXPECT_EQ(gfx_dot(320, 215), 3);
  expect_box({84, 284, 236, 307}, 2, 3);
  expect_box({364, 284, 556, 307}, 2, 3);
  expect_box(panel_message_box(), 2, 3);
  // The text over it: the banner in white on rows 14, no text frame.
  EXPECT_EQ(screen_row_text(14), std::string(21, ' ') + velko_banner);
  EXPECT_EQ(screen_row_attrs(14).substr(21, 5), "WWWWW");
  EXPECT_EQ(screen_row_text(23), "");
}

TEST_F(GfxPanel, DetailedLayoutInColour) {
  start(1, 0);
  setup_screen();
  for (int n = 1; n <= 6; ++n) EXPECT_EQ(gfx_palette(n), kPanelPalette[n]) << n;
  EXPECT_EQ(gfx_dot(2, 200), 1);      // the background down to y 383 only
  EXPECT_EQ(gfx_dot(639, 383), 1);
  EXPECT_EQ(gfx_dot(320, 384), 0);
  EXPECT_EQ(gfx_dot(320, 32), 4);     // the top box
  EXPECT_EQ(gfx_dot(320, 9), 3);
  EXPECT_EQ(gfx_dot(320, 5), 3);
  expect_box({8, 76, 232, 99}, 2, 3);
  expect_box({248, 76, 631, 99}, 2, 3);
  expect_box({8, 108, 631, 131}, 2, 3);
  expect_box(panel_message_box(), 2, 3);
  EXPECT_EQ(screen_row_text(1), std::string(20, ' ') + velko_banner);
  EXPECT_EQ(screen_row_attrs(1).substr(20, 5), "WWWWW");
}

TEST_F(GfxPanel, MessageBoxHighlight) {
  for (int16_t dspmod : {0, 1}) {
    SCOPED_TRACE(dspmod);
    start(dspmod, 0);
    setup_screen();
    const GfxRect box = panel_message_box();
    EXPECT_EQ(box.x1, dspmod == 0 ? 56 : 8);
    EXPECT_EQ(box.x2, dspmod == 0 ? 583 : 631);
    con_print("text stays");
    const std::string row = screen_row_text(0);
    con_mark_message_box(1);
    expect_box(box, 5, 6);
    EXPECT_EQ(gfx_dot(box.x1 - 1, 340), 1);   // nothing beyond it
    con_mark_message_box(0);
    expect_box(box, 2, 3);
    EXPECT_EQ(screen_row_text(0), row);
  }
}

TEST_F(GfxPanel, MonochromeDrawsLinesOnlyInSeven) {
  for (int16_t dspmod : {0, 1}) {
    SCOPED_TRACE(dspmod);
    start(dspmod, 1);
    setup_screen();
    for (int n = 0; n < 16; ++n) EXPECT_EQ(gfx_palette(n), gfx_default_palette[n]) << n;
    const int lines = count_dots(7);
    EXPECT_GT(lines, 3000);
    EXPECT_EQ(count_dots(0) + lines, GFX_WIDTH * GFX_HEIGHT);   // nothing filled
    const GfxRect box = panel_message_box();
    EXPECT_EQ(gfx_dot(box.x1, 340), 7);
    EXPECT_EQ(gfx_dot(320, 340), 0);
    // The highlight does nothing.
    const uint64_t changes = gfx_change_count();
    con_mark_message_box(1);
    con_mark_message_box(0);
    EXPECT_EQ(gfx_change_count(), changes);
  }
}

TEST_F(GfxPanel, TextPanelLeavesTheGraphicScreenAlone) {
  graphics_active = 0;
  const uint64_t changes = gfx_change_count();
  setup_screen();
  con_mark_message_box(1);
  EXPECT_EQ(gfx_change_count(), changes);
  EXPECT_NE(screen_row_text(14), "");   // the text frame
}

}  // namespace
