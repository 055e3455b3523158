/*
 * Checks the FAT writer by its image bytes and through the disk reader. One test compares the
 * image before and after refused calls, one runs the root out of slots and makes a sub-directory
 * grow, and one uses double-byte names. The last two mount the image with the geometry the writer
 * reports, so both sides have to agree.
 */
#include "platform/disk/fatwrite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/disk/testutil_disk.h"

namespace {

const uint16_t kDate = fatw_date(1996, 3, 15), kTime = fatw_time(23, 15, 2);

TEST(FatWriter, RefusalsLeaveTheDiskAsItWas) {
  FatWriter w;
  disk_make_sample(&w, FAT_LAYOUT_2HD);
  std::vector<uint8_t> before = w.image;
  // 1,300,000 bytes need 1270 clusters of 1024 bytes; the layout has 1221 in total, so this can't
  // fit whatever the sample holds.
  std::vector<uint8_t> huge(1300000);
  struct {
    const char* path;
    uint32_t size;
    int code;
  } cases[] = {
      {"README.TXT", 1, FATW_EXISTS},
      {"readme.txt", 1, FATW_EXISTS},
      {"NOPE\\X.TXT", 1, FATW_NO_PARENT},
      {"README.TXT\\X.TXT", 1, FATW_NO_PARENT},
      {"A.B.C", 1, FATW_BAD_NAME},
      {"", 1, FATW_BAD_NAME},
      {"DATA\\..", 1, FATW_BAD_NAME},
      {"HUGE.BIN", uint32_t(huge.size()), FATW_DISK_FULL},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(fatw_add_file(&w, k.path, huge.data(), k.size, kDate, kTime, 0), k.code) << k.path;
    EXPECT_TRUE(w.image == before) << k.path;
  }
  EXPECT_EQ(fatw_mkdir(&w, "DATA", kDate, kTime), FATW_EXISTS);
  FatWriter bad;
  EXPECT_EQ(fatw_format(&bad, {512, 1, 1, 2, 0, 224, 2881, 0xF0, 18, 2}), FATW_BAD_LAYOUT);   // not whole tracks
  EXPECT_EQ(fatw_format(&bad, {512, 1, 1, 2, 0, 224, 40960, 0xF0, 32, 2}), FATW_BAD_LAYOUT);  // 20 MB
  EXPECT_EQ(fatw_format(&bad, {512, 1, 1, 2, 1, 224, 2880, 0xF0, 18, 2}), FATW_BAD_LAYOUT);   // FAT too small
}

TEST(FatWriter, TheRootFillsAndSubDirectoriesGrow) {
  FatWriter w;
  ASSERT_EQ(fatw_format(&w, FAT_LAYOUT_2HD), FATW_OK);
  // Empty files take no cluster, so it is the root's 192 slots that run out and not the data area.
  for (int i = 0; i < 192; i++) {
    ASSERT_EQ(fatw_add_file(&w, ("F" + std::to_string(i)).c_str(), nullptr, 0, kDate, kTime, 0), FATW_OK) << i;
  }
  EXPECT_EQ(fatw_add_file(&w, "ONEMORE", nullptr, 0, kDate, kTime, 0), FATW_DIR_FULL);
  ASSERT_EQ(fatw_format(&w, FAT_LAYOUT_1440), FATW_OK);
  ASSERT_EQ(fatw_mkdir(&w, "DIR", kDate, kTime), FATW_OK);
  for (int i = 0; i < 40; i++) {   // 16 entries to a 512-byte cluster: three clusters
    std::string text = "file " + std::to_string(i);
    std::string path = "DIR\\F" + std::to_string(i) + ".TXT";
    ASSERT_EQ(fatw_add_file(&w, path.c_str(), text.data(), uint32_t(text.size()), kDate, kTime, 0), FATW_OK);
  }
  ASSERT_EQ(fatw_mkdir(&w, "DIR\\LAST", kDate, kTime), FATW_OK);
  FatVolume v;
  ASSERT_EQ(disk_mount_flat(w.image, fatw_geometry(&w), &v), FAT_OK);
  std::vector<std::string> names = disk_names(&v, "DIR");
  // Two dot entries, 40 files and LAST; F39 is therefore at index 2 + 39 = 41.
  ASSERT_EQ(names.size(), 43u);
  EXPECT_EQ(names[41], "F39.TXT");
  EXPECT_EQ(names[42], "LAST/");
  EXPECT_EQ(disk_read_file(&v, "DIR\\F39.TXT"), "file 39");
  EXPECT_EQ(disk_names(&v, "DIR\\LAST"), (std::vector<std::string>{"./", "../"}));
}

TEST(FatWriter, ShiftJisNamesAndTheFirstByteE5h) {
  // The second byte of the first character in soft, and of hyo, is 5Ch, the same value as the path
  // separator. It has to stay part of the name and not split the path.
  const std::string soft = "\x83\x5C\x83\x74\x83\x67", hyo = "\x95\x5C", e5 = "\xE5\x40";
  FatWriter w;
  ASSERT_EQ(fatw_format(&w, FAT_LAYOUT_2HD), FATW_OK);
  ASSERT_EQ(fatw_mkdir(&w, soft.c_str(), kDate, kTime), FATW_OK);
  ASSERT_EQ(fatw_add_file(&w, (soft + "\\" + hyo + ".TXT").c_str(), "x", 1, kDate, kTime, 0), FATW_OK);
  ASSERT_EQ(fatw_add_file(&w, (e5 + ".txt").c_str(), "y", 1, kDate, kTime, 0), FATW_OK);
  EXPECT_EQ(fatw_add_file(&w, (e5 + ".TXT").c_str(), "y", 1, kDate, kTime, 0), FATW_EXISTS);
  // The directory took the first root slot and the file inside it none, so the E5h name is in the
  // second, at byte 32.
  const uint8_t* root = &w.image[w.root_start * 1024u];
  EXPECT_EQ(memcmp(root, (soft + "     ").data(), 11), 0);
  EXPECT_EQ(memcmp(root + 32, "\x05\x40      TXT", 11), 0);   // E5h is stored as 05h
  FatVolume v;
  ASSERT_EQ(disk_mount_flat(w.image, fatw_geometry(&w), &v), FAT_OK);
  EXPECT_EQ(disk_read_file(&v, soft + "\\" + hyo + ".txt"), "x");
  EXPECT_EQ(disk_read_file(&v, e5 + ".TXT"), "y");
}

}  // namespace
