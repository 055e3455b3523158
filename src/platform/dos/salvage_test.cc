// The machine's salvage reads and writes: a stored file read unit by unit
// past its damaged spots and unreadable sectors, and the salvage file placed
// below DIR/X by the containment routine with the listed date and
// attributes.
#include "platform/dos/salvage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/bios/critical.h"
#include "platform/disk/fatwrite.h"
#include "platform/disk/imagewrite.h"
#include "platform/disk/testutil_disk.h"
#include "platform/dos/dos.h"
#include "tests/support/testutil.h"

namespace fs = std::filesystem;

namespace {

// The critical errors raised (none may be: the salvage reads are the
// machine's own).
int g_crit = 0;
uint8_t record_crit(uint16_t, uint16_t) {
  g_crit++;
  return CRIT_FAIL;
}

std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = char('A' + i % 23);
  return s;
}

class Salvage : public ::testing::Test {
 protected:
  Sandbox box;
  void SetUp() override {
    box.mkdir("disks/d1/DATA");
    box.mkdir("c");
    box.write("disks/d1/DATA/F.KMA", pattern(5000));
    ASSERT_EQ(box.start("[drive.C]\ndir = \"c\"\n[drive.E]\nfloppy = \"disks\"\n"
                        "inserted = \"d1\"\n"
                        "damaged = ['DATA\\F.KMA@1024', 'DATA\\F.KMA@2047', 'DATA\\F.KMA@4999']\n"),
              0);
  }
  void TearDown() override { salvage_reset_state(); }
};

TEST_F(Salvage, ReadsEveryUnitThatHoldsNoDamagedSpot) {
  dos_set_vector(0x24, dos_handler_address(record_crit));
  g_crit = 0;
  SalvageData d;
  ASSERT_EQ(salvage_read_file("E:\\DATA\\F.KMA", &d), SALVAGE_READ_DAMAGED);
  EXPECT_EQ(g_crit, 0);
  ASSERT_EQ(d.bytes.size(), 5000u);
  // 1024 and 2047 lie in one unit; 4999 in the short last one.
  EXPECT_EQ(salvage_ranges_text(d.unreadable), "1024-2047, 4096-4999");
  std::string want = pattern(5000);
  for (size_t i = 1024; i < 2048; i++) want[i] = 0;
  for (size_t i = 4096; i < 5000; i++) want[i] = 0;
  EXPECT_TRUE(d.bytes == want);
  EXPECT_EQ(salvage_what(d), "bytes 1024-2047, 4096-4999 unreadable");

  box.write("disks/d1/GOOD", "good");
  EXPECT_EQ(salvage_read_file("E:\\GOOD", &d), SALVAGE_READ_WHOLE);
  EXPECT_EQ(d.bytes, "good");
  EXPECT_EQ(salvage_read_file("E:\\NONE", &d), SALVAGE_READ_NO_FILE);
}

// On an image disk the unit is the disk's sector: exactly the one that the
// container marks unreadable is zeros.
TEST(SalvageImage, AnUnreadableSectorIsItsOwnRange) {
  FatWriter w;
  disk_make_sample(&w, FAT_LAYOUT_2HD);
  FatVolume clean;
  ASSERT_EQ(disk_mount_flat(w.image, fatw_geometry(&w), &clean), FAT_OK);
  const std::string big = disk_read_file(&clean, "DATA\\BIG.BIN");
  FatEntry e;
  ASSERT_EQ(fat_lookup(&clean, "DATA\\BIG.BIN", 12, &e), FAT_OK);
  const ImageGeometry g = fatw_geometry(&w);
  std::vector<int> status(g.cylinders * g.heads * g.sectors, 0);
  // The writer's chains are contiguous: the file's third sector.
  status[clean.data_start + (e.cluster - 2) * clean.sectors_per_cluster + 2] = 0xB0;
  std::vector<uint8_t> d88;
  ASSERT_EQ(image_write_d88(w.image.data(), w.image.size(), g, D88Options{"", &status, false}, &d88), 0);
  Sandbox box;
  box.write("set/disk1.d88", std::string(d88.begin(), d88.end()));
  box.mkdir("c");
  ASSERT_EQ(box.start("[drive.C]\ndir = 'c'\n[drive.E]\nfloppy = 'set'\ninserted = 'disk1.d88'\n"), 0);

  dos_set_vector(0x24, dos_handler_address(record_crit));
  g_crit = 0;
  SalvageData d;
  ASSERT_EQ(salvage_read_file("E:\\DATA\\BIG.BIN", &d), SALVAGE_READ_DAMAGED);
  EXPECT_EQ(g_crit, 0);
  EXPECT_EQ(salvage_ranges_text(d.unreadable), "2048-3071");
  std::string want = big;
  for (size_t i = 2048; i < 3072; i++) want[i] = 0;
  EXPECT_TRUE(d.bytes == want);
}

TEST_F(Salvage, WritesBelowTheDriveLetterAndNeverOutside) {
  salvage_set_folder(box.path("kept"));
  std::string error;
  ASSERT_EQ(salvage_make_folder(&error), 0) << error;
  SalvageData d;
  d.bytes = "abc";
  uint16_t date = (15 << 9) | (7 << 5) | 1, time = (10 << 11) | (20 << 5) | 15;   // 1995-07-01 10:20:30
  struct Case {
    std::string listed;
    std::string file;   // below kept/
  } cases[] = {
      {"C:\\DOC\\A.TXT", "C/DOC/A.TXT"},
      {"d:\\..\\..\\B.TXT", "D/B.TXT"},
      {"\\X\\.\\..\\C.TXT", "E/C.TXT"},   // no drive: the one given
      {"A:\\\x83\x5c\x83\x74\x83\x67\\D.TXT", "A/ソフト/D.TXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.listed);
    std::string host;
    ASSERT_EQ(salvage_write(c.listed, 'E', d, date, time, 0x21, &host, &error), 0) << error;
    EXPECT_EQ(host, fs::canonical(box.path("kept")).string() + "/" + c.file);
    EXPECT_EQ(box.read("kept/" + c.file), "abc");
    struct stat st;
    ASSERT_EQ(stat(host.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u);   // read-only
    // A second salvage of the name replaces the read-only file.
    ASSERT_EQ(salvage_write(c.listed, 'E', d, date, time, 0, &host, &error), 0) << error;
  }
  // A symlink in the folder that leads out of it is not followed.
  box.mkdir("outside");
  fs::create_directory_symlink(box.path("outside"), box.path("kept/C/LINK"));
  std::string host;
  EXPECT_EQ(salvage_write("C:\\LINK\\E.TXT", 'C', d, date, time, 0, &host, &error), -1);
  EXPECT_TRUE(fs::is_empty(box.path("outside")));
  // Nor is a path without a file name taken.
  EXPECT_EQ(salvage_write("C:\\..", 'C', d, date, time, 0, &host, &error), -1);
}

}  // namespace
