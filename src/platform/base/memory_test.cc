#include "platform/base/memory.h"

#include <gtest/gtest.h>

namespace {

class Memory : public ::testing::Test {
 protected:
  void SetUp() override { memory_reset_state(); }
};

TEST_F(Memory, SegmentOffsetPairsThatMeetAreTheSameByte) {
  // 0060:0111 is linear 00711h, as is 0000:0711 and 0071:0001.
  mem_write8(SEG_DOS_WORK, OFF_FKEY_LINE, 0x5A);
  EXPECT_EQ(mem_read8(0x0000, 0x0711), 0x5A);
  EXPECT_EQ(mem_read8(0x0071, 0x0001), 0x5A);
  // The attribute plane A200:0000 is the character region's linear A2000h.
  mem_write8(SEG_TVRAM_ATTRS, 0, 0xE1);
  EXPECT_EQ(mem_read8(SEG_TVRAM_CHARS, 0x2000), 0xE1);
}

TEST_F(Memory, WordsAreLittleEndian) {
  mem_write16(0, 0x90, 0x1234);
  EXPECT_EQ(mem_read8(0, 0x90), 0x34);
  EXPECT_EQ(mem_read8(0, 0x91), 0x12);
  EXPECT_EQ(mem_read16(0, 0x90), 0x1234);
  mem_write16(SEG_TVRAM_CHARS, 0x0F9E, 0x2421);   // the last cell of 80x25
  EXPECT_EQ(mem_read16(SEG_TVRAM_CHARS, 0x0F9E), 0x2421);
}

TEST_F(Memory, OutsideTheRegionsReadsZeroAndIgnoresWrites) {
  const struct { uint16_t seg, off; } outside[] = {
      {0x0100, 0x0000},   // linear 01000h: just past the low area
      {0x9FFF, 0x000F},   // linear 9FFFFh: just before text VRAM
      {0xA400, 0x0000},   // linear A4000h: just past it
      {0xFFFF, 0xFFFF},
  };
  for (const auto& a : outside) {
    mem_write8(a.seg, a.off, 0x77);
    EXPECT_EQ(mem_read8(a.seg, a.off), 0) << std::hex << a.seg << ":" << a.off;
  }
  // A word across the end of a region keeps only the byte inside it.
  mem_write16(0x0000, 0x0FFF, 0xBBAA);
  EXPECT_EQ(mem_read8(0x0000, 0x0FFF), 0xAA);
  EXPECT_EQ(mem_read16(0x0000, 0x0FFF), 0x00AA);
}

TEST_F(Memory, PointerOnlyWithinOneRegion) {
  uint8_t* p = mem_pointer(SEG_TVRAM_CHARS, 0, 0x4000);
  ASSERT_NE(p, nullptr);
  p[0x2001] = 0x42;
  EXPECT_EQ(mem_read8(SEG_TVRAM_ATTRS, 1), 0x42);
  EXPECT_NE(mem_pointer(0, 0xFF0, 16), nullptr);
  EXPECT_EQ(mem_pointer(0, 0xFF0, 17), nullptr);
  EXPECT_EQ(mem_pointer(SEG_TVRAM_CHARS, 1, 0x4000), nullptr);
  EXPECT_EQ(mem_pointer(0x5000, 0, 1), nullptr);
}

TEST_F(Memory, ResetClearsBothRegions) {
  mem_write8(0, 0x54C, 1);
  mem_write8(SEG_TVRAM_ATTRS, 0x10, 1);
  memory_reset_state();
  EXPECT_EQ(mem_read8(0, 0x54C), 0);
  EXPECT_EQ(mem_read8(SEG_TVRAM_ATTRS, 0x10), 0);
}

}  // namespace
