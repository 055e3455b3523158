// The directly addressed PC-98 memory: three byte arrays, the low 4 KiB (the
// interrupt table and the BIOS/DOS work areas), the 16 KiB of text VRAM and
// the read-only graphics BIOS ROM.
#include "platform/base/memory.h"

#include "platform/base/resets.h"

#include <cstring>

namespace {

const uint32_t kLowBase = 0x00000, kLowSize = 0x1000;
const uint32_t kVramBase = 0xA0000, kVramSize = 0x4000;
const uint32_t kRomBase = 0xF9900, kRomSize = LIO_ROM_SIZE;

uint8_t g_low[kLowSize];
uint8_t g_vram[kVramSize];
uint8_t g_rom[kRomSize];

uint32_t linear(uint16_t seg, uint16_t off) { return uint32_t(seg) * 16 + off; }

// The byte at a linear address, or nullptr outside the writable regions.
uint8_t* byte_at(uint32_t lin) {
  if (lin - kLowBase < kLowSize) return &g_low[lin - kLowBase];
  if (lin - kVramBase < kVramSize) return &g_vram[lin - kVramBase];
  return nullptr;
}

}  // namespace

uint8_t mem_read8(uint16_t seg, uint16_t off) {
  const uint32_t lin = linear(seg, off);
  if (lin - kRomBase < kRomSize) return g_rom[lin - kRomBase];
  const uint8_t* p = byte_at(lin);
  return p ? *p : 0;
}

void mem_write8(uint16_t seg, uint16_t off, uint8_t value) {
  uint8_t* p = byte_at(linear(seg, off));
  if (p) *p = value;
}

uint16_t mem_read16(uint16_t seg, uint16_t off) {
  // Byte by byte: a word may straddle the end of a region. The offset wraps
  // within the segment, as the 8086 addresses a word at offset FFFFh.
  return uint16_t(mem_read8(seg, off) | (mem_read8(seg, uint16_t(off + 1)) << 8));
}

void mem_write16(uint16_t seg, uint16_t off, uint16_t value) {
  mem_write8(seg, off, uint8_t(value & 0xFF));
  mem_write8(seg, uint16_t(off + 1), uint8_t(value >> 8));
}

uint8_t* mem_pointer(uint16_t seg, uint16_t off, size_t n) {
  uint32_t lin = linear(seg, off);
  if (lin - kLowBase < kLowSize && n <= kLowSize - (lin - kLowBase))
    return &g_low[lin - kLowBase];
  if (lin - kVramBase < kVramSize && n <= kVramSize - (lin - kVramBase))
    return &g_vram[lin - kVramBase];
  return nullptr;
}

void mem_load_rom(const uint8_t* bytes, size_t n) {
  if (n > kRomSize) n = kRomSize;
  std::memset(g_rom, 0, sizeof g_rom);
  if (n) std::memcpy(g_rom, bytes, n);
}

void memory_reset_state() {
  std::memset(g_low, 0, sizeof g_low);
  std::memset(g_vram, 0, sizeof g_vram);
  std::memset(g_rom, 0, sizeof g_rom);
}

RESET_REGISTER(memory_reset_state, RESET_STAGE_BASE);
