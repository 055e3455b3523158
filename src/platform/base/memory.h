// The PC-98 memory that VELKO addresses directly: the interrupt table and the
// BIOS/DOS work areas (linear 00000h-00FFFh, which holds 0060:xxxx) and text
// VRAM (linear A0000h-A3FFFh: A000:0000 the character words, A200:0000 the
// attribute words, 2000h bytes each) and the graphics BIOS ROM (linear
// F9900h-F9CFFh: F990:0000, its entry table at F990:0006). A segment:offset
// pair is linear seg * 16 + off. Addresses outside these regions read as 0
// and ignore writes; the ROM reads as loaded and ignores writes too.
#pragma once
#include <cstddef>
#include <cstdint>

// Well-known addresses.
enum : uint16_t {
  SEG_DOS_WORK = 0x0060,
  OFF_CURSOR_ROW = 0x0110,      // console driver: cursor row
  OFF_FKEY_LINE = 0x0111,       // non-zero while the function-key line is shown
  OFF_SCROLL_LAST = 0x0112,     // last row of the scrolling area
  OFF_CURSOR_COL = 0x011C,      // console driver: cursor column
  OFF_CURSOR_ATTR = 0x011D,     // console driver: current attribute
  SEG_TVRAM_CHARS = 0xA000,
  SEG_TVRAM_ATTRS = 0xA200,
  SEG_LIO_ROM = 0xF990,
  OFF_LIO_TABLE = 0x0006,       // the graphics BIOS entry table (17 entries of 4 bytes)
};
enum { LIO_ROM_SIZE = 0x400 };   // bytes of the ROM region at F990:0000

uint8_t mem_read8(uint16_t seg, uint16_t off);
void mem_write8(uint16_t seg, uint16_t off, uint8_t value);
uint16_t mem_read16(uint16_t seg, uint16_t off);     // little endian
void mem_write16(uint16_t seg, uint16_t off, uint16_t value);
// Direct access to n bytes at seg:off when they lie inside one writable
// region, else nullptr (never into the ROM).
uint8_t* mem_pointer(uint16_t seg, uint16_t off, size_t n);
// The ROM at F990:0000 holds these n bytes (at most LIO_ROM_SIZE) and zeros
// after them; n = 0 makes the ROM read as zeros (no graphics BIOS).
void mem_load_rom(const uint8_t* bytes, size_t n);
// All memory zero, the interrupt table empty, the ROM zeros.
void memory_reset_state();
