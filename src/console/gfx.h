// The graphics layer: VELKO's drawing calls over the PC-98 graphics BIOS
// (LIO, software interrupts A0h-AFh), the analog palette ports and the
// colour-mode register. The graphic screen is 640 x 400 dots (x 0-639,
// y 0-399); text cell (column, row) covers x 8*column..8*column+7 and
// y 16*row..16*row+15, and the text screen lies above it.
//
// Every BIOS call is made with its parameter block at offset 0 of the
// layer's work area (340h paragraphs of DOS memory). Drawing calls report
// nothing: a call that fails leaves a figure out and the run goes on.
#pragma once
#include <cstdint>

// gfx_start results.
enum {
  GFX_OK = 0,          // the layer is ready
  GFX_NO_MEMORY = 1,   // the work area cannot be allocated
  // any other value: the AX of the last BIOS call that failed (AH non-zero)
};

// palette_mode values.
enum {
  GFX_PALETTE_8 = 0,    // the 8 fixed colours (MONOCL not 0)
  GFX_PALETTE_16 = 2,   // 16 colours chosen from 4096 (MONOCL 0)
};

// gfx_line kinds; any other kind draws a line.
enum { GFX_LINE = 0, GFX_BOX = 1, GFX_FILLED_BOX = 2 };

// gfx_arc parts: which stretch of the ellipse, counter-clockwise on screen.
enum {
  GFX_WHOLE = 0,         // the whole ellipse
  GFX_UPPER_HALF = 1,    // (cx+rx, cy) to (cx-rx, cy)
  GFX_LOWER_HALF = 2,    // (cx-rx, cy) to (cx+rx, cy)
  GFX_UPPER_RIGHT = 3,   // (cx+rx, cy) to (cx, cy-ry)
  GFX_LOWER_RIGHT = 4,   // (cx, cy+ry) to (cx+rx, cy)
  GFX_LOWER_LEFT = 5,    // (cx-rx, cy) to (cx, cy+ry)
  GFX_UPPER_LEFT = 6,    // (cx, cy-ry) to (cx-rx, cy)
};

// The 16 colours of the machine's start state, written back at stop when
// the layer set the palette through the ports.
extern const uint16_t gfx_default_palette[16];

extern uint16_t palette_mode;   // GFX_PALETTE_16 or GFX_PALETTE_8, kept by gfx_start
extern uint8_t lio_palette;     // 1: the BIOS sets the palette and the mode itself

// Starts the layer: GFX_OK, GFX_NO_MEMORY or the failing call's status.
// On failure nothing of the layer stays installed (vectors back, work area
// released).
int gfx_start(uint16_t mode);
// Shuts the layer down: GINIT, the default palette back (when the layer
// wrote the ports), the saved vectors back, the work area released. Does
// nothing when the layer is not started.
void gfx_stop();
// Clears the graphic screen (display off, GCLS, display on).
void gfx_clear();
// Sets palette entry n to the 12-bit GRB value v.
void gfx_set_palette(uint16_t n, uint16_t v);
// A line, a rectangle outline or a filled rectangle (kind as above).
void gfx_line(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint16_t palette, uint16_t kind);
// A part of the ellipse centred (cx, cy) with radii rx, ry; a non-zero fill
// fills the figure.
void gfx_arc(int16_t cx, int16_t cy, int16_t rx, int16_t ry, uint16_t palette, uint16_t part,
             uint16_t fill);
// Flood-fills from (x, y) up to dots of the border palette.
void gfx_paint(int16_t x, int16_t y, uint16_t fill, uint16_t border);
// The outline of a rectangle with quarter-circle corners of radius r.
void gfx_rounded_box(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint16_t palette, int16_t r);
// Waits until the display controller takes a port write (port A0h bit 1 clear).
void gfx_wait_gdc();

// True between a successful gfx_start and gfx_stop.
bool gfx_started();
// The layer not started, its state cleared (for tests, with the platform's
// reset, which releases the DOS memory).
void gfx_reset_state();
