#include "platform/dos/archivedisk.h"

#include <gtest/gtest.h>

#include "platform/bios/critical.h"
#include "platform/disk/testutil_archive.h"
#include "platform/dos/dos.h"
#include "platform/dos/floppy.h"
#include "tests/support/testutil.h"

namespace {

std::vector<int> g_crit;
uint8_t record_crit(uint16_t, uint16_t di) {
  g_crit.push_back(di & 0xFF);
  return CRIT_FAIL;
}

std::string read_all(const char* path) {
  int h = -1;
  if (dos_open(path, DOS_OPEN_READ, &h) != 0) return "(no open)";
  std::string out;
  char buf[7];
  uint32_t done = 0;
  while (dos_read(h, buf, sizeof buf, &done) == 0 && done > 0) out.append(buf, done);
  dos_close(h);
  return out;
}

// A zip of two disk folders: the disk in the slot is served from memory as
// a folder disk is from the host: its names looked up ignoring case, its
// dates and read-only bit, its folders implied by the paths; every change
// meets the write protection; an open file keeps its bytes when the disk
// leaves the slot.
TEST(ArchiveDisk, ADiskFolderOfAnArchiveThroughTheDosServices) {
  Sandbox box;
  box.mkdir("c");
  box.mkdir("set");
  std::string big(70000, '\0');
  for (size_t i = 0; i < big.size(); i++) big[i] = char(i * 13 + i / 256);
  ASSERT_TRUE(test_write_archive(box.path("set/two.zip"), "zip",
                                 {{"disk1/KMADSKNO.TXT", "#    1\r\n"},
                                  {"disk1/KOLMA.LST", "the list\r\n"},
                                  {"disk1/DATA/BIG.KMA", big},
                                  {"disk2/", ""},
                                  {"disk2/kmadskno.txt", "#    2\r\n"}}));
  ASSERT_EQ(box.start("[drive.C]\ndir = 'c'\n[drive.E]\nfloppy = 'set'\n"), 0);
  dos_set_vector(0x24, dos_handler_address(record_crit));
  g_crit.clear();
  ASSERT_EQ(floppy_disk_count('E'), 2);
  EXPECT_STREQ(floppy_disk_name('E', 0), "two.zip/disk1");
  ASSERT_EQ(floppy_wanted('E', 0), 0);   // the disk with the list
  EXPECT_STREQ(floppy_inserted('E'), "two.zip/disk1");
  EXPECT_TRUE(archivedisk_mounted('E'));

  EXPECT_EQ(read_all("E:\\kolma.lst"), "the list\r\n");
  EXPECT_TRUE(read_all("E:\\data\\big.kma") == big);
  DosFileStatus st;
  ASSERT_EQ(dos_file_status("E:\\DATA", &st), 0);
  EXPECT_TRUE(st.is_dir);
  ASSERT_EQ(dos_file_status("E:\\DATA\\BIG.KMA", &st), 0);
  EXPECT_EQ(st.size, big.size());
  uint8_t attr = 0;
  ASSERT_EQ(dos_get_attr("E:\\KOLMA.LST", &attr), 0);
  EXPECT_EQ(attr, 0x20);
  int h = -1;
  EXPECT_EQ(dos_open("E:\\DATA\\NONE.KMA", DOS_OPEN_READ, &h), DOSERR_FILE_NOT_FOUND);
  EXPECT_EQ(dos_open("E:\\NOWHERE\\X", DOS_OPEN_READ, &h), DOSERR_PATH_NOT_FOUND);
  uint64_t free_bytes = 1;
  EXPECT_EQ(dos_free_space(5, &free_bytes), 0);
  EXPECT_EQ(free_bytes, 0u);
  EXPECT_TRUE(floppy_write_protected('E'));

  // Every change: the write-protect critical error.
  EXPECT_EQ(dos_create("E:\\NEW.TXT", 0, &h), DOSERR_FAIL_ON_INT24);
  EXPECT_EQ(dos_delete("E:\\KOLMA.LST"), DOSERR_FAIL_ON_INT24);
  EXPECT_EQ(dos_mkdir("E:\\SUB"), DOSERR_FAIL_ON_INT24);
  EXPECT_EQ(g_crit, (std::vector<int>{CRIT_WRITE_PROTECT, CRIT_WRITE_PROTECT, CRIT_WRITE_PROTECT}));

  // An open file keeps its bytes; the next disk is read from the archive.
  ASSERT_EQ(dos_open("E:\\DATA\\BIG.KMA", DOS_OPEN_READ, &h), 0);
  uint16_t date = 0, time = 0;
  ASSERT_EQ(dos_get_ftime(h, &date, &time), 0);
  EXPECT_NE(date, 0);
  ASSERT_EQ(floppy_wanted('E', 2), 0);
  EXPECT_STREQ(floppy_inserted('E'), "two.zip/disk2");
  std::string got(big.size(), '\0');
  uint32_t done = 0;
  ASSERT_EQ(dos_read(h, got.data(), uint32_t(got.size()), &done), 0);
  EXPECT_EQ(done, big.size());
  EXPECT_TRUE(got == big);
  dos_close(h);
  EXPECT_EQ(read_all("E:\\KMADSKNO.TXT"), "#    2\r\n");
  EXPECT_EQ(dos_file_status("E:\\KOLMA.LST", &st), DOSERR_FILE_NOT_FOUND);
  floppy_eject('E');
  EXPECT_FALSE(archivedisk_mounted('E'));
}

// Two archives whose disk folders name the same number: two disks of that
// number, which the auto changer leaves to the user (never one taken for a
// copy of the other by trees it cannot see).
TEST(ArchiveDisk, DisksOfOneNumberInTwoArchivesAreTheUsersChoice) {
  Sandbox box;
  box.mkdir("set");
  for (const char* zip : {"set/a.zip", "set/b.zip"})
    ASSERT_TRUE(test_write_archive(box.path(zip), "zip", {{"disk1/KMADSKNO.TXT", "#    1\r\n"}}));
  box.mkdir("c");
  ASSERT_EQ(box.start("[drive.C]\ndir = 'c'\n[drive.E]\nfloppy = 'set'\n"), 0);
  ASSERT_EQ(floppy_disk_count('E'), 2);
  EXPECT_EQ(floppy_wanted('E', 1), -1);
  EXPECT_EQ(floppy_inserted('E'), nullptr);
  ASSERT_EQ(floppy_insert('E', "b.zip/disk1"), 0);
  EXPECT_TRUE(archivedisk_mounted('E'));
}

}  // namespace
