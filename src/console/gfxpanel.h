// The status panel on the graphic screen: the frame, boxes and banner place
// of both layouts drawn with the graphics layer; the labels, counters and
// messages stay text over it at the text panel's positions.
//
// Palette (MONOCL 0): 1 800h arch fill / detailed background / archiver
// window after use; 2 115h standard background, info boxes, inactive message
// box; 3 DA0h lines, inactive message box outline; 4 0A8h banner box;
// 5 317h active message box, archiver window; 6 FF0h their outlines.
// With MONOCL not 0 no palette is written, nothing is filled and every line
// is drawn in palette 7.
#pragma once
#include <cstdint>

// Palette entries of the panel.
enum {
  PANEL_ARCH = 1,          // arch fill, detailed background, archiver window after use
  PANEL_BACKGROUND = 2,    // background, info boxes, inactive message box
  PANEL_LINES = 3,         // lines, inactive message box outline
  PANEL_BANNER = 4,        // banner box and its fill
  PANEL_ACTIVE = 5,        // active message box, archiver window
  PANEL_ACTIVE_LINE = 6,   // their outlines
  PANEL_MONO_LINES = 7,    // every line with MONOCL not 0
};

// The message box that prompts recolour: (56, 316)-(583, 371) in the
// standard layout, (8, 316)-(631, 371) in the detailed one.
struct GfxRect {
  int16_t x1, y1, x2, y2;
};
GfxRect panel_message_box();
// The detailed layout's window for the archiver's output.
inline constexpr GfxRect kArchiverWindow = {0, 140, 639, 355};

// Phases of draw_archiver_window.
enum { ARCHIVER_WINDOW_IN_USE = 0, ARCHIVER_WINDOW_DONE = 1 };
// The detailed graphic panel (panel_archiver_window) lends the archiver the
// window kArchiverWindow: highlighted while the child runs (IN_USE), then
// given the panel's background again and the message box it covered
// repainted (DONE). In monochrome the window is cleared to colour 0 and
// framed in 7, and afterwards cleared again with the message box outlined
// in 7. Does nothing on any other panel.
void draw_archiver_window(int phase);

// Clears the graphic screen and draws the panel for the current layout,
// with the banner in white over its box.
void draw_graphic_panel();
