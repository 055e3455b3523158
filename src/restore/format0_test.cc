// The format-0 pass driven in-process: a work list written straight onto the
// temporary drive, the archiver a host script that records its command
// lines, the headless display with a key script where the user is asked.
#include "restore/format0.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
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
#include "restore/archiver_run.h"
#include "restore/decide.h"
#include "restore/dialogs.h"
#include "restore/pass.h"
#include "restore/select.h"
#include "tests/support/reset.h"
#include "tests/support/testutil.h"
#include "tests/support/velko.h"

namespace {

// An ID line of a format-0 disk.
std::string id_line(int number, bool subdirs = false) { return id_file_line(number, '0', subdirs); }

// Drives C: and D:, the temporary drive C:, disks 1 to 3 of a format-0 set
// on E: (auto changer; disk 3 keeps its archives in S%03d\), and the
// recording archiver C:\BIN\REC.SH.
class Format0 : public ::testing::Test {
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
    box.write("c/BIN/REC.SH", "#!/bin/sh\necho \"$@\" >> '" + box.path("rec.log") + "'\n");
    chmod(box.path("c/BIN/REC.SH").c_str(), 0755);
    ASSERT_EQ(box.start("[environment]\nTMP = 'C:\\'\n[drive.C]\ndir = 'c'\n[drive.D]\ndir = 'd'\n"
                        "[drive.E]\nfloppy = 'set'\n"),
              0);
    reset_velko_state();
    build_id_file_path();
    setup_work_list_path();
    std::strcpy(archiver_path, "C:\\BIN\\REC.SH");
    std::strcpy(archiver_switch_n, "n1");
    dos_set_output_sink(console_sink);
    keys("");
  }
  void TearDown() override {
    HeadlessScreen::reset();
    dos_set_output_sink(nullptr);
  }
  void keys(const char* script) { screen.start(script, false); }
  void layout(int dspmod) {
    use_layout(dspmod);
  }
  // The backup list loaded as start-up loads it: from the list disk into
  // the work list, with the set's counts.
  void work_list(const std::string& text) { ASSERT_TRUE(load_list(box.path("set/d1"), "d1", text)); }
  std::vector<std::string> runs() {
    std::vector<std::string> out;
    std::istringstream in(box.read("rec.log"));
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
  }
  // The screens of the key reads, rows only.
  std::vector<TranscriptWait> waits() { return screen.waits(); }
  // An existing file at C: (host c/) from 1997, newer than every listed file.
  void newer_file(const std::string& rel) {
    box.write("c/" + rel, "kept");
    set_local_mtime(box.path("c/" + rel), 1997, 1, 1, 12);
  }
};

TEST_F(Format0, ArchivesAndTheirCommandLines) {
  // A path of 64 bytes: the list line held more than a path can.
  const std::string long_path = "C:\\" + std::string(57, 'L') + "\\X.TXT";
  struct Case {
    const char* name;
    std::string list;
    int16_t mode;
    const char* target;
    int16_t overwr;
    std::vector<std::string> runs;
    int32_t files, archives;
  } cases[] = {
      {"one of five to restore: the whole archive, all five counted",
       list_record(1, 1, "C:\\A1.TXT") + list_record(1, 1, "C:\\A2.TXT") +
           list_record(1, 1, "C:\\NEW.TXT") +
           list_record(1, 1, "C:\\A3.TXT") + list_record(1, 1, "C:\\A4.TXT"),
       0, "", 0, {"x -a1n1 E:\\BU000001.LZH C:\\"}, 5, 1},
      {"all left: no run, the archive counted",
       list_record(1, 1, "C:\\A1.TXT") + list_record(1, 1, "C:\\A2.TXT"), 0, "", 0, {}, 0, 1},
      {"two drives: one run per file, to its own drive",
       list_record(1, 1, "C:\\DOC\\A.TXT") + list_record(1, 1, "D:\\B.TXT"), 0, "", 0,
       {"x -p1a1n1 E:\\BU000001.LZH C:\\ \\DOC\\A.TXT", "x -p1a1n1 E:\\BU000001.LZH D:\\ \\B.TXT"},
       2, 1},
      {"two drives to another drive: one run",
       list_record(1, 1, "C:\\DOC\\A.TXT") + list_record(1, 1, "D:\\B.TXT"), 1, "D:", 0,
       {"x -a1n1 E:\\BU000001.LZH D:\\"}, 2, 1},
      {"two drives into one directory: one run",
       list_record(1, 1, "C:\\DOC\\A.TXT") + list_record(1, 1, "D:\\B.TXT"), 2, "D:\\OUT\\", 0,
       {"e -a1n1m1 E:\\BU000001.LZH D:\\OUT\\"}, 2, 1},
      {"OVERWR 1 over an older file: the option of the last decision",
       list_record(1, 1, "C:\\A1.TXT"), 0, "", 1, {"x -a1n1c E:\\BU000001.LZH C:\\"}, 1, 1},
      {"gaps, and archive 1234 of a disk with subdirectories",
       list_record(1, 2, "C:\\NEW.TXT") + list_record(3, 1234, "C:\\NEW2.TXT"), 0, "", 0,
       {"x -a1n1 E:\\BU000002.LZH C:\\", "x -a1n1 E:\\S001\\BU001234.LZH C:\\"}, 2, 2},
      {"a cut path is left (OVERWR 2 restores any other)",
       list_record(1, 1, long_path) + list_record(1, 2, long_path) +
           list_record(1, 2, "D:\\B.TXT"),
       0, "", 2,
       {"x -p1a1n1c E:\\BU000002.LZH D:\\ \\B.TXT"}, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(box.path("rec.log").c_str());
    SetUp();
    newer_file("A1.TXT");
    newer_file("A2.TXT");
    newer_file("A3.TXT");
    newer_file("A4.TXT");
    settings.restore_mode = c.mode;
    std::strcpy(settings.restore_target, c.target);
    settings.OVERWR = c.overwr;
    work_list(c.list);
    EXPECT_EQ(restore_format0(), PASS_DONE);
    EXPECT_EQ(runs(), c.runs);
    EXPECT_EQ(files_done, c.files);
    EXPECT_EQ(archives_done, c.archives);
    EXPECT_TRUE(waits().empty());   // no prompt, no question
    EXPECT_EQ(box.read("c/A1.TXT"), "kept");
  }
}

TEST_F(Format0, CountersAtTheirPlaces) {
  work_list(list_record(1, 1, "C:\\A.TXT") + list_record(1, 1, "D:\\B.TXT") +
            list_record(2, 3, "C:\\C.TXT"));
  EXPECT_EQ(restore_format0(), PASS_DONE);
  // Standard layout, row 18: disks at 23, files done at 53, files at 63.
  const std::string row = screen_row_text(18);
  EXPECT_EQ(row.substr(23, 3), "  2");
  EXPECT_EQ(row.substr(53, 6), "     3");
  EXPECT_EQ(row.substr(63, 6), "     3");

  std::remove(box.path("rec.log").c_str());
  SetUp();
  layout(1);
  work_list(list_record(1, 1, "C:\\A.TXT") + list_record(1, 1, "D:\\B.TXT") +
            list_record(2, 3, "C:\\C.TXT"));
  EXPECT_EQ(restore_format0(), PASS_DONE);
  // Detailed layout, row 5: the last archive's disk at 18, disks at 24,
  // files done at 42, files at 51, archives done at 64, archives at 71.
  const std::string r5 = screen_row_text(5);
  EXPECT_EQ(r5.substr(18, 3), "  2");
  EXPECT_EQ(r5.substr(24, 3), "  2");
  EXPECT_EQ(r5.substr(42, 6), "     3");
  EXPECT_EQ(r5.substr(51, 6), "     3");
  EXPECT_EQ(r5.substr(64, 6), "     2");
  EXPECT_EQ(r5.substr(71, 6), "     3");
  EXPECT_EQ(runs().size(), 3u);
}

TEST_F(Format0, EmptyListWalksNothing) {
  work_list("");
  EXPECT_EQ(restore_format0(), PASS_DONE);
  EXPECT_EQ(archives_done, 0);
  EXPECT_EQ(screen_row_text(18).substr(23, 3), "  1");
}

TEST_F(Format0, QuestionsAndStopRequests) {
  settings.ASKRES = 1;
  const std::string list = list_record(1, 1, "C:\\A.TXT") + list_record(1, 1, "C:\\B.TXT") +
                           list_record(1, 2, "C:\\C.TXT") + list_record(1, 3, "C:\\D.TXT");
  // ESC at the second question of archive 1: stopped before it is extracted.
  work_list(list);
  keys("SPC ESC");
  EXPECT_EQ(restore_format0(), PASS_STOPPED);
  EXPECT_TRUE(runs().empty());
  EXPECT_EQ(archives_done, 0);
  std::vector<TranscriptWait> w = waits();
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[1].rows[20], "        [C:\\B.TXT] をリストアしますか");

  // A key typed ahead after archive 1 is taken by the stop check and the
  // pass goes on; ESC typed ahead after archive 2 asks, and y ends the run.
  std::remove(box.path("rec.log").c_str());
  SetUp();
  settings.ASKRES = 1;
  work_list(list);
  keys("RET RET +x RET +ESC +RET y");
  EXPECT_EQ(restore_format0(), PASS_STOPPED);
  EXPECT_EQ(runs(), (std::vector<std::string>{"x -a1n1 E:\\BU000001.LZH C:\\",
                                              "x -a1n1 E:\\BU000002.LZH C:\\"}));
  w = waits();
  // Every key read shows: the stop checks' reads of x, ESC and the RET
  // typed after it, which is dropped before the question.
  ASSERT_EQ(w.size(), 7u);
  EXPECT_EQ(w[2].rows[20], "");
  EXPECT_EQ(w[3].rows[20], "        [C:\\C.TXT] をリストアしますか");
  EXPECT_EQ(w[6].rows[20], "        終了します");
  EXPECT_EQ(archives_done, 2);
}

TEST_F(Format0, OnlyWholeFileRecordsJoinAnArchive) {
  // A line of more than a piece whose tail, from character 255 on, reads
  // like a record of archive 1; a split-file record and a volume record
  // whose columns 7 read 1 as well.
  const std::string tail = list_record(1, 1, "C:\\TAIL.TXT");
  const std::string head = list_record(1, 3, "C:\\");
  const std::string long_line =
      head.substr(0, head.size() - 2) + std::string(255 - (head.size() - 2), 'X') + tail;
  ASSERT_EQ(long_line.substr(255), tail);
  std::string volume = list_volume_record(1, 11, 1, 1, "C:\\SPLIT.DAT");
  volume.replace(1, 7, "       ");
  std::string split = list_split_record("C:\\SPLIT.DAT");
  split.replace(7, 1, "1");
  work_list(long_line + split + volume + list_record(1, 2, "C:\\NEW.TXT"));
  ASSERT_EQ(list_decimal32(volume.c_str(), LISTCOL_ARCHIVE), 1);
  ASSERT_EQ(list_decimal32(split.c_str(), LISTCOL_ARCHIVE), 1);
  EXPECT_EQ(restore_format0(), PASS_DONE);
  // Archive 1 has no records; archive 3's one path was cut and is left.
  EXPECT_EQ(runs(), std::vector<std::string>{"x -a1n1 E:\\BU000002.LZH C:\\"});
  EXPECT_EQ(files_done, 1);
  EXPECT_EQ(archives_done, 2);
}

TEST_F(Format0, PerFileRunsTakeOnlyPathsThatStayOneWord) {
  work_list(list_record(1, 1, "C:\\A.TXT") + list_record(1, 1, "D:\\B.TXT -c /x1") +
            list_record(1, 1, "D:-c"));
  EXPECT_EQ(restore_format0(), PASS_DONE);
  EXPECT_EQ(runs(), std::vector<std::string>{"x -p1a1n1 E:\\BU000001.LZH C:\\ \\A.TXT"});
  // The two that were not extracted are counted as files left.
  EXPECT_EQ(files_done, 3);
  EXPECT_EQ(archives_done, 1);
}

TEST_F(Format0, RecordsWithoutAPathNameNoFileAndNoDrive) {
  // A record whose line ends before the path's column, and one whose path
  // is a drive alone: left without a question, never a run of their own,
  // and no drive of the archive.
  const std::string no_path = list_record(1, 1, "").substr(0, 30) + "\r\n";
  struct Case {
    const char* name;
    std::string list;
    std::vector<std::string> runs;
    int32_t files;
  } cases[] = {
      {"before the file", no_path + list_record(1, 1, "C:\\A.TXT"),
       {"x -a1n1 E:\\BU000001.LZH C:\\"}, 2},
      {"after the file", list_record(1, 1, "C:\\A.TXT") + no_path,
       {"x -a1n1 E:\\BU000001.LZH C:\\"}, 2},
      {"with files of two drives", list_record(1, 1, "C:\\A.TXT") + no_path +
           list_record(1, 1, "D:") + list_record(1, 1, "D:\\B.TXT"),
       {"x -p1a1n1 E:\\BU000001.LZH C:\\ \\A.TXT", "x -p1a1n1 E:\\BU000001.LZH D:\\ \\B.TXT"}, 4},
      {"alone", no_path, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(box.path("rec.log").c_str());
    SetUp();
    settings.ASKRES = 1;
    work_list(c.list);
    keys("RET RET");
    EXPECT_EQ(restore_format0(), PASS_DONE);
    EXPECT_EQ(runs(), c.runs);
    EXPECT_EQ(files_done, c.files);
    EXPECT_EQ(archives_done, 1);
    // Questions about the named files only.
    for (const TranscriptWait& w : waits()) EXPECT_NE(w.rows[20].find(":\\"), std::string::npos);
  }
}

}  // namespace
