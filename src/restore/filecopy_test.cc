#include "restore/filecopy.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/archiver.h"
#include "core/paths.h"
#include "core/settings.h"
#include "media/crit.h"
#include "platform/bios/critical.h"
#include "platform/dos/dos.h"
#include "platform/dos/tempjournal.h"
#include "platform/dos/unfinished.h"
#include "platform/frontend/display.h"
#include "platform/frontend/signals.h"
#include "platform/frontend/screen_text.h"
#include "tests/support/testutil.h"

namespace {

bool same_vector(FarPtr a, FarPtr b) { return a.off == b.off && a.seg == b.seg; }

std::string whole_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string pattern(size_t n) {
  std::string s(n, 0);
  for (size_t i = 0; i < n; i++) s[i] = static_cast<char>(i * 7 + i / 251);
  return s;
}

// C: sources and destinations, D: a fixed drive with 40000 bytes free, E: a
// write-protected disk with a damaged spot, F: an empty floppy drive.
class FileCopy : public ::testing::Test {
 protected:
  Sandbox box;
  const std::string big = pattern(100000);
  void SetUp() override {
    crit_reset_state();
    box.mkdir("c");
    box.mkdir("d");
    box.mkdir("f/disk01");
    box.write("c/SRC.TXT", "hello");
    box.write("c/EMPTY", "");
    box.write("c/BIG", big);
    box.write("e/disk01/DATA/BAD.BIN", big.substr(0, 50000));
    std::string error;
    ASSERT_EQ(box.start("[drive.C]\ndir = \"c\"\n[drive.D]\ndir = \"d\"\nfree = 40000\n"
                        "[drive.E]\nfloppy = \"e\"\ninserted = \"disk01\"\n"
                        "damaged = ['DATA\\BAD.BIN@40000']\n"
                        "[drive.F]\nfloppy = \"f\"\n",
                        &error),
              0)
        << error;
  }
};

TEST_F(FileCopy, ModesResultsAndFailures) {
  box.write("c/RO.TXT", "locked");
  ASSERT_EQ(dos_set_attr("C:\\RO.TXT", DOSATTR_READONLY), 0);
  struct {
    const char* source;
    const char* destination;
    int16_t mode;
    const char* before;      // destination content before the call; nullptr: none
    const char* host;        // the destination's host file below the sandbox
    int16_t result;
    std::string after;       // destination content afterwards
    bool missing;            // the destination must not exist afterwards
  } cases[] = {
      {"C:\\SRC.TXT", "C:\\NEW1", COPY_CREATE, nullptr, "c/NEW1", COPY_DONE, "hello", false},
      {"C:\\SRC.TXT", "C:\\OLD1", COPY_CREATE, "older and longer", "c/OLD1", COPY_DONE, "hello", false},
      {"C:\\SRC.TXT", "C:\\NEW2", COPY_APPEND, nullptr, "c/NEW2", COPY_DONE, "hello", false},
      {"C:\\SRC.TXT", "C:\\OLD2", COPY_APPEND, "old ", "c/OLD2", COPY_DONE, "old hello", false},
      {"C:\\EMPTY", "C:\\NEW3", COPY_CREATE, nullptr, "c/NEW3", COPY_DONE, "", false},
      {"C:\\EMPTY", "C:\\OLD3", COPY_APPEND, "kept", "c/OLD3", COPY_DONE, "kept", false},
      {"C:\\BIG", "C:\\BIGCOPY", COPY_CREATE, nullptr, "c/BIGCOPY", COPY_DONE, big, false},
      // no source: no destination is made
      {"C:\\NONE", "C:\\NEW4", COPY_CREATE, nullptr, "c/NEW4", COPY_NO_SOURCE, "", true},
      {"C:\\NONE", "C:\\NEW5", COPY_APPEND, nullptr, "c/NEW5", COPY_NO_SOURCE, "", true},
      // destinations that cannot be opened or created
      {"C:\\SRC.TXT", "C:\\NODIR\\X", COPY_CREATE, nullptr, "c/NODIR/X", COPY_NO_TARGET, "", true},
      {"C:\\SRC.TXT", "C:\\RO.TXT", COPY_CREATE, nullptr, "c/RO.TXT", COPY_NO_TARGET, "locked", false},
      {"C:\\SRC.TXT", "C:\\RO.TXT", COPY_APPEND, nullptr, "c/RO.TXT", COPY_NO_TARGET, "locked", false},
      {"C:\\SRC.TXT", "C:\\OLD4", 0, "untouched", "c/OLD4", COPY_NO_TARGET, "untouched", false},
      // critical errors: write-protected and empty drives, a damaged source
      {"C:\\SRC.TXT", "E:\\OUT", COPY_CREATE, nullptr, "e/disk01/OUT", COPY_FAILED, "", true},
      {"C:\\SRC.TXT", "E:\\OUT", COPY_APPEND, nullptr, "e/disk01/OUT", COPY_FAILED, "", true},
      {"C:\\SRC.TXT", "F:\\OUT", COPY_CREATE, nullptr, "f/disk01/OUT", COPY_FAILED, "", true},
      // a copy that breaks off leaves no destination in create mode; in
      // append mode what was appended stays
      {"E:\\DATA\\BAD.BIN", "C:\\BAD", COPY_CREATE, nullptr, "c/BAD", COPY_FAILED, "", true},
      {"E:\\DATA\\BAD.BIN", "C:\\BAD2", COPY_APPEND, nullptr, "c/BAD2", COPY_FAILED, big.substr(0, 32768), false},
      // a full drive: a short write
      {"C:\\BIG", "D:\\BIG", COPY_CREATE, nullptr, "d/BIG", COPY_FAILED, "", true},
      // a file copied onto itself stays whole
      {"C:\\SRC.TXT", "C:\\src.txt", COPY_CREATE, nullptr, "c/SRC.TXT", COPY_DONE, "hello", false},
      // read to the end only: the destination is not used
      {"C:\\BIG", "C:\\READ1", COPY_READ_THROUGH, nullptr, "c/READ1", COPY_DONE, "", true},
      {"C:\\NONE", "C:\\READ2", COPY_READ_THROUGH, nullptr, "c/READ2", COPY_NO_SOURCE, "", true},
      {"E:\\DATA\\BAD.BIN", "C:\\READ3", COPY_READ_THROUGH, nullptr, "c/READ3", COPY_FAILED, "", true},
  };
  FarPtr dos_handler = dos_get_vector(0x24);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " -> " + c.destination + " mode " + std::to_string(c.mode));
    if (c.before) box.write(c.host, c.before);
    EXPECT_EQ(append_file(c.source, c.destination, c.mode), c.result);
    if (c.missing)
      EXPECT_FALSE(box.exists(c.host));
    else
      EXPECT_EQ(box.read(c.host), c.after);
    EXPECT_TRUE(same_vector(dos_get_vector(0x24), dos_handler));
  }
  for (int row = 0; row < 25; row++) EXPECT_EQ(screen_row_text(row), "") << "row " << row;
  // Every call gave its block back: the largest block that leaves less than
  // 32768 bytes of the machine's memory can still be had.
  void* block;
  ASSERT_EQ(dos_alloc(37000, &block), 0);
  dos_free(block);
}

// The names in a host folder of the sandbox, sorted.
std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(FileCopy, CreateModeReplacesTheDestinationOnlyWithAWholeCopy) {
  const std::string old_text = pattern(20000).substr(100);
  struct {
    const char* name;
    const char* source;
    const char* destination;
    const char* host;   // the destination's host file; its folder must hold nothing else afterwards
    int16_t result;
  } cases[] = {
      {"damaged spot on the source disk", "E:\\DATA\\BAD.BIN", "C:\\KEEP\\OLD.DAT", "c/KEEP/OLD.DAT",
       COPY_FAILED},
      {"full drive", "C:\\BIG", "D:\\OLD.DAT", "d/OLD.DAT", COPY_FAILED},
      {"source drive empty", "F:\\X", "C:\\KEEP\\OLD.DAT", "c/KEEP/OLD.DAT", COPY_FAILED},
      {"no source", "C:\\NONE", "C:\\KEEP\\OLD.DAT", "c/KEEP/OLD.DAT", COPY_NO_SOURCE},
      {"destination disk write-protected", "C:\\SRC.TXT", "E:\\OLD.DAT", "e/disk01/OLD.DAT",
       COPY_FAILED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    box.write(c.host, old_text);
    const uint64_t budget = dos_drive_budget('D');
    EXPECT_EQ(append_file(c.source, c.destination, COPY_CREATE), c.result);
    EXPECT_EQ(box.read(c.host), old_text);
    const std::string host = c.host;
    const std::string folder = box.path(host.substr(0, host.rfind('/')));
    const std::string name = host.substr(host.rfind('/') + 1);
    std::vector<std::string> left = names_in(folder);
    left.erase(std::remove(left.begin(), left.end(), name), left.end());
    left.erase(std::remove(left.begin(), left.end(), "DATA"), left.end());
    EXPECT_TRUE(left.empty()) << left.front();
    EXPECT_EQ(dos_drive_budget('D'), budget);   // the broken-off copy's bytes are given back
  }
}

TEST_F(FileCopy, CreateModeReplacementCountsTheNewFileOnce) {
  // 30000 bytes over a file of 20000 on the drive with 40000 free: 30000 are
  // left, and the same copy again still fits.
  box.write("c/MID", pattern(30000));
  box.write("d/OLD", pattern(20000));
  ASSERT_EQ(append_file("C:\\MID", "D:\\OLD", COPY_CREATE), COPY_DONE);
  EXPECT_EQ(dos_drive_budget('D'), 30000u);
  ASSERT_EQ(append_file("C:\\MID", "D:\\OLD", COPY_CREATE), COPY_DONE);
  EXPECT_EQ(dos_drive_budget('D'), 30000u);
  EXPECT_EQ(box.read("d/OLD"), pattern(30000));
  EXPECT_EQ(names_in(box.path("d")), std::vector<std::string>{"OLD"});

  // A file that bears the copy's temporary name does not stand in the way.
  box.write("c/VELK0000.$$$", "someone's");
  box.write("c/OLD", "old");
  ASSERT_EQ(append_file("C:\\SRC.TXT", "C:\\OLD", COPY_CREATE), COPY_DONE);
  EXPECT_EQ(box.read("c/OLD"), "hello");
  EXPECT_EQ(box.read("c/VELK0000.$$$"), "someone's");

  // A read-only destination is still refused through its attribute; once the
  // attribute is cleared the copy goes through.
  box.write("c/RO", "locked");
  ASSERT_EQ(dos_set_attr("C:\\RO", DOSATTR_READONLY | DOSATTR_ARCHIVE), 0);
  EXPECT_EQ(append_file("C:\\SRC.TXT", "C:\\RO", COPY_CREATE), COPY_NO_TARGET);
  EXPECT_EQ(box.read("c/RO"), "locked");
  ASSERT_EQ(dos_set_attr("C:\\RO", 0), 0);
  EXPECT_EQ(append_file("C:\\SRC.TXT", "C:\\RO", COPY_CREATE), COPY_DONE);
  EXPECT_EQ(box.read("c/RO"), "hello");
}

// A new file that one copy block holds whole is written with no name and
// named when whole: no temporary name, no journal line. A larger one, or one
// that replaces a file, goes through a journaled temporary file as before.
TEST_F(FileCopy, ANewFileOfOneBlockGetsItsNameOnlyWhenWhole) {
  const std::string journal = temp_journal_path();
  box.write("c/ONE", pattern(COPY_BLOCK_BYTES - 1));
  box.write("c/TWO", pattern(COPY_BLOCK_BYTES));
  box.mkdir("c/OUT");
  ASSERT_EQ(append_file("C:\\ONE", "C:\\OUT\\ONE", COPY_CREATE), COPY_DONE);
  ASSERT_EQ(append_file("C:\\EMPTY", "C:\\OUT\\EMPTY", COPY_CREATE), COPY_DONE);
  EXPECT_EQ(box.read("c/OUT/ONE"), pattern(COPY_BLOCK_BYTES - 1));
  EXPECT_EQ(box.read("c/OUT/EMPTY"), "");
  // The journal is the test binary's: only this sandbox's paths count.
  EXPECT_EQ(whole_file(journal).find(box.path("c/OUT/")), std::string::npos) << whole_file(journal);
  ASSERT_EQ(append_file("C:\\TWO", "C:\\OUT\\TWO", COPY_CREATE), COPY_DONE);
  ASSERT_EQ(append_file("C:\\SRC.TXT", "C:\\OUT\\ONE", COPY_CREATE), COPY_DONE);
  EXPECT_EQ(box.read("c/OUT/TWO"), pattern(COPY_BLOCK_BYTES));
  EXPECT_EQ(box.read("c/OUT/ONE"), "hello");
  EXPECT_EQ(names_in(box.path("c/OUT")), (std::vector<std::string>{"EMPTY", "ONE", "TWO"}));
  const std::string lines = whole_file(journal);
  EXPECT_NE(lines.find("E\t"), std::string::npos) << lines;
  EXPECT_NE(lines.find(box.path("c/OUT/VELK0000.$$$")), std::string::npos) << lines;

  // A drive too full for it: the copy fails, nothing stays, the room is back.
  box.write("c/NEAR", pattern(39000));
  ASSERT_EQ(append_file("C:\\NEAR", "D:\\NEAR", COPY_CREATE), COPY_DONE);
  EXPECT_EQ(append_file("C:\\ONE", "D:\\ONE", COPY_CREATE), COPY_FAILED);
  EXPECT_EQ(names_in(box.path("d")), std::vector<std::string>{"NEAR"});
  EXPECT_EQ(dos_drive_budget('D'), 1000u);
}

TEST_F(FileCopy, ARunEndedDuringTheCopyTakesTheNewFileWithIt) {
  GTEST_FLAG_SET(death_test_style, "fast");   // the child ends in this sandbox
  box.write("c/OLD", "old");
  // SIGTERM caught while the copy is under way: the run ends at the next
  // read, the new file beside the destination with it.
  EXPECT_EXIT(
      {
        display_open_headless(-1, false);
        signals_install();
        raise(SIGTERM);
        append_file("C:\\BIG", "C:\\OLD", COPY_CREATE);
      },
      ::testing::ExitedWithCode(130), "");
  EXPECT_EQ(box.read("c/OLD"), "old");
  EXPECT_EQ(names_in(box.path("c")), (std::vector<std::string>{"BIG", "EMPTY", "OLD", "SRC.TXT"}));
  // A copy that ends either way leaves nothing listed.
  EXPECT_EQ(append_file("C:\\BIG", "C:\\OLD", COPY_CREATE), COPY_DONE);
  EXPECT_EQ(append_file("E:\\DATA\\BAD.BIN", "C:\\OLD", COPY_CREATE), COPY_FAILED);
  EXPECT_EQ(unfinished_count(), 0);
  display_reset_state();
}

TEST_F(FileCopy, NoCopyBufferTouchesNothing) {
  void* hog;
  ASSERT_EQ(dos_alloc(37000, &hog), 0);
  EXPECT_EQ(append_file("C:\\SRC.TXT", "C:\\NEW", COPY_CREATE), COPY_NO_TARGET);
  EXPECT_FALSE(box.exists("c/NEW"));
  dos_free(hog);
  EXPECT_EQ(append_file("C:\\SRC.TXT", "C:\\NEW", COPY_CREATE), COPY_DONE);
}

TEST_F(FileCopy, ArchiverStagingUsesTheCopy) {
  paths_reset_state();
  dos_setenv("TMP", "C:\\");
  box.write("e/disk01/BIN/LFD.EXE", "MZ archiver");
  EXPECT_EQ(stage_archiver("E:\\BIN\\LFD.EXE"), STAGE_DONE);
  EXPECT_STREQ(archiver_path, "C:\\LFD.EXE");
  EXPECT_EQ(archiver_copied, 1);
  EXPECT_EQ(box.read("c/LFD.EXE"), "MZ archiver");

  // A copy that breaks off leaves nothing behind that a later run would take
  // for the archiver.
  paths_reset_state();
  EXPECT_EQ(stage_archiver("E:\\DATA\\BAD.BIN"), STAGE_COPY_FAILED);
  EXPECT_STREQ(archiver_path, "");
  EXPECT_EQ(archiver_copied, 0);
  EXPECT_FALSE(box.exists("c/BAD.BIN"));
  paths_reset_state();
}

TEST_F(FileCopy, CreateModeLeavesFilesThatMerelyBearOurNames) {
  // A user's files (or restored ones) named like our temporary files, in
  // any case: the copy beside them keeps them as they are.
  for (const char* f : {"d/DOC/VELK0000.$$$", "d/DOC/LHA$0007.TMP", "d/DOC/velk0001.$$$"})
    box.write(f, f);
  ASSERT_EQ(box.start("[drive.C]\ndir = \"c\"\n[drive.D]\ndir = \"d\"\nfree = 40000\n"), 0);
  EXPECT_EQ(append_file("C:\\SRC.TXT", "D:\\DOC\\NEW.TXT", COPY_CREATE), COPY_DONE);
  EXPECT_EQ(names_in(box.path("d/DOC")),
            (std::vector<std::string>{"LHA$0007.TMP", "NEW.TXT", "VELK0000.$$$", "velk0001.$$$"}));
  for (const char* f : {"d/DOC/VELK0000.$$$", "d/DOC/LHA$0007.TMP", "d/DOC/velk0001.$$$"})
    EXPECT_EQ(box.read(f), f);
  EXPECT_EQ(dos_drive_budget('D'), 40000u - 5u);
}

}  // namespace
