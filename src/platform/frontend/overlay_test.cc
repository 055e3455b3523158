#include "platform/frontend/overlay.h"

#include <gtest/gtest.h>

namespace {

enum : uint8_t { DOWN = 0x0A, UP = 0x0B, RET = 0x0D, ESC = 0x1B };

TEST(DiskOverlay, OpensOnTheDiskInTheSlot) {
  DiskOverlay o;
  overlay_open(&o, 20, 15, 5);
  EXPECT_EQ(o.cursor, 15);
  EXPECT_EQ(o.top, 11);   // scrolled just enough to show it
  overlay_open(&o, 3, -1, 5);
  EXPECT_EQ(o.cursor, 0);
  EXPECT_EQ(o.top, 0);
  overlay_open(&o, 3, 7, 0);   // a slot outside the set counts as empty
  EXPECT_EQ(o.slot, -1);
  EXPECT_EQ(o.rows, 1);
}

TEST(DiskOverlay, Keys) {
  struct Case {
    int count, slot;
    std::vector<uint8_t> keys;   // all but the last give OVERLAY_STAY
    int result, index;
  } cases[] = {
      {3, -1, {'2'}, OVERLAY_INSERT, 1},
      {3, 0, {'3'}, OVERLAY_INSERT, 2},
      {3, 0, {'4', '9', 'x', ESC}, OVERLAY_CLOSE, -1},   // beyond the set: nothing
      {3, 1, {'0'}, OVERLAY_EJECT, -1},
      {0, -1, {'0'}, OVERLAY_EJECT, -1},
      {0, -1, {RET, '1', ESC}, OVERLAY_CLOSE, -1},       // an empty set inserts nothing
      {3, 1, {RET}, OVERLAY_INSERT, 1},                  // RET on the disk in the slot
      {3, -1, {DOWN, DOWN, DOWN, DOWN, RET}, OVERLAY_INSERT, 2},   // stops at the last
      {3, 2, {UP, UP, UP, UP, RET}, OVERLAY_INSERT, 0},            // and at the first
      {12, -1, {UP, UP, UP, UP, '1'}, OVERLAY_INSERT, 0},
  };
  for (const Case& c : cases) {
    DiskOverlay o;
    overlay_open(&o, c.count, c.slot, 4);
    int index = -1;
    for (size_t i = 0; i + 1 < c.keys.size(); i++)
      ASSERT_EQ(overlay_key(&o, c.keys[i], &index), OVERLAY_STAY) << "key " << i;
    EXPECT_EQ(overlay_key(&o, c.keys.back(), &index), c.result);
    EXPECT_EQ(index, c.index);
  }
}

TEST(DiskOverlay, ArrowsScrollALongList) {
  DiskOverlay o;
  overlay_open(&o, 12, -1, 4);
  int index = -1;
  for (int i = 0; i < 10; i++) overlay_key(&o, DOWN, &index);
  EXPECT_EQ(o.cursor, 10);
  EXPECT_EQ(o.top, 7);    // lines 7-10 shown
  for (int i = 0; i < 5; i++) overlay_key(&o, UP, &index);
  EXPECT_EQ(o.cursor, 5);
  EXPECT_EQ(o.top, 5);
  EXPECT_EQ(overlay_key(&o, RET, &index), OVERLAY_INSERT);
  EXPECT_EQ(index, 5);    // the eleventh disk and beyond have no digit: RET reaches them
}

}  // namespace
