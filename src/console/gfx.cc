// The graphics layer over the PC-98 graphics BIOS. The BIOS entries lie in
// ROM; gfx_start points the interrupt vectors at them for the run and
// gfx_stop puts the vectors found at start back.
#include "console/gfx.h"

#include <cstring>

#include "platform/base/memory.h"
#include "platform/base/resets.h"
#include "platform/bios/critical.h"
#include "platform/bios/lio.h"
#include "platform/dos/dos.h"

const uint16_t gfx_default_palette[16] = {
    0x000, 0x00F, 0x0F0, 0x0FF, 0xF00, 0xF0F, 0xFF0, 0xFFF,
    0x777, 0x00A, 0x0A0, 0x0AA, 0xA00, 0xA0A, 0xAA0, 0xAAA,
};

uint16_t palette_mode = GFX_PALETTE_8;
uint8_t lio_palette = 0;

namespace {

// Interrupts of the graphics BIOS.
enum : uint8_t {
  INT_GINIT = 0xA0,
  INT_GSCREEN = 0xA1,
  INT_GCOLOR1 = 0xA3,
  INT_GCOLOR2 = 0xA4,
  INT_GCLS = 0xA5,
  INT_GLINE = 0xA7,
  INT_GCIRCLE = 0xA8,
  INT_GPAINT1 = 0xA9,
  INT_HOOK_C5 = 0xC5,
  INT_LAST_ENTRY = 0xCE,
};

// Ports.
enum : uint16_t {
  PORT_GDC_STATUS = 0xA0,
  PORT_COLOUR_MODE = 0x6A,
  PORT_PALETTE_NUMBER = 0xA8,
  PORT_PALETTE_GREEN = 0xAA,
  PORT_PALETTE_RED = 0xAC,
  PORT_PALETTE_BLUE = 0xAE,
};
const uint8_t kGdcBusy = 0x02;
// A controller that never gets ready is not waited for forever.
const long kGdcMaxPolls = 1000000;

// The BIOS entry table in ROM: 17 entries of 4 bytes, the first word of
// each an offset in the ROM segment.
const uint16_t kRomSegment = 0xF990;
const uint16_t kRomTable = 0x0006;
const int kRomEntries = 17;

// BIOS work-area bytes that tell whether the BIOS handles the palette.
const uint16_t kBiosFlagsLow = 0x054C;    // bit 0
const uint16_t kBiosFlagsHigh = 0x054D;   // bit 6

const uint16_t kWorkParagraphs = 0x340;
const size_t kWorkBytes = size_t(kWorkParagraphs) * 16;
const size_t kBlockBytes = 0x20;   // the largest parameter block, cleared before each call

// The saved vectors: A0h-AFh, then C5h, then CEh.
const int kSavedVectors = 18;
uint8_t saved_number(int i) {
  if (i < 16) return uint8_t(0xA0 + i);
  return i == 16 ? INT_HOOK_C5 : INT_LAST_ENTRY;
}

uint8_t* work = nullptr;      // the work area; null while the layer is not started
uint16_t status = 0;          // 0, or the AX of the last call whose AH was not 0
FarPtr saved_vectors[kSavedVectors];

// The C5h hook of the graphics BIOS: returns at once.
uint8_t return_at_once(uint16_t, uint16_t) { return 0; }

void put8(size_t off, uint8_t v) { work[off] = v; }
void put16(size_t off, uint16_t v) {
  work[off] = uint8_t(v & 0xFF);
  work[off + 1] = uint8_t(v >> 8);
}
void clear_block() { std::memset(work, 0, kBlockBytes); }

// One BIOS call with the block at offset 0 of the work area.
void lio_call(uint8_t number, uint16_t bx = 0) {
  if (!work) return;
  const uint16_t ax = soft_int(number, work, bx);
  if ((ax >> 8) != 0) status = ax;
}

void save_vectors() {
  for (int i = 0; i < kSavedVectors; ++i) saved_vectors[i] = dos_get_vector(saved_number(i));
}

void restore_vectors() {
  for (int i = 0; i < kSavedVectors; ++i) dos_set_vector(saved_number(i), saved_vectors[i]);
}

void install_bios() {
  for (int entry = 0; entry < kRomEntries; ++entry) {
    FarPtr address;
    address.seg = kRomSegment;
    address.off = mem_read16(kRomSegment, uint16_t(kRomTable + entry * 4));
    dos_set_vector(entry < 16 ? uint8_t(0xA0 + entry) : uint8_t(INT_LAST_ENTRY), address);
  }
  dos_set_vector(INT_HOOK_C5, dos_handler_address(return_at_once));
}

void release_work() {
  if (work) dos_free(work);
  work = nullptr;
}

// One palette entry straight to the ports.
void write_palette_ports(uint16_t n, uint16_t v) {
  gfx_wait_gdc();
  port_out(PORT_PALETTE_NUMBER, uint8_t(n));
  gfx_wait_gdc();
  port_out(PORT_PALETTE_GREEN, uint8_t((v >> 8) & 0x0F));
  gfx_wait_gdc();
  port_out(PORT_PALETTE_RED, uint8_t((v >> 4) & 0x0F));
  gfx_wait_gdc();
  port_out(PORT_PALETTE_BLUE, uint8_t(v & 0x0F));
}

}  // namespace

int gfx_start(uint16_t mode) {
  if (work) return GFX_OK;   // started once per run
  palette_mode = mode;
  lio_palette = ((mem_read8(0, kBiosFlagsHigh) & 0x40) && (mem_read8(0, kBiosFlagsLow) & 0x01)) ? 1 : 0;

  void* block = nullptr;
  if (dos_alloc(kWorkParagraphs, &block) != 0 || !block) return GFX_NO_MEMORY;
  work = static_cast<uint8_t*>(block);
  std::memset(work, 0, kWorkBytes);

  status = 0;
  save_vectors();
  install_bios();

  lio_call(INT_GINIT);
  clear_block();
  put8(0, 3);   // 640 x 400 in colour
  put8(1, 0);
  put8(2, 0);
  put8(3, 1);
  lio_call(INT_GSCREEN);
  clear_block();
  put8(1, 0xFF);
  put8(2, 0);
  put8(3, 0xFF);
  put8(4, lio_palette == 1 ? uint8_t(palette_mode) : 0);
  lio_call(INT_GCOLOR1);
  if (lio_palette == 0 && status == 0) {
    // The colour-mode register: 1 selects the 16-of-4096 palette. A layer
    // whose BIOS calls failed does not start, so the display keeps its mode.
    gfx_wait_gdc();
    port_out(PORT_COLOUR_MODE, palette_mode != 0 ? 1 : 0);
  }

  const uint16_t result = status;
  if (result != 0) {
    restore_vectors();
    release_work();
  }
  return result;
}

void gfx_stop() {
  if (!work) return;
  status = 0;
  lio_call(INT_GINIT);
  if (lio_palette == 0) {
    int18_graphics(0x41);
    const int entries = palette_mode != 0 ? 16 : 8;
    for (int n = 0; n < entries; ++n) write_palette_ports(uint16_t(n), gfx_default_palette[n]);
    int18_graphics(0x40);
  }
  restore_vectors();
  release_work();
}

void gfx_clear() {
  if (!work) return;
  int18_graphics(0x41);
  lio_call(INT_GCLS, 0);
  int18_graphics(0x40);
}

void gfx_set_palette(uint16_t n, uint16_t v) {
  if (!work) return;
  if (lio_palette == 0 && palette_mode != 0) {
    write_palette_ports(n, v);
    return;
  }
  clear_block();
  put8(0, uint8_t(n));
  if (palette_mode != 0)
    put16(1, uint16_t(v & 0x0FFF));
  else
    put8(1, uint8_t(v & 7));
  lio_call(INT_GCOLOR2);
}

void gfx_line(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint16_t palette, uint16_t kind) {
  if (!work) return;
  if (kind != GFX_BOX && kind != GFX_FILLED_BOX) kind = GFX_LINE;
  const bool filled = kind == GFX_FILLED_BOX;
  clear_block();
  put16(0, uint16_t(x1));
  put16(2, uint16_t(y1));
  put16(4, uint16_t(x2));
  put16(6, uint16_t(y2));
  put8(8, uint8_t(palette));
  put8(9, uint8_t(kind));
  put8(0x0A, filled ? 1 : 0);
  put8(0x0B, filled ? uint8_t(palette) : 0);
  lio_call(INT_GLINE);
}

void gfx_arc(int16_t cx, int16_t cy, int16_t rx, int16_t ry, uint16_t palette, uint16_t part,
             uint16_t fill) {
  if (!work) return;
  // Start and end points, counter-clockwise on screen (y grows downwards).
  int sx = 0, sy = 0, ex = 0, ey = 0;
  switch (part) {
    case GFX_UPPER_HALF: sx = cx + rx; sy = cy; ex = cx - rx; ey = cy; break;
    case GFX_LOWER_HALF: sx = cx - rx; sy = cy; ex = cx + rx; ey = cy; break;
    case GFX_UPPER_RIGHT: sx = cx + rx; sy = cy; ex = cx; ey = cy - ry; break;
    case GFX_LOWER_RIGHT: sx = cx; sy = cy + ry; ex = cx + rx; ey = cy; break;
    case GFX_LOWER_LEFT: sx = cx - rx; sy = cy; ex = cx; ey = cy + ry; break;
    case GFX_UPPER_LEFT: sx = cx; sy = cy - ry; ex = cx - rx; ey = cy; break;
    default: break;   // the whole ellipse, or a part that names none: no points
  }
  const bool whole = part == GFX_WHOLE || part > GFX_UPPER_LEFT;
  uint8_t flags = whole ? 0x00 : 0x05;
  if (fill != 0) flags |= 0x20;
  clear_block();
  put16(0, uint16_t(cx));
  put16(2, uint16_t(cy));
  put16(4, uint16_t(rx));
  put16(6, uint16_t(ry));
  put8(8, uint8_t(palette));
  put8(9, flags);
  put16(0x0A, uint16_t(sx));
  put16(0x0C, uint16_t(sy));
  put16(0x0E, uint16_t(ex));
  put16(0x10, uint16_t(ey));
  put8(0x12, 0xFF);
  put16(0x13, 0);
  put16(0x15, 0);
  lio_call(INT_GCIRCLE);
}

void gfx_paint(int16_t x, int16_t y, uint16_t fill, uint16_t border) {
  if (!work) return;
  clear_block();
  put16(0, uint16_t(x));
  put16(2, uint16_t(y));
  put8(4, uint8_t(fill));
  put8(5, uint8_t(border));
  // The fill's scratch space inside the work area: end, then start.
  put16(6, 0x33FF);
  put16(8, 0x1400);
  lio_call(INT_GPAINT1);
}

void gfx_rounded_box(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint16_t palette, int16_t r) {
  gfx_line(int16_t(x1 + r), y1, int16_t(x2 - r), y1, palette, GFX_LINE);
  gfx_line(int16_t(x1 + r), y2, int16_t(x2 - r), y2, palette, GFX_LINE);
  gfx_line(x1, int16_t(y1 + r), x1, int16_t(y2 - r), palette, GFX_LINE);
  gfx_line(x2, int16_t(y1 + r), x2, int16_t(y2 - r), palette, GFX_LINE);
  gfx_arc(int16_t(x1 + r), int16_t(y1 + r), r, r, palette, GFX_UPPER_LEFT, 0);
  gfx_arc(int16_t(x2 - r), int16_t(y1 + r), r, r, palette, GFX_UPPER_RIGHT, 0);
  gfx_arc(int16_t(x1 + r), int16_t(y2 - r), r, r, palette, GFX_LOWER_LEFT, 0);
  gfx_arc(int16_t(x2 - r), int16_t(y2 - r), r, r, palette, GFX_LOWER_RIGHT, 0);
}

void gfx_wait_gdc() {
  for (long i = 0; i < kGdcMaxPolls && (port_in(PORT_GDC_STATUS) & kGdcBusy); ++i) {
  }
}

bool gfx_started() { return work != nullptr; }

void gfx_reset_state() {
  // The platform's reset releases DOS memory itself; the block is only
  // forgotten here, never freed twice.
  work = nullptr;
  status = 0;
  palette_mode = GFX_PALETTE_8;
  lio_palette = 0;
  for (FarPtr& v : saved_vectors) v = FarPtr();
}

RESET_REGISTER(gfx_reset_state, RESET_STAGE_PROGRAM);
