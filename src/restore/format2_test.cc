// The format-2 pass driven in-process: a work list written straight onto the
// temporary drive, the stored files on the disks of a floppy set, the
// headless display with a key script where the user is asked.
#include "restore/format2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/archiver.h"
#include "console/console.h"
#include "core/backup_set.h"
#include "core/counts.h"
#include "core/listrec.h"
#include "core/paths.h"
#include "core/settings.h"
#include "media/crit.h"
#include "media/idfile.h"
#include "media/listload.h"
#include "platform/bios/text.h"
#include "platform/dos/dos.h"
#include "platform/frontend/screen_text.h"
#include "restore/decide.h"
#include "restore/dialogs.h"
#include "restore/filecopy.h"
#include "restore/pass.h"
#include "restore/select.h"
#include "tests/support/reset.h"
#include "tests/support/testutil.h"
#include "tests/support/velko.h"

namespace {

namespace fs = std::filesystem;

// An ID line of a format-2 disk.
std::string id_line(int number, bool subdirs = false) { return id_file_line(number, '2', subdirs); }

// Drives C: (also the temporary drive) and D:, disks 1 to 3 of a format-2
// set on E: (auto changer; disk 3 keeps its files in S%03d\).
class Format2 : public ::testing::Test {
 protected:
  Sandbox box;
  HeadlessScreen screen;

  void SetUp() override {
    box.mkdir("c");
    box.mkdir("d");
    box.write("set/d1/KMADSKNO.TXT", id_line(1));
    box.write("set/d1/KOLMA.LST", "");
    box.write("set/d2/KMADSKNO.TXT", id_line(2));
    box.write("set/d3/KMADSKNO.TXT", id_line(3, true));
    for (const char* d : {"set/d1/DATA", "set/d2/DATA", "set/d3/DATA/S001"}) box.mkdir(d);
    ASSERT_EQ(box.start("[environment]\nTMP = 'C:\\'\n[drive.C]\ndir = 'c'\n[drive.D]\ndir = 'd'\n"
                        "[drive.E]\nfloppy = 'set'\n"),
              0);
    reset_velko_state();
    backup_format = 2;
    settings.OVERWR = 2;   // every listed file is restored unless a case says otherwise
    build_id_file_path();
    setup_work_list_path();
    dos_set_output_sink(console_sink);
    keys("");
  }
  void TearDown() override {
    HeadlessScreen::reset();
    dos_set_output_sink(nullptr);
  }
  void keys(const char* script) { screen.start(script, false); }
  // The backup list loaded as start-up loads it: from the list disk into
  // the work list, with the set's counts.
  void work_list(const std::string& text) { ASSERT_TRUE(load_list(box.path("set/d1"), "d1", text)); }
  // The screens of the key reads, rows only.
  std::vector<TranscriptWait> waits() { return screen.waits(); }
  // A fresh start with empty target drives.
  void again() {
    TearDown();
    fs::remove_all(box.path("c"));
    fs::remove_all(box.path("d"));
    SetUp();
  }
  static int attributes(const char* dos_path) {
    uint8_t a = 0;
    return dos_get_attr(dos_path, &a) == DOSERR_NONE ? a : -1;
  }
  // The directories below a host folder of the sandbox, relative, sorted.
  std::vector<std::string> dirs_below(const std::string& rel) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(box.path(rel)))
      if (e.is_directory()) out.push_back(fs::relative(e.path(), box.path(rel)).string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(Format2, ParentDirectoriesAreMadeByWholeCharacters) {
  struct Case {
    const char* path;
    std::vector<std::string> dirs;   // below c/ afterwards
  } cases[] = {
      {"C:\\X.TXT", {}},   // the root is no cut point
      {"C:\\DOC\\SUB\\MEMO.TXT", {"DOC", "DOC/SUB"}},
      // ソフト (83 5C ...) as a directory, 表 (95 5C) in the name: the trail
      // bytes are no separators, so no "C:\\\x83" is made.
      {"C:\\\x83\x5c\x83\x74\x83\x67\\\x95\x5c.TXT", {"ソフト"}},
      {"C:\\\x83\x5c\\\x83\x5c\\X", {"ソ", "ソ/ソ"}},
      {"\\TOP\\X.TXT", {"TOP"}},   // the current drive's root, no drive letter
      {"C:\\DOC\\", {"DOC"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    fs::remove_all(box.path("c"));
    box.mkdir("c");
    make_parent_directories(c.path);
    make_parent_directories(c.path);   // again: the directories exist, nothing changes
    EXPECT_EQ(dirs_below("c"), c.dirs);
  }
}

TEST_F(Format2, TimestampsAreDosWords) {
  struct Case {
    int32_t date, time;
    int year, month, day, hour, minute, second;
  } cases[] = {
      {991231, 235958, 1999, 12, 31, 23, 59, 58},
      {991231, 235959, 1999, 12, 31, 23, 59, 58},   // odd seconds go down
      {50401, 83000, 2005, 4, 1, 8, 30, 0},
      {800101, 0, 1980, 1, 1, 0, 0, 0},
      {791231, 120001, 2079, 12, 31, 12, 0, 0},
  };
  // A restored file gets them on its new file's handle, and keeps them
  // through the rename over the target.
  box.write("c/SRC.TXT", "x");
  box.write("c/F.TXT", "old");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.date) + " " + std::to_string(c.time));
    uint16_t date_word, time_word;
    timestamp_words(c.date, c.time, &date_word, &time_word);
    bool given = false;
    ASSERT_EQ(append_file_stamped("C:\\SRC.TXT", "C:\\F.TXT", date_word, time_word, 0x22, &given), COPY_DONE);
    EXPECT_TRUE(given);
    DosFileStatus st;
    ASSERT_EQ(dos_file_status("C:\\F.TXT", &st), DOSERR_NONE);
    EXPECT_EQ(std::vector<int>({st.year, st.month, st.day, st.hour, st.minute, st.second}),
              std::vector<int>({c.year, c.month, c.day, c.hour, c.minute, c.second}));
    EXPECT_EQ(box.read("c/F.TXT"), "x");
    EXPECT_EQ(st.attr, 0x22);
  }
}

TEST_F(Format2, HexAttributeField) {
  struct Case {
    const char* text;
    uint16_t value;
  } cases[] = {{"21 C:\\A", 0x21}, {"", 0}, {"   C:\\A", 0}, {"2f", 0x2F}, {"2G", 2}, {"zz", 0}};
  for (const Case& c : cases) EXPECT_EQ(parse_hex_attributes(c.text), c.value) << c.text;
}

TEST_F(Format2, FilesAreCopiedWithTheirDatesAttributesAndCounts) {
  box.write("set/d1/DATA/BU000001.KMA", "memo\r\n");
  box.write("set/d1/DATA/BU000002.KMA", "");
  box.write("set/d3/DATA/S001/BU001234.KMA", std::string(70000, '\xa5'));
  // A line longer than a piece: its tail (here one that would read as a
  // record of C:\TAIL.TXT) belongs to the line and is no record.
  const std::string tail = list_record(1, 2, "C:\\TAIL.TXT");
  const std::string long_line = "#1     1      960315 120000          20 C:\\" + std::string(212, 'L') +
                                tail;
  work_list(list_record(1, 1, "C:\\DOC\\MEMO.TXT", "991231", "235959", "21") +
            list_record(1, 2, "C:\\EMPTY.TXT", "050401", "083000", "") + long_line +
            list_split_record("C:\\SPLIT.DAT") + list_volume_record(2, 7, 1, 1, "C:\\SPLIT.DAT") +
            list_record(3, 1234, "D:\\BIG.BIN"));
  EXPECT_EQ(restore_format2(), PASS_DONE);
  EXPECT_TRUE(waits().empty());   // nothing was asked

  EXPECT_EQ(box.read("c/DOC/MEMO.TXT"), "memo\r\n");
  EXPECT_EQ(attributes("C:\\DOC\\MEMO.TXT"), 0x21);
  DosFileStatus st;
  ASSERT_EQ(dos_file_status("C:\\DOC\\MEMO.TXT", &st), DOSERR_NONE);
  EXPECT_EQ(std::vector<int>({st.year, st.month, st.day, st.hour, st.minute, st.second}),
            std::vector<int>({1999, 12, 31, 23, 59, 58}));
  ASSERT_TRUE(box.exists("c/EMPTY.TXT"));
  EXPECT_EQ(box.read("c/EMPTY.TXT"), "");
  EXPECT_EQ(attributes("C:\\EMPTY.TXT"), 0);   // a blank field: no attributes
  ASSERT_EQ(dos_file_status("C:\\EMPTY.TXT", &st), DOSERR_NONE);
  EXPECT_EQ(std::vector<int>({st.year, st.month, st.day}), std::vector<int>({2005, 4, 1}));
  EXPECT_EQ(box.read("d/BIG.BIN"), std::string(70000, '\xa5'));
  EXPECT_FALSE(box.exists("c/TAIL.TXT"));
  EXPECT_FALSE(box.exists("c/SPLIT.DAT"));   // OVERFD 0: split files are passed over

  // Counted: the three restored files and the long line left; not the split
  // file. Standard layout, row 18: disks at 23, done at 53, files at 63.
  EXPECT_EQ(files_done, 4);
  EXPECT_EQ(archives_done, 4);
  const std::string row = screen_row_text(18);
  EXPECT_EQ(row.substr(23, 3), "  3");
  EXPECT_EQ(row.substr(53, 6), "     4");
  EXPECT_EQ(row.substr(63, 6), "     5");
}

TEST_F(Format2, RestoreModesAndTheDetailedLayout) {
  box.write("set/d1/DATA/BU000001.KMA", "memo");
  const std::string list = list_record(1, 1, "C:\\DOC\\SUB\\MEMO.TXT");
  // Another drive: the directories are made there.
  settings.restore_mode = 1;
  std::strcpy(settings.restore_target, "D:");
  work_list(list);
  EXPECT_EQ(restore_format2(), PASS_DONE);
  EXPECT_EQ(box.read("d/DOC/SUB/MEMO.TXT"), "memo");
  EXPECT_FALSE(box.exists("c/DOC"));

  // One directory: the file alone, no directories of the listed path.
  again();
  box.write("set/d1/DATA/BU000001.KMA", "memo");
  settings.restore_mode = 2;
  std::strcpy(settings.restore_target, "D:\\OUT\\");
  use_layout(1);
  work_list(list);
  EXPECT_EQ(restore_format2(), PASS_DONE);
  EXPECT_EQ(box.read("d/OUT/MEMO.TXT"), "memo");
  EXPECT_EQ(dirs_below("d"), std::vector<std::string>{"OUT"});
  // Row 5: the disk at 18, disks at 24, done at 42, files at 51, archives
  // done at 64, archives at 71.
  const std::string r5 = screen_row_text(5);
  EXPECT_EQ(r5.substr(18, 3), "  1");
  EXPECT_EQ(r5.substr(42, 6), "     1");
  EXPECT_EQ(r5.substr(64, 6), "     1");
  EXPECT_EQ(r5.substr(71, 6), "     1");
}

TEST_F(Format2, SkippedDiskPassesItsRecordsOver) {
  for (int n : {1, 2, 3, 4}) box.write("set/d" + std::to_string(n < 4 ? 2 : 1) + "/DATA/BU00000" +
                                       std::to_string(n) + ".KMA", "x");
  settings.OVERFD = 1;
  work_list(list_record(2, 1, "C:\\A.TXT") + list_record(2, 2, "C:\\B.TXT") +
            list_split_record("C:\\S.DAT") +
            list_volume_record(2, 9, 1, 1, "C:\\S.DAT") + list_record(2, 3, "C:\\C.TXT") +
            list_record(1, 4, "C:\\D.TXT"));
  // The changer has disk 2 in at its prompt but the user skips it: S.
  box.write("set/d2/KMADSKNO.TXT", id_line(5));
  keys("S");
  EXPECT_EQ(restore_format2(), PASS_DONE);
  std::vector<TranscriptWait> w = waits();
  ASSERT_EQ(w.size(), 1u);   // one prompt: the skip needs no other
  EXPECT_FALSE(box.exists("c/A.TXT"));
  EXPECT_FALSE(box.exists("c/B.TXT"));
  EXPECT_FALSE(box.exists("c/S.DAT"));
  EXPECT_FALSE(box.exists("c/C.TXT"));
  EXPECT_EQ(box.read("c/D.TXT"), "x");
  EXPECT_EQ(files_done, 1);   // only the record of another disk
  EXPECT_EQ(skip_files, 2);   // B and C; the split file passes without a word
  EXPECT_EQ(screen_row_text(20), "");   // D's record cleared the skip line
}

TEST_F(Format2, ProtectedTargetByRsatrb) {
  struct Case {
    const char* name;
    int16_t rsatrb;
    const char* keys;
    bool restored;
    std::vector<std::string> rows20;   // row 20 of each key read
  } cases[] = {
      {"0: the copy fails, Z releases and the retry works", 0, "Z", true,
       {"        [C:\\RO.TXT] のリストアに失敗しました"}},
      {"0: RET leaves it", 0, "RET", false, {"        [C:\\RO.TXT] のリストアに失敗しました"}},
      {"0: R tries again, fails again, and RET leaves it", 0, "r RET", false,
       {"        [C:\\RO.TXT] のリストアに失敗しました", "        [C:\\RO.TXT] のリストアに失敗しました"}},
      {"1: N leaves it untouched", 1, "N", false, {"        属性を解除してリストアします"}},
      {"1: Y releases it", 1, "y", true, {"        属性を解除してリストアします"}},
      {"2: released without asking", 2, "", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    again();
    box.write("set/d1/DATA/BU000001.KMA", "new");
    box.write("c/RO.TXT", "old");
    ASSERT_EQ(dos_set_attr("C:\\RO.TXT", DOSATTR_READONLY | DOSATTR_ARCHIVE), DOSERR_NONE);
    settings.RSATRB = c.rsatrb;
    work_list(list_record(1, 1, "C:\\RO.TXT", "960315", "120000", "20"));
    keys(c.keys);
    EXPECT_EQ(restore_format2(), PASS_DONE);
    EXPECT_EQ(box.read("c/RO.TXT"), c.restored ? "new" : "old");
    EXPECT_EQ(attributes("C:\\RO.TXT"), c.restored ? 0x20 : 0x21);
    EXPECT_EQ(files_done, 1);
    std::vector<std::string> rows20;
    for (const auto& w : waits()) rows20.push_back(w.rows[20]);
    EXPECT_EQ(rows20, c.rows20);
    EXPECT_EQ(screen_row_text(20), "");   // the dialog cleared the message area
  }
}

TEST_F(Format2, ReadOnlyDirectoryAtTheTargetIsNeitherAskedAboutNorChanged) {
  // Whatever RSATRB says, a directory where the file goes is no file to
  // release: no question, its attributes stay; the copy fails and the
  // failure dialog (RET goes on) says so.
  for (int16_t rsatrb : {1, 2}) {
    SCOPED_TRACE("RSATRB " + std::to_string(rsatrb));
    again();
    box.write("set/d1/DATA/BU000001.KMA", "new");
    box.mkdir("c/RO.TXT");
    ASSERT_EQ(dos_set_attr("C:\\RO.TXT", DOSATTR_READONLY | DOSATTR_HIDDEN), DOSERR_NONE);
    const int before = attributes("C:\\RO.TXT");
    ASSERT_EQ(before, DOSATTR_DIRECTORY | DOSATTR_READONLY | DOSATTR_HIDDEN);
    settings.RSATRB = rsatrb;
    work_list(list_record(1, 1, "C:\\RO.TXT", "960315", "120000", "20"));
    keys("RET");
    EXPECT_EQ(restore_format2(), PASS_DONE);
    std::vector<std::string> rows20;
    for (const auto& w : waits()) rows20.push_back(w.rows[20]);
    EXPECT_EQ(rows20, std::vector<std::string>{"        [C:\\RO.TXT] のリストアに失敗しました"});
    EXPECT_EQ(attributes("C:\\RO.TXT"), before);
    EXPECT_TRUE(fs::is_directory(box.path("c/RO.TXT")));
  }
}

TEST_F(Format2, AbortAndStopEndThePass) {
  // A in the failure dialog (the stored file is missing): the pass ends
  // there and the record is not counted.
  box.write("set/d1/DATA/BU000002.KMA", "two");
  work_list(list_record(1, 1, "C:\\ONE.TXT") + list_record(1, 2, "C:\\TWO.TXT"));
  keys("ESC a");   // ESC is no answer: the keys are shown again
  EXPECT_EQ(restore_format2(), PASS_STOPPED);
  EXPECT_EQ(waits().size(), 2u);
  EXPECT_FALSE(box.exists("c/TWO.TXT"));
  EXPECT_EQ(files_done, 0);

  // ESC typed ahead: the stop check after the first record asks, y ends.
  again();
  box.write("set/d1/DATA/BU000001.KMA", "one");
  box.write("set/d1/DATA/BU000002.KMA", "two");
  work_list(list_record(1, 1, "C:\\ONE.TXT") + list_record(1, 2, "C:\\TWO.TXT"));
  keys("+ESC y");
  EXPECT_EQ(restore_format2(), PASS_STOPPED);
  EXPECT_EQ(box.read("c/ONE.TXT"), "one");
  EXPECT_FALSE(box.exists("c/TWO.TXT"));
  EXPECT_EQ(files_done, 1);

  // ESC at the per-file question.
  again();
  box.write("set/d1/DATA/BU000001.KMA", "one");
  settings.ASKRES = 1;
  work_list(list_record(1, 1, "C:\\ONE.TXT"));
  keys("ESC");
  EXPECT_EQ(restore_format2(), PASS_STOPPED);
  EXPECT_FALSE(box.exists("c/ONE.TXT"));
}

}  // namespace
