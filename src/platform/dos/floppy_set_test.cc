#include <gtest/gtest.h>

#include <filesystem>

#include "platform/bios/critical.h"
#include "platform/disk/fatwrite.h"
#include "platform/disk/imagewrite.h"
#include "platform/dos/dos.h"
#include "platform/dos/floppy.h"
#include "tests/support/testutil.h"

namespace {

std::vector<int> g_crit;
uint8_t record_crit(uint16_t, uint16_t di) {
  g_crit.push_back(di & 0xFF);
  return CRIT_FAIL;
}

std::string d88_with(const char* name, const std::string& text) {
  FatWriter w;
  EXPECT_EQ(fatw_format(&w, FAT_LAYOUT_2HD), FATW_OK);
  EXPECT_EQ(fatw_add_file(&w, name, text.data(), uint32_t(text.size()), 0, 0, 0x20), FATW_OK);
  std::vector<uint8_t> out;
  EXPECT_EQ(image_write_d88(w.image.data(), w.image.size(), fatw_geometry(&w), {}, &out), 0);
  return std::string(out.begin(), out.end());
}

std::string first_line(const char* path) {
  int h = -1;
  if (dos_open(path, DOS_OPEN_READ, &h) != 0) return "(no open)";
  char buf[64];
  uint32_t done = 0;
  dos_read(h, buf, sizeof buf, &done);
  dos_close(h);
  return std::string(buf, done);
}

// A drive of one image file: the file's medium is looked at again at the
// first drive check after a key, not before; a file that is no disk now
// empties the slot (not ready) until a disk is there again; a slot the user
// emptied stays empty.
TEST(FloppySet, ASingleImageDriveLooksAgainAfterAKey) {
  Sandbox box;
  box.write("d1.d88", d88_with("A.TXT", "one"));
  ASSERT_EQ(box.start("[drive.E]\nfloppy = 'd1.d88'\n[machine]\ncurrent = 'E:\\'\n"), 0);
  dos_set_vector(0x24, dos_handler_address(record_crit));
  EXPECT_EQ(first_line("E:\\A.TXT"), "one");

  box.write("d1.d88", d88_with("A.TXT", "two"));
  EXPECT_EQ(first_line("E:\\A.TXT"), "one");   // no key yet: the disk as it went in
  floppy_key_read();
  EXPECT_EQ(first_line("E:\\A.TXT"), "two");

  box.write("d1.d88", "no disk now");
  floppy_key_read();
  g_crit.clear();
  EXPECT_EQ(first_line("E:\\A.TXT"), "(no open)");
  EXPECT_EQ(floppy_inserted('E'), nullptr);
  EXPECT_EQ(g_crit, std::vector<int>{CRIT_NOT_READY});
  box.write("d1.d88", d88_with("A.TXT", "three"));
  floppy_key_read();
  EXPECT_EQ(first_line("E:\\A.TXT"), "three");

  floppy_eject('E');
  floppy_key_read();
  uint64_t bytes;
  EXPECT_EQ(dos_free_space(5, &bytes), DOSERR_FAIL_ON_INT24);
  EXPECT_EQ(floppy_inserted('E'), nullptr);
}

// A program's open on an empty slot of the auto changer: the first disk in
// name order that holds the file goes in; a file no disk holds leaves the
// slot empty; the manual changer never changes the slot.
TEST(FloppySet, AnOpenOnAnEmptyAutoChangerSlotPutsInTheDiskThatHoldsTheFile) {
  for (const char* changer : {"auto", "manual"}) {
    SCOPED_TRACE(changer);
    Sandbox box;
    box.write("set/a/KMADSKNO.TXT", "#    2\r\n");
    box.write("set/b.d88", d88_with("LHA.EXE", "MZ b"));
    box.write("set/c/LHA.EXE", "MZ c");
    ASSERT_EQ(box.start(std::string("[drive.E]\nfloppy = 'set'\nchanger = '") + changer +
                        "'\n[machine]\ncurrent = 'E:\\'\n"),
              0);
    dos_set_vector(0x24, dos_handler_address(record_crit));
    g_crit.clear();
    const bool automatic = changer[0] == 'a';
    EXPECT_EQ(first_line("E:\\lha.exe"), automatic ? "MZ b" : "(no open)");
    EXPECT_EQ(floppy_inserted('E') ? floppy_inserted('E') : "", std::string(automatic ? "b.d88" : ""));
    floppy_eject('E');
    EXPECT_EQ(first_line("E:\\NONE.EXE"), "(no open)");
    EXPECT_EQ(floppy_inserted('E'), nullptr);
    // The ID file is the changer's to choose by its number: no look for it.
    EXPECT_EQ(first_line("E:\\KMADSKNO.TXT"), "(no open)");
    EXPECT_EQ(floppy_inserted('E'), nullptr);
    EXPECT_EQ(g_crit, automatic ? (std::vector<int>{CRIT_NOT_READY, CRIT_NOT_READY})
                                : (std::vector<int>{CRIT_NOT_READY, CRIT_NOT_READY, CRIT_NOT_READY}));
  }
}

// The changer keeps what a disk said while its folder's watch sees no
// change: an image in a folder of disks is watched in its own folder.
TEST(FloppySet, TheChangerSeesAnImageInAFolderOfDisksChange) {
  Sandbox box;
  box.write("set/myset/fd1.d88", d88_with("KMADSKNO.TXT", "#    1\r\n"));
  box.write("set/other/KMADSKNO.TXT", "#    3\r\n");
  ASSERT_EQ(box.start("[drive.E]\nfloppy = 'set'\n[machine]\ncurrent = 'E:\\'\n"), 0);
  ASSERT_EQ(floppy_wanted('E', 1), 0);
  EXPECT_EQ(floppy_wanted('E', 2), -1);
  box.write("set/myset/fd1.d88", d88_with("KMADSKNO.TXT", "#    2\r\n"));
  EXPECT_EQ(floppy_wanted('E', 2), 0);
  EXPECT_EQ(first_line("E:\\KMADSKNO.TXT"), "#    2\r\n");
}

}  // namespace
