#include "media/idfile.h"

#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "core/backup_set.h"
#include "platform/bios/keyboard.h"
#include "platform/bios/text.h"
#include "platform/dos/dos.h"
#include "platform/dos/floppy.h"
#include "platform/frontend/screen_text.h"
#include "tests/support/reset.h"
#include "tests/support/testutil.h"
#include "tests/support/velko.h"

namespace {

// One disk in drive E: whose ID file the test writes.
class IdFile : public ::testing::Test {
 protected:
  Sandbox box;
  void SetUp() override {
    box.mkdir("c");
    box.mkdir("set/disk");
    ASSERT_EQ(box.start("[drive.C]\ndir = 'c'\n[drive.E]\nfloppy = 'set'\nchanger = 'manual'\n"
                        "inserted = 'disk'\n"),
              0);
    reset_velko_state();
    keyboard_reset_state();
    build_id_file_path();
    dos_set_output_sink(console_sink);
  }
  void TearDown() override { dos_set_output_sink(nullptr); }
  void id_file(const std::string& text) { box.write("set/disk/KMADSKNO.TXT", text); }
};

TEST_F(IdFile, PathOnTheBackupDrive) {
  EXPECT_STREQ(id_file_path, "E:\\kmadskno.txt");
  settings.FDDDRV = 'B';
  build_id_file_path();
  EXPECT_STREQ(id_file_path, "B:\\kmadskno.txt");
}

TEST_F(IdFile, LinesOfTheIdFile) {
  // Columns:           0         1         2
  //                    0123456789012345678901234567890
  const std::string v2 = "K 3      x1 D                2  more\r\nsecond line\r\n";
  struct Case {
    std::string text;
    int number_result;
    int16_t number;
    int identify;
    int16_t format, subdirs;
  } cases[] = {
      {v2, ID_NUMBER_READ, 3, ID_ACCEPTED, 1, 1},
      {"K12      x2                  2\n", ID_NUMBER_READ, 12, ID_ACCEPTED, 2, 0},
      {"K1       x0 d                2", ID_NUMBER_READ, 1, ID_ACCEPTED, 0, 0},   // d is no D
      {"K1       x                   2", ID_NUMBER_READ, 1, ID_ACCEPTED, 0, 0},
      {"Kabc     x2 D                2", ID_NUMBER_READ, 0, ID_ACCEPTED, 2, 1},  // no digits: 0
      {"K  -7    x1                  2", ID_NUMBER_READ, -7, ID_ACCEPTED, 1, 0},
      {"K70001", ID_NUMBER_READ, 70001 - 65536, ID_REJECTED, 9, 9},   // 16 bits wide
      {"K1       x1 D       ", ID_NUMBER_READ, 1, ID_REJECTED, 9, 9},   // no column 29
      {"K1       x1 D                3", ID_NUMBER_READ, 1, ID_REJECTED, 9, 9},
      {"K1       x1 D               2\r\n", ID_NUMBER_READ, 1, ID_REJECTED, 9, 9},   // "\n" at 29
      // Only the first line is read.
      {"K1\r\n         x1 D                2\r\n", ID_NUMBER_READ, 1, ID_REJECTED, 9, 9},
      // The 80-byte buffer ends the line at 79 characters; column 29 is in it.
      {"K4       x2 D                2" + std::string(100, 'z') + "\r\n", ID_NUMBER_READ, 4,
       ID_ACCEPTED, 2, 1},
      {"", ID_NUMBER_EMPTY, 0, ID_REJECTED, 9, 9},
      {"\x1a" "K5       x2 D                2", ID_NUMBER_EMPTY, 0, ID_REJECTED, 9, 9},  // Ctrl-Z ends the text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    id_file(c.text);
    int16_t number = 99;
    EXPECT_EQ(read_disk_number(&number), c.number_result);
    if (c.number_result == ID_NUMBER_READ) {
      EXPECT_EQ(number, c.number);
    }
    // A rejected disk leaves the format and the flag as they were; its
    // message waits for a key.
    backup_format = 9;
    disk_subdirs = 9;
    keyboard_push('\r');
    EXPECT_EQ(identify_backup_set(), c.identify);
    EXPECT_EQ(keyboard_empty(), c.identify == ID_REJECTED);
    keyboard_reset_state();
    EXPECT_EQ(backup_format, c.format);
    EXPECT_EQ(disk_subdirs, c.subdirs);
  }
}

TEST_F(IdFile, NoIdFileOrNoDisk) {
  int16_t number = 99;
  EXPECT_EQ(read_disk_number(&number), ID_NUMBER_NO_FILE);
  EXPECT_EQ(identify_backup_set(), ID_NO_FILE);
  EXPECT_EQ(number, 99);
  // The list is looked for by the path given.
  EXPECT_EQ(list_file_present("E:\\KOLMA.LST"), LIST_MISSING);
  box.write("set/disk/kolma.lst", "");
  EXPECT_EQ(list_file_present("E:\\KOLMA.LST"), LIST_PRESENT);

  // An empty slot fails the same way, without asking anything.
  id_file("K1       x1 D                2\r\n");
  floppy_eject('E');
  EXPECT_EQ(read_disk_number(&number), ID_NUMBER_NO_FILE);
  EXPECT_EQ(identify_backup_set(), ID_NO_FILE);
  EXPECT_EQ(list_file_present("E:\\KOLMA.LST"), LIST_MISSING);
}

TEST_F(IdFile, MessageWaitsForAKeyAndLeavesTheAreaBlank) {
  id_file("K1       x1 D                3\r\n");
  keyboard_push('x');
  EXPECT_EQ(identify_backup_set(), ID_REJECTED);
  EXPECT_TRUE(keyboard_empty());
  for (int row = 20; row <= 22; row++) EXPECT_EQ(screen_row_text(row), "") << row;
}

}  // namespace

// With the auto changer the line is read once while the disk stays in the
// slot and nothing in it changes; a change, or another disk, and it is read
// again.
TEST(IdFileHeld, ReadOnceWhileTheDiskStaysAsItWas) {
  reset_all_state();
  Sandbox box;
  box.mkdir("c");
  box.write("set/one/KMADSKNO.TXT", "K1       x2 D                2\r\n");
  box.write("set/two/KMADSKNO.TXT", "K2       x2 D                2\r\n");
  ASSERT_EQ(box.start("[drive.C]\ndir = 'c'\n[drive.E]\nfloppy = 'set'\n"), 0);
  reset_velko_state();
  build_id_file_path();
  int16_t number = 0;
  ASSERT_EQ(floppy_wanted('E', 1), 0);
  ASSERT_EQ(read_disk_number(&number), ID_NUMBER_READ);
  EXPECT_EQ(number, 1);
  const uint64_t activity = dos_file_activity();
  EXPECT_EQ(identify_backup_set(), ID_ACCEPTED);
  EXPECT_EQ(dos_file_activity(), activity);   // the line held: no file service called
  // The file changes on the host: the next look sees it.
  box.write("set/one/KMADSKNO.TXT", "K7       x2 D                2\r\n");
  ASSERT_EQ(floppy_wanted('E', 7), 0);
  ASSERT_EQ(read_disk_number(&number), ID_NUMBER_READ);
  EXPECT_EQ(number, 7);
  // Another disk goes in.
  ASSERT_EQ(floppy_wanted('E', 2), 0);
  ASSERT_EQ(read_disk_number(&number), ID_NUMBER_READ);
  EXPECT_EQ(number, 2);
  reset_all_state();
}
