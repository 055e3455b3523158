// The PC-98 graphics machine: a 640x400 framebuffer of palette numbers
// 0-15, 16 palette entries of 12-bit GRB values (green bits 8-11, red 4-7,
// blue 0-3), the display on/off state, the colour-mode register (port 6Ah),
// the analog palette ports A8h (number), AAh (green), ACh (red), AEh (blue),
// the GDC status port A0h (always ready: bit 1 clear), and the graphics BIOS
// (LIO) whose entry table lies in ROM at F990:0006 (17 entries of 4 bytes,
// the first word of each an offset in segment F990h). With the machine
// file's `graphics = false` the ROM is absent (the table reads as zeros) and
// every LIO call through a vector that does not point into it fails.
//
// The framebuffer and the palette are memory; only a display backend (the
// terminal's cell backgrounds, screenshots) shows them.
#pragma once
#include <cstdint>

enum { GFX_WIDTH = 640, GFX_HEIGHT = 400 };

// AX returned by soft_int.
enum : uint16_t {
  LIO_OK = 0x0000,             // done (GPOINT2: AL the dot's palette number, FFh off the screen)
  LIO_BAD_PARAMETER = 0x0500,  // a parameter out of range (screen mode, palette mode, entry, radius)
  LIO_NO_FUNCTION = 0xFF00,    // the vector points at no routine this machine has
};

// What the displays read.
uint8_t gfx_dot(int x, int y);              // palette number, 0 outside the screen
uint16_t gfx_palette(int entry);            // 12-bit GRB value of entry 0-15
bool gfx_display_on();                      // int 18h AH=40h/41h state
uint8_t gfx_colour_mode();                  // the last value written to port 6Ah
uint64_t gfx_change_count();                // grows on every dot, palette or display change

// The machine's CPU-side interface.
void port_out(uint16_t port, uint8_t value);
uint8_t port_in(uint16_t port);
void int18_graphics(uint8_t ah);            // 40h display on, 41h display off

// Software interrupt `number` with DS:0000 = `block` (the caller's
// parameter block in its work area) and BX: runs what the interrupt vector
// points to. The LIO entries (GINIT A0h, GSCREEN A1h, GCOLOR1 A3h, GCOLOR2
// A4h, GCLS A5h, GLINE A7h, GCIRCLE A8h, GPAINT1 A9h, ...) read their
// parameter blocks as the PC-98 BIOS does. Returns AX (AH = 0 success).
// A vector that points nowhere known returns AX = FF00h, and so does an LIO
// entry this machine does not draw (GVIEW, GPAINT2, GGET, GPUT, GROLL,
// GCOPY, the CEh entry). A vector at one of the program's own routines
// (an address dos_handler_address gave, such as the C5h hook) returns at
// once with AX = 0. Parameter words are little endian, coordinates signed
// and clipped to the screen, palette numbers taken modulo 16.
uint16_t soft_int(uint8_t number, uint8_t* block, uint16_t bx);

// The start state: framebuffer 0, default palette (0 000h, 1 00Fh, 2 0F0h,
// 3 0FFh, 4 F00h, 5 F0Fh, 6 FF0h, 7 FFFh, 8 777h, 9 00Ah, 10 0A0h, 11 0AAh,
// 12 A00h, 13 A0Ah, 14 AA0h, 15 AAAh), display on, colour mode 0, the ROM
// table present when machine.graphics is true.
void lio_reset_state();
