// The graphic status panel: the standard layout's arch over the banner box,
// info boxes and message box; the detailed layout's top box with the banner,
// its three status boxes and the message box.
#include "console/gfxpanel.h"

#include "console/console.h"
#include "console/gfx.h"
#include "console/panel.h"
#include "core/run.h"
#include "core/settings.h"

namespace {

// Entry n takes element n - 1, and entry 0 is left as it is. Each value is GRB, four bits a
// colour: 0x0A8 is green 0, red 10, blue 8.
const uint16_t kPanelPalette[6] = {0x800, 0x115, 0xDA0, 0x0A8, 0x317, 0xFF0};   // entries 1-6

bool colour() { return settings.MONOCL == 0; }

void box(const GfxRect& r, uint16_t palette, uint16_t kind) {
  gfx_line(r.x1, r.y1, r.x2, r.y2, palette, kind);
}

void draw_standard(uint16_t lines) {
  // Covers the whole screen, so it has to come before every other figure.
  if (colour()) gfx_line(0, 0, 639, 399, PANEL_BACKGROUND, GFX_FILLED_BOX);
  // The arch over the banner box: two quarter ellipses, its top and its foot.
  gfx_arc(180, 383, 150, 180, lines, GFX_UPPER_LEFT, 0);
  gfx_arc(460, 383, 150, 180, lines, GFX_UPPER_RIGHT, 0);
  gfx_line(180, 203, 460, 203, lines, GFX_LINE);
  gfx_line(30, 383, 610, 383, lines, GFX_LINE);
  // The border must be closed here: the arcs run from (30, 383) up to (180, 203) and from (460,
  // 203) down to (610, 383), joined by the two lines. Painting after the boxes would leave their
  // insides unfilled, because their outlines use the border palette too.
  if (colour()) gfx_paint(320, 380, PANEL_ARCH, PANEL_LINES);
  gfx_rounded_box(148, 218, 492, 262, lines, 6);
  gfx_rounded_box(144, 215, 496, 265, lines, 6);
  const GfxRect boxes[3] = {{84, 284, 236, 307}, {364, 284, 556, 307}, panel_message_box()};
  if (colour()) {
    // Outlined in the fill's own palette, so the paint stops here and leaves a strip of arch
    // colour inside the double outline.
    gfx_rounded_box(152, 221, 488, 259, PANEL_BANNER, 4);
    gfx_paint(320, 240, PANEL_BANNER, PANEL_BANNER);
    for (const GfxRect& r : boxes) box(r, PANEL_BACKGROUND, GFX_FILLED_BOX);
  }
  // Outlines follow the fills, which cover the edge dots as well.
  for (const GfxRect& r : boxes) box(r, lines, GFX_BOX);
  con_set_colour(COLOUR_WHITE);
  // Row 14 covers y 224-239, inside the banner box.
  con_set_put_position(21, 14);
  con_put_text(velko_banner);
}

void draw_detailed(uint16_t lines) {
  // Stops at y 383, so the last text row (y 384-399) keeps the cleared colour 0.
  if (colour()) gfx_line(0, 0, 639, 383, PANEL_ARCH, GFX_FILLED_BOX);
  gfx_rounded_box(12, 9, 627, 54, lines, 6);
  gfx_rounded_box(8, 5, 631, 58, lines, 8);
  const GfxRect boxes[4] = {{8, 76, 232, 99}, {248, 76, 631, 99}, {8, 108, 631, 131},
                            panel_message_box()};
  if (colour()) {
    gfx_rounded_box(16, 13, 623, 50, PANEL_BANNER, 4);
    gfx_paint(320, 32, PANEL_BANNER, PANEL_BANNER);
    for (const GfxRect& r : boxes) box(r, PANEL_BACKGROUND, GFX_FILLED_BOX);
  }
  for (const GfxRect& r : boxes) box(r, lines, GFX_BOX);
  con_set_colour(COLOUR_WHITE);
  con_locate(20, 1);
  con_print("%s\n", velko_banner);
}

}  // namespace

GfxRect panel_message_box() {
  if (!panel_detailed()) return {56, 316, 583, 371};
  return {8, 316, 631, 371};
}

void draw_graphic_panel() {
  gfx_clear();
  if (colour())
    for (int n = 1; n <= 6; ++n) gfx_set_palette(uint16_t(n), kPanelPalette[n - 1]);
  const uint16_t lines = colour() ? PANEL_LINES : PANEL_MONO_LINES;
  if (!panel_detailed())
    draw_standard(lines);
  else
    draw_detailed(lines);
}

// Any phase other than ARCHIVER_WINDOW_IN_USE counts as done.
void draw_archiver_window(int phase) {
  if (!panel_archiver_window()) return;
  const GfxRect& w = kArchiverWindow;
  const GfxRect m = panel_message_box();
  const bool mono = !colour();
  if (phase == ARCHIVER_WINDOW_IN_USE) {
    gfx_line(w.x1, w.y1, w.x2, w.y2, mono ? 0 : PANEL_ACTIVE, GFX_FILLED_BOX);
    gfx_line(w.x1, w.y1, w.x2, w.y2, mono ? PANEL_MONO_LINES : PANEL_ACTIVE_LINE, GFX_BOX);
  } else if (mono) {
    gfx_line(w.x1, w.y1, w.x2, w.y2, 0, GFX_FILLED_BOX);
    gfx_line(m.x1, m.y1, m.x2, m.y2, PANEL_MONO_LINES, GFX_BOX);
  } else {
    // The window overlaps the message box at y 316-355, so the box is redrawn after it.
    gfx_line(w.x1, w.y1, w.x2, w.y2, PANEL_ARCH, GFX_FILLED_BOX);
    gfx_line(m.x1, m.y1, m.x2, m.y2, PANEL_BACKGROUND, GFX_FILLED_BOX);
    gfx_line(m.x1, m.y1, m.x2, m.y2, PANEL_LINES, GFX_BOX);
  }
}
