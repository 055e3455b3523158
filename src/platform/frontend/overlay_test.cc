#include "platform/frontend/overlay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/disk/fatwrite.h"
#include "platform/disk/imagewrite.h"
#include "platform/disk/testutil_archive.h"
#include "platform/dos/floppy.h"
#include "tests/support/testutil.h"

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

TEST(DiskOverlay, ALongLineGoesOnBelowAndTheRangeSaysWhichDisksAreShown) {
  const std::string line =
      " 4   fd4.fdi    no disk: the image holds 1,261,824 bytes, which is no size of a 2HD, "
      "2DD or 1.44 MB disk";
  const std::vector<std::string> rows = overlay_wrap(line, 76);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], " 4   fd4.fdi    no disk: the image holds 1,261,824 bytes, which is no size");
  EXPECT_EQ(rows[1], "     of a 2HD, 2DD or 1.44 MB disk");
  // Nothing is lost, whatever the width: a word longer than a row is split.
  for (int width : {8, 20, 40, 76}) {
    std::string joined;
    for (const std::string& r : overlay_wrap(line + " " + std::string(90, 'x'), width)) {
      EXPECT_LE(r.size(), size_t(width));
      joined += r;
    }
    std::string words;
    for (char c : line + " " + std::string(90, 'x'))
      if (c != ' ') words += c;
    joined.erase(std::remove(joined.begin(), joined.end(), ' '), joined.end());
    EXPECT_EQ(joined, words) << width;
  }
  EXPECT_EQ(overlay_wrap(" 1   disk1  folder", 76), std::vector<std::string>{" 1   disk1  folder"});

  DiskOverlay o;
  overlay_open(&o, 200, 20, 12);
  EXPECT_EQ(overlay_range(o), "10\u201321 of 200");
  overlay_open(&o, 12, 0, 12);
  EXPECT_EQ(overlay_range(o), "");
}

}  // namespace

namespace {

std::string image_with_id(const char* id, bool d88) {
  FatWriter w;
  EXPECT_EQ(fatw_format(&w, FAT_LAYOUT_2HD), FATW_OK);
  EXPECT_EQ(fatw_add_file(&w, "KMADSKNO.TXT", id, uint32_t(strlen(id)), 0, 0, 0x20), FATW_OK);
  std::vector<uint8_t> out = w.image;
  if (d88) {
    EXPECT_EQ(image_write_d88(w.image.data(), w.image.size(), fatw_geometry(&w), {}, &out), 0);
  }
  return std::string(out.begin(), out.end());
}

// Two images of disk 2 whose trees agree: the same bytes, or one byte of a
// file apart.
TEST(DiskOverlay, CopiesOfOneDiskSaySo) {
  for (const char* second : {"data", "dato"}) {
    SCOPED_TRACE(second);
    Sandbox box;
    for (const char* file : {"set/disk2.d88", "set/disk3.hdm"}) {
      FatWriter w;
      EXPECT_EQ(fatw_format(&w, FAT_LAYOUT_2HD), FATW_OK);
      EXPECT_EQ(fatw_add_file(&w, "KMADSKNO.TXT", "K2\r\n", 4, 0, 0, 0x20), FATW_OK);
      const char* data = file[8] == '3' ? second : "data";
      EXPECT_EQ(fatw_add_file(&w, "DATA.BIN", data, 4, 0, 0, 0x20), FATW_OK);
      std::vector<uint8_t> out = w.image;
      if (file[10] == 'd') {
        EXPECT_EQ(image_write_d88(w.image.data(), w.image.size(), fatw_geometry(&w), {}, &out), 0);
      }
      box.write(file, std::string(out.begin(), out.end()));
    }
    ASSERT_EQ(box.start("[drive.E]\nfloppy = 'set'\n[machine]\ncurrent = 'E:\\'\n"), 0);
    OverlayText t;
    overlay_text('E', -1, &t);
    // A D88 and a raw image of the same sectors are the same disk.
    const bool same = std::string(second) == "data";
    ASSERT_EQ(t.lines.size(), 2u);
    EXPECT_EQ(t.lines[0].substr(t.lines[0].find("disk 2")), same ? "disk 2" : "disk 2, 2 copies");
    EXPECT_EQ(t.lines[1].substr(t.lines[1].find("disk 2")),
              same ? "disk 2, same as disk2.d88" : "disk 2, 2 copies");
    EXPECT_TRUE(t.notes.empty());
    EXPECT_EQ(floppy_wanted('E', 2), 0);   // the first of them
    EXPECT_STREQ(floppy_inserted('E'), "disk2.d88");
  }
}

TEST(DiskOverlay, ShowsEachDisksKindAndNumber) {
  Sandbox box;
  box.write("set/disk1/KMADSKNO.TXT", "K1\r\n");
  box.write("set/disk1/KOLMA.LST", "");
  box.write("set/disk2.d88", image_with_id("K2\r\n", true));
  box.write("set/disk3.hdm", image_with_id("K2 \r\n", false));   // says 2 as well, of another set
  box.write("set/fd4.fdi", "short");
  box.mkdir("set/空");                                          // a folder without an ID file
  ASSERT_EQ(box.start("[drive.E]\nfloppy = 'set'\n[machine]\ncurrent = 'E:\\'\n"), 0);
  ASSERT_EQ(floppy_insert('E', "disk2.d88"), 0);
  OverlayText t;
  overlay_text('E', 1, &t);
  EXPECT_EQ(t.title, " Drive E: 4 disks, 1 no disk ");
  std::vector<std::string> want = {
      " 1   disk1      folder                     disk 1 list",
      " 2 * disk2.d88  D88 1232 KB (77x2x8x1024)  disk 2 !",
      " 3   disk3.hdm  raw 1232 KB (77x2x8x1024)  disk 2 !",
      " 4   fd4.fdi    no disk: shorter than an FDI header",
      " 5   空         folder                     no ID file",
  };
  EXPECT_EQ(t.lines, want);
  EXPECT_EQ(t.notes, std::vector<std::string>{
                         " ! disk 2 on 2 disks: the auto changer leaves the slot alone for it"});
  // Which is what the changer does.
  EXPECT_EQ(floppy_wanted('E', 2), -1);
  EXPECT_EQ(floppy_wanted('E', 1), 0);
}

// Each disk's container: which disk of a file of several, the archive a
// disk lies in, a folder of disks; and what the listing passed over.
TEST(DiskOverlay, NamesEachDisksContainer) {
  Sandbox box;
  box.write("set/set.d88", image_with_id("#    1\r\n", true) + image_with_id("#    2\r\n", true) +
                               image_with_id("#    3\r\n", true));
  ASSERT_TRUE(test_write_archive(box.path("set/fd.zip"), "zip",
                                 {{"fd4.d88", image_with_id("#    4\r\n", true)},
                                  {"disk5/KMADSKNO.TXT", "#    5\r\n"},
                                  {"disk5/DATA/X.KMA", "x"}}));
  box.write("set/myset/fd6.hdm", image_with_id("#    6\r\n", false));
  box.write("set/notes.txt", "which disk is which\n");
  box.write("set/photo.jpg", "not a disk");
  ASSERT_EQ(box.start("[drive.E]\nfloppy = 'set'\n[machine]\ncurrent = 'E:\\'\n"), 0);
  OverlayText t;
  overlay_text('E', -1, &t);
  EXPECT_EQ(t.title, " Drive E: 6 disks ");
  std::vector<std::string> want = {
      " 1   fd.zip/disk5    folder in fd.zip           disk 5",
      " 2   fd.zip/fd4.d88  D88 1232 KB in fd.zip      disk 4",
      " 3   myset/fd6.hdm   raw 1232 KB (77x2x8x1024)  disk 6",
      " 4   set.d88#1       D88 1232 KB, disk 1 of 3 in set.d88  disk 1",
      " 5   set.d88#2       D88 1232 KB, disk 2 of 3 in set.d88  disk 2",
      " 6   set.d88#3       D88 1232 KB, disk 3 of 3 in set.d88  disk 3",
  };
  EXPECT_EQ(t.lines, want);
  EXPECT_EQ(t.notes, std::vector<std::string>{" 2 other files are no disks"});
  // The auto changer takes each of them by its number.
  for (int n = 1; n <= 6; n++) EXPECT_EQ(floppy_wanted('E', n), 0) << n;
  EXPECT_STREQ(floppy_inserted('E'), "myset/fd6.hdm");
  EXPECT_EQ(floppy_wanted('E', 5), 0);
  EXPECT_STREQ(floppy_inserted('E'), "fd.zip/disk5");
}

}  // namespace
