#include "platform/dos/copies.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <string>

#include "platform/dos/dos.h"
#include "platform/dos/floppy.h"
#include "tests/support/testutil.h"

namespace {

// Two folders of disk 2 (d2a, d2b) and a list disk; `b_data` is what d2b's
// DATA.BIN holds (the same size and date as d2a's, whatever the bytes).
struct TwoCopies : Sandbox {
  explicit TwoCopies(const std::string& b_data, const std::string& extra = "") {
    write("set/d1/KMADSKNO.TXT", "K1\r\n");
    write("set/d1/KOLMA.LST", "#1     1 \\A.TXT\r\n");
    for (const char* d : {"d2a", "d2b"}) {
      const std::string disk = std::string("set/") + d;
      write(disk + "/KMADSKNO.TXT", "K2\r\n");
      write(disk + "/DATA.BIN", d[2] == 'a' ? "0123456789" : b_data);
      set_local_mtime(path(disk + "/KMADSKNO.TXT"), 1996, 3, 15, 12);
      set_local_mtime(path(disk + "/DATA.BIN"), 1996, 3, 15, 12);
    }
    mkdir("c");
    EXPECT_EQ(start("[drive.C]\ndir = 'c'\n[drive.E]\nfloppy = 'set'\n" + extra), 0);
  }
};

std::string slot() {
  const char* s = floppy_inserted('E');
  return s ? s : "(empty)";
}

// E:\DATA.BIN from 2 bytes on, read through the DOS services.
std::string read_data() {
  int h = -1;
  if (dos_open("E:\\DATA.BIN", DOS_OPEN_READ, &h) != 0) return "(no open)";
  char buf[16];
  uint32_t done = 0, pos = 0;
  std::string out = dos_seek(h, 2, DOS_SEEK_SET, &pos) == 0 && dos_read(h, buf, 4, &done) == 0
                        ? std::string(buf, done)
                        : "(no read)";
  dos_close(h);
  return out;
}

TEST(Copies, IdenticalFoldersAreOneDisk) {
  TwoCopies box("0123456789");
  EXPECT_EQ(floppy_copies_of('E', 1), std::vector<int>{2});
  EXPECT_EQ(floppy_copies_note('E', 1), "");
  EXPECT_EQ(floppy_copies_note('E', 2), ", same as d2a");
  EXPECT_EQ(floppy_copies_note('E', 0), "");
  EXPECT_EQ(floppy_wanted('E', 2), 0);   // the first in name order
  EXPECT_EQ(slot(), "d2a");
  EXPECT_EQ(floppy_spares('E'), std::vector<int>{2});
}

TEST(Copies, ADamagedSpotOnOneCopyIsReadFromTheOther) {
  // d2b differs in one byte, away from the spot; the spot is on d2a alone.
  TwoCopies box("0123456789", "damaged = ['d2a:DATA.BIN@3']\n");
  box.write("set/d2b/DATA.BIN", "01234567X9");
  set_local_mtime(box.path("set/d2b/DATA.BIN"), 1996, 3, 15, 12);
  EXPECT_EQ(floppy_copies_note('E', 1), ", 2 copies");
  EXPECT_EQ(floppy_copies_note('E', 2), ", 2 copies");
  ASSERT_EQ(floppy_wanted('E', 2), 0);
  EXPECT_EQ(slot(), "d2a");
  EXPECT_EQ(floppy_spares('E'), std::vector<int>{2});
  EXPECT_EQ(read_data(), "2345");   // the spot's range, from d2b

  // d2b in the slot: the spot is not on it, and d2a reads the range too.
  ASSERT_EQ(floppy_insert('E', "d2b"), 0);
  EXPECT_EQ(read_data(), "2345");
}

TEST(Copies, DisksOfDifferentSetsAreNeverMixed) {
  // The same number, another file: another set's disk 2.
  TwoCopies box("9876543210", "damaged = ['d2a:DATA.BIN@3']\n");
  box.write("set/d2b/OTHER.TXT", "another set");
  EXPECT_TRUE(floppy_copies_of('E', 1).empty());
  EXPECT_EQ(floppy_copies_note('E', 1), "");
  EXPECT_EQ(floppy_wanted('E', 2), -1);   // the user chooses
  EXPECT_EQ(slot(), "(empty)");
  ASSERT_EQ(floppy_insert('E', "d2a"), 0);
  EXPECT_TRUE(floppy_spares('E').empty());
  EXPECT_EQ(read_data(), "(no read)");   // the spot fails the read
}

TEST(Copies, TreesAgreeOnEveryNameSizeDateAndAttribute) {
  // One field differs per case: never copies.
  struct Case {
    const char* what;
    std::function<void(TwoCopies&)> change;
  } cases[] = {
      {"size", [](TwoCopies& b) { b.write("set/d2b/DATA.BIN", "012345678"); }},
      {"date", [](TwoCopies& b) { set_local_mtime(b.path("set/d2b/DATA.BIN"), 1997, 3, 15, 12); }},
      {"name", [](TwoCopies& b) { std::rename(b.path("set/d2b/DATA.BIN").c_str(), b.path("set/d2b/DATB.BIN").c_str()); }},
      {"read-only", [](TwoCopies& b) { chmod(b.path("set/d2b/DATA.BIN").c_str(), 0444); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TwoCopies box("0123456789");
    c.change(box);
    if (std::string(c.what) == "size") set_local_mtime(box.path("set/d2b/DATA.BIN"), 1996, 3, 15, 12);
    EXPECT_TRUE(floppy_copies_of('E', 1).empty());
    EXPECT_EQ(floppy_wanted('E', 2), -1);
  }
}

}  // namespace
