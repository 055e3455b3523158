#include "platform/dos/floppy.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "tests/support/testutil.h"

namespace {

// A set whose folder names sort differently from the disk numbers.
struct ThreeDisks : Sandbox {
  ThreeDisks(const char* changer = "auto") {
    write("set/a-third/KMADSKNO.TXT", "K3        0 D               2\r\n");
    write("set/b-first/KMADSKNO.TXT", "K 1       0 D               2\r\n");
    write("set/b-first/kolma.lst", "#1     1 \\A.TXT\r\n");
    write("set/c-second/kmadskno.txt", "K+2\r\n");
    write("set/notadisk.txt", "plain files are no disks");
    mkdir("c");
    EXPECT_EQ(start(std::string("[drive.C]\ndir = 'c'\n[drive.E]\nfloppy = 'set'\nchanger = '") +
                    changer + "'\n"),
              0);
  }
};

std::string slot() {
  const char* s = floppy_inserted('E');
  return s ? s : "(empty)";
}

TEST(Floppy, AutoChangerFindsEachDiskByItsNumber) {
  ThreeDisks box;
  ASSERT_EQ(floppy_disk_count('E'), 3);
  EXPECT_STREQ(floppy_disk_name('E', 0), "a-third");
  EXPECT_EQ(slot(), "(empty)");
  EXPECT_EQ(floppy_inserted_dir('E'), "");

  EXPECT_EQ(floppy_wanted('E', 2), 0);
  EXPECT_EQ(slot(), "c-second");
  EXPECT_EQ(floppy_inserted_dir('e'), box.path("set/c-second"));
  EXPECT_EQ(floppy_wanted('E', 1), 0);
  EXPECT_EQ(slot(), "b-first");
  EXPECT_EQ(floppy_wanted('E', 3), 0);
  EXPECT_EQ(slot(), "a-third");
  EXPECT_EQ(floppy_wanted('E', 0), 0);   // the disk with the list
  EXPECT_EQ(slot(), "b-first");
}

TEST(Floppy, NoneOrSeveralMatchesLeaveTheSlot) {
  ThreeDisks box;
  ASSERT_EQ(floppy_insert('E', "a-third"), 0);
  EXPECT_EQ(floppy_wanted('E', 4), -1);
  EXPECT_EQ(floppy_wanted('E', -1), -1);
  EXPECT_EQ(slot(), "a-third");

  // A changed ID file is read again: two disks now say 2.
  box.write("set/b-first/KMADSKNO.TXT", "K2\r\n");
  EXPECT_EQ(floppy_wanted('E', 2), -1);
  EXPECT_EQ(slot(), "a-third");
  EXPECT_EQ(floppy_wanted('E', 1), -1);
  // Two disks with the list.
  box.write("set/c-second/KOLMA.LST", "");
  EXPECT_EQ(floppy_wanted('E', 0), -1);
  EXPECT_EQ(slot(), "a-third");
  // An empty slot stays empty.
  floppy_eject('E');
  EXPECT_EQ(floppy_wanted('E', 2), -1);
  EXPECT_EQ(slot(), "(empty)");
}

TEST(Floppy, ManualChangerNeverChanges) {
  ThreeDisks box("manual");
  EXPECT_EQ(floppy_wanted('E', 1), -1);
  EXPECT_EQ(floppy_wanted('E', 0), -1);
  EXPECT_EQ(slot(), "(empty)");
  EXPECT_EQ(floppy_insert('E', "c-second"), 0);
  EXPECT_EQ(floppy_wanted('E', 1), -1);
  EXPECT_EQ(slot(), "c-second");
  EXPECT_EQ(floppy_insert('E', "C-SECOND"), -1);   // names are exact
  EXPECT_EQ(floppy_insert('E', "nope"), -1);
  EXPECT_EQ(slot(), "c-second");
  EXPECT_EQ(floppy_insert_index('E', 3), -1);
  EXPECT_EQ(floppy_insert_index('E', 0), 0);
  EXPECT_EQ(slot(), "a-third");
  floppy_eject('E');
  EXPECT_EQ(slot(), "(empty)");
}

// The slot's stamp: the same while the disk in it and its files stay as
// they were, another after a change, an insert or an eject; none for a
// manual changer.
TEST(Floppy, TheSlotsStampHoldsWhileNothingChanges) {
  ThreeDisks box;
  EXPECT_EQ(floppy_slot_stamp('E'), 0u);   // empty
  ASSERT_EQ(floppy_wanted('E', 1), 0);
  const uint64_t first = floppy_slot_stamp('E');
  EXPECT_NE(first, 0u);
  EXPECT_EQ(floppy_slot_stamp('E'), first);
  box.write("set/b-first/README.TXT", "a new file on the disk");
  ASSERT_EQ(floppy_wanted('E', 1), 0);   // the next look takes the change in
  const uint64_t second = floppy_slot_stamp('E');
  EXPECT_NE(second, first);
  EXPECT_NE(second, 0u);
  ASSERT_EQ(floppy_wanted('E', 2), 0);
  EXPECT_NE(floppy_slot_stamp('E'), second);
  floppy_eject('E');
  EXPECT_EQ(floppy_slot_stamp('E'), 0u);

  ThreeDisks manual("manual");
  ASSERT_EQ(floppy_insert('E', "b-first"), 0);
  EXPECT_EQ(floppy_slot_stamp('E'), 0u);
}

TEST(Floppy, DiskNumberIsReadAsTheProgramReadsIt) {
  const struct {
    const char* id;
    int n;
    bool match;
  } cases[] = {
      {"K7", 7, true},
      {"7", 7, false},               // column 0 is not interpreted
      {"7", 0, false},               // ... and a line with no column 1 matches no disk
      {"K   12abc", 12, true},       // leading blanks, digits up to a non-digit
      {"K\t+5", 5, true},
      {"K-3", 3, false},
      {"Kxyz", 0, false},            // no digits: 0, which is never a disk asked for
      {"", 1, false},                // empty file
      {"\n1", 1, false},             // empty first line; the second is never read
      {"K1\nK2", 2, false},
      {"K2\r\n", 2, true},
      {"K65537", 1, true},           // a 16-bit integer, as the program has it
      {"K\x1A" "4", 4, false},       // end of a text file
  };
  for (const auto& c : cases) {
    Sandbox box;
    box.write("set/d/KMADSKNO.TXT", c.id);
    ASSERT_EQ(box.start("[drive.E]\nfloppy = 'set'\n[machine]\ncurrent = 'E:\\'\n"), 0);
    EXPECT_EQ(floppy_wanted('E', c.n) == 0, c.match) << "'" << c.id << "' n=" << c.n;
  }
  // Only the first 79 characters of the line reach the conversion.
  Sandbox box;
  box.write("set/d/KMADSKNO.TXT", "K" + std::string(77, ' ') + "98");
  ASSERT_EQ(box.start("[drive.E]\nfloppy = 'set'\n[machine]\ncurrent = 'E:\\'\n"), 0);
  EXPECT_EQ(floppy_wanted('E', 98), -1);
  EXPECT_EQ(floppy_wanted('E', 9), 0);
}

TEST(Floppy, IdFilesOutsideTheDiskAreNotRead) {
  Sandbox box;
  box.write("outside/KMADSKNO.TXT", "K1\r\n");
  box.write("outside/KOLMA.LST", "");
  box.mkdir("set/d");
  ASSERT_EQ(symlink(box.path("outside/KMADSKNO.TXT").c_str(), box.path("set/d/KMADSKNO.TXT").c_str()), 0);
  ASSERT_EQ(symlink(box.path("outside/KOLMA.LST").c_str(), box.path("set/d/KOLMA.LST").c_str()), 0);
  box.mkdir("set/e/KMADSKNO.TXT");   // a folder is no ID file
  ASSERT_EQ(box.start("[drive.E]\nfloppy = 'set'\n[machine]\ncurrent = 'E:\\'\n"), 0);
  EXPECT_EQ(floppy_wanted('E', 1), -1);
  EXPECT_EQ(floppy_wanted('E', 0), -1);
}

// A read through the DOS services of [offset, offset+length) of a file:
// true when it fails (DOS's own critical-error answer is Fail).
bool read_fails(const char* path, uint32_t offset, uint32_t length) {
  int h;
  if (dos_open(path, DOS_OPEN_READ, &h) != 0) return false;
  std::vector<char> buf(length + 1);
  uint32_t at = 0, got = 0;
  const bool failed = dos_seek(h, offset, DOS_SEEK_SET, &at) != 0 ||
                      dos_read(h, buf.data(), length, &got) != 0;
  dos_close(h);
  return failed;
}

TEST(Floppy, WriteProtectionAndDamagedSpots) {
  Sandbox box;
  for (const char* f : {"set/d/DATA/BU000001.KMA", "set/d/DATA/BU000002.KMA", "rw/d/DATA/BU000001.KMA",
                        "c/DATA/BU000001.KMA"})
    box.write(f, std::string(50000, 'k'));
  box.write("set/d/ROOT.LZH", "root");
  ASSERT_EQ(box.start("[drive.C]\ndir = 'c'\n"
                      "[drive.E]\nfloppy = 'set'\ninserted = 'd'\n"
                      "damaged = ['DATA\\BU000001.KMA@32768', '\\ROOT.LZH@0']\n"
                      "[drive.F]\nfloppy = 'rw'\ninserted = 'd'\nreadonly = false\n"),
            0);
  EXPECT_TRUE(floppy_write_protected('E'));
  EXPECT_FALSE(floppy_write_protected('F'));
  EXPECT_FALSE(floppy_write_protected('C'));
  EXPECT_EQ(floppy_first_drive(), 'E');

  const struct {
    const char* path;
    uint32_t offset, length;
    bool damaged;
  } reads[] = {
      {"E:\\DATA\\BU000001.KMA", 0, 32768, false},       // ends just before the spot
      {"E:\\DATA\\BU000001.KMA", 0, 32769, true},
      {"E:\\DATA\\BU000001.KMA", 32768, 1, true},
      {"E:\\DATA\\BU000001.KMA", 32769, 100, false},
      {"e:\\data\\bu000001.kma", 30000, 4096, true},     // case does not matter
      {"E:/DATA/BU000001.KMA", 30000, 4096, true},
      {"E:\\DATA\\BU000001.KMA", 32768, 0, false},       // nothing read
      {"E:\\DATA\\BU000002.KMA", 0, 50000, false},
      {"E:\\ROOT.LZH", 0, 1, true},
      {"F:\\DATA\\BU000001.KMA", 0, 50000, false},       // another drive
      {"C:\\DATA\\BU000001.KMA", 0, 50000, false},
      {"E:\\DATA\\BU000001.KMA", 40000, 0xFFFFu, false},  // past the spot, past the end
  };
  for (const auto& r : reads)
    EXPECT_EQ(read_fails(r.path, r.offset, r.length), r.damaged)
        << r.path << " " << r.offset << "+" << r.length;
}

TEST(Floppy, OnlyFloppyDrivesHaveSlots) {
  Sandbox box;
  box.mkdir("c");
  ASSERT_EQ(box.start("[drive.C]\ndir = 'c'\n"), 0);
  EXPECT_EQ(floppy_first_drive(), 0);
  EXPECT_EQ(floppy_insert_index('C', 0), -1);
  EXPECT_EQ(floppy_wanted('C', 1), -1);
  EXPECT_EQ(floppy_inserted('C'), nullptr);
  EXPECT_EQ(floppy_inserted('Q'), nullptr);
  EXPECT_EQ(floppy_disk_count('@'), 0);
  EXPECT_EQ(floppy_disk_name('C', 0), nullptr);
}

}  // namespace
