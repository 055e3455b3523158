// The format-1 pass driven in-process: a work list written straight onto the
// temporary drive, the archiver a host script that records its command
// lines (and keeps a copy of the join file when there is one), the headless
// display with a key script where the user is asked.
#include "restore/format1.h"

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
#include "core/run.h"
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
#include "restore/format0.h"
#include "restore/pass.h"
#include "restore/select.h"
#include "tests/support/reset.h"
#include "tests/support/testutil.h"
#include "tests/support/velko.h"

namespace {

// An ID line of a format-1 disk.
std::string id_line(int number, bool subdirs = false) { return id_file_line(number, '1', subdirs); }

// Sets a host file's modification time to noon of 1 January of a year.
void set_mtime(const std::string& path, int year) { set_local_mtime(path, year, 1, 1, 12); }

// Drives C: and D:, the temporary drive T:, disks 1 to 3 of a format-1 set
// on E: (auto changer; disk 3 keeps its archives in S%03d\; no disk 4), and
// the recording archiver C:\BIN\REC.SH.
class Format1 : public ::testing::Test {
 protected:
  Sandbox box;
  HeadlessScreen screen;

  void SetUp() override {
    box.mkdir("c");
    box.mkdir("d");
    box.mkdir("t");
    box.write("set/d1/KMADSKNO.TXT", id_line(1));
    box.write("set/d1/KOLMA.LST", "");
    box.write("set/d1/DATA/BU000011.LDV", "first volume,");
    box.write("set/d2/KMADSKNO.TXT", id_line(2));
    box.write("set/d2/DATA/BU000012.LDV", "second volume");
    box.write("set/d3/KMADSKNO.TXT", id_line(3, true));
    const std::string join = box.path("t/velko$$$.LZH");
    box.write("c/BIN/REC.SH", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + box.path("rec.log") + "'\n"
                              "if [ -f '" + join + "' ]; then cat '" + join + "' > '" +
                                  box.path("joined.bin") + "'; fi\n");
    chmod(box.path("c/BIN/REC.SH").c_str(), 0755);
    ASSERT_EQ(box.start("[environment]\nTMP = 'T:\\'\n[drive.C]\ndir = 'c'\n[drive.D]\ndir = 'd'\n"
                        "[drive.T]\ndir = 't'\n[drive.E]\nfloppy = 'set'\n"),
              0);
    reset_velko_state();
    backup_format = 1;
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
  // An existing file at C: (host c/), dated in the given year.
  void existing_file(const std::string& rel, int year) {
    box.write("c/" + rel, "kept");
    set_mtime(box.path("c/" + rel), year);
  }
  void fresh() {
    std::remove(box.path("rec.log").c_str());
    std::remove(box.path("joined.bin").c_str());
    SetUp();
  }
};

TEST_F(Format1, RecordsAndTheirCommandLines) {
  // A path of 64 bytes: the list line held more than a path can.
  const std::string long_path = "C:\\" + std::string(57, 'L') + "\\X.TXT";
  // A line of 300 characters whose tail past the 255 read at once looks
  // like a record of its own.
  const std::string tail = list_record(1, 9, "C:\\TAIL.TXT");
  std::string overlong = list_record(1, 8, "C:\\" + std::string(212, 'O'));
  overlong.resize(overlong.size() - 2);
  overlong += tail;
  struct Case {
    const char* name;
    std::string list;
    int16_t mode;
    const char* target;
    int16_t overwr;
    std::vector<std::string> runs;
    int32_t files;
  } cases[] = {
      {"one run per record, each to its drive",
       list_record(1, 1, "C:\\NEW.TXT") + list_record(2, 2, "D:\\DOC\\B.TXT"), 0, "", 0,
       {"x -a1n1 E:\\DATA\\BU000001.LZH C:\\", "x -a1n1 E:\\DATA\\BU000002.LZH D:\\"}, 2},
      {"left by the decision: counted at once, no prompt, no run",
       list_record(1, 1, "C:\\OLD.TXT") + list_record(4, 2, "C:\\OLD.TXT"), 0, "", 0, {}, 2},
      {"to another drive", list_record(1, 1, "C:\\DOC\\A.TXT"), 1, "D:", 0,
       {"x -a1n1 E:\\DATA\\BU000001.LZH D:\\"}, 1},
      {"into one directory, one flat run per record",
       list_record(1, 1, "C:\\DOC\\A.TXT") + list_record(1, 2, "C:\\B.TXT"), 2, "D:\\OUT\\", 0,
       {"e -a1n1m1 E:\\DATA\\BU000001.LZH D:\\OUT\\", "e -a1n1m1 E:\\DATA\\BU000002.LZH D:\\OUT\\"},
       2},
      {"OVERWR 1 over a newer file: the file's own option",
       list_record(1, 1, "C:\\OLD.TXT") + list_record(1, 2, "C:\\NEW.TXT"), 0, "", 1,
       {"x -a1n1c E:\\DATA\\BU000001.LZH C:\\", "x -a1n1 E:\\DATA\\BU000002.LZH C:\\"}, 2},
      {"volume records skipped, split files passed over with OVERFD 0",
       list_split_record("C:\\BIG.LZH") + list_volume_record(1, 11, 1, 2, "C:\\BIG.LZH") +
           list_volume_record(2, 12, 2, 2, "C:\\BIG.LZH") + list_record(1, 3, "C:\\NEW.TXT"),
       0, "", 0, {"x -a1n1 E:\\DATA\\BU000003.LZH C:\\"}, 1},
      {"archive 1234 of a disk with subdirectories, after one without",
       list_record(1, 1, "C:\\NEW.TXT") + list_record(3, 1234, "C:\\NEW2.TXT"), 0, "", 0,
       {"x -a1n1 E:\\DATA\\BU000001.LZH C:\\", "x -a1n1 E:\\DATA\\S001\\BU001234.LZH C:\\"}, 2},
      {"a cut path is left and counted; an empty line is nothing; a line's tail is no record",
       list_record(1, 1, long_path) + "\r\n" + overlong + list_record(1, 2, "C:\\NEW.TXT"), 0, "",
       2,
       {"x -a1n1c E:\\DATA\\BU000002.LZH C:\\"}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    existing_file("OLD.TXT", 1997);
    settings.restore_mode = c.mode;
    std::strcpy(settings.restore_target, c.target);
    settings.OVERWR = c.overwr;
    work_list(c.list);
    EXPECT_EQ(restore_format1(), PASS_DONE);
    EXPECT_EQ(runs(), c.runs);
    EXPECT_EQ(files_done, c.files);
    EXPECT_EQ(archives_done, c.files);
    EXPECT_TRUE(waits().empty());   // no prompt, no question
  }
}

TEST_F(Format1, CountersAtTheirPlaces) {
  use_layout(1);
  // Three disks, seven archives, three files; the last record on disk 2.
  work_list(list_record(3, 1, "C:\\A.TXT") + list_record(1, 2, "C:\\B.TXT") +
            list_record(2, 7, "C:\\C.TXT"));
  EXPECT_EQ(restore_format1(), PASS_DONE);
  // Detailed layout, row 5: the last record's disk at 18, disks at 24, files
  // done at 42, files at 51, archives done at 64, archives at 71; no DrvFlag.
  const std::string r5 = screen_row_text(5);
  EXPECT_EQ(r5.substr(18, 3), "  2");
  EXPECT_EQ(r5.substr(24, 3), "  3");
  EXPECT_EQ(r5.substr(42, 6), "     3");
  EXPECT_EQ(r5.substr(51, 6), "     3");
  EXPECT_EQ(r5.substr(64, 6), "     3");
  EXPECT_EQ(r5.substr(71, 6), "     7");
  EXPECT_EQ(screen_row_text(7).find("DrvFlag"), std::string::npos);
}

TEST_F(Format1, SplitFilesAreJoinedIntoTheJoinFile) {
  const std::string list = list_record(1, 1, "C:\\NEW.TXT") + list_split_record("C:\\BIG.LZH") +
                           list_volume_record(1, 11, 1, 2, "C:\\BIG.LZH") +
                           list_volume_record(2, 12, 2, 2, "C:\\BIG.LZH") +
                           list_record(2, 2, "D:\\NEW.TXT");
  struct Case {
    const char* name;
    int16_t overfd_pass;
    std::vector<std::string> runs;
    int32_t files;
  } cases[] = {
      {"a format-1 set with OVERFD 1: every record",
       0,
       {"x -a1n1 E:\\DATA\\BU000001.LZH C:\\", "x -a1n1 T:\\velko$$$.LZH C:\\",
        "x -a1n1 E:\\DATA\\BU000002.LZH D:\\"},
       3},
      {"after a format-0 pass: the split files only", 1, {"x -a1n1 T:\\velko$$$.LZH C:\\"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    settings.OVERFD = 1;
    overfd_pass = c.overfd_pass;
    work_list(list);
    EXPECT_EQ(restore_format1(), PASS_DONE);
    EXPECT_EQ(runs(), c.runs);
    EXPECT_EQ(box.read("joined.bin"), "first volume,second volume");
    EXPECT_FALSE(box.exists("t/velko$$$.LZH"));
    EXPECT_EQ(files_done, c.files);
    EXPECT_TRUE(waits().empty());
  }

  // Volume 2 is not in the list: the failure box, no run, the file counted.
  fresh();
  settings.OVERFD = 1;
  work_list(list_split_record("C:\\BIG.LZH") + list_volume_record(1, 11, 1, 2, "C:\\BIG.LZH"));
  keys("RET");
  EXPECT_EQ(restore_format1(), PASS_DONE);
  EXPECT_TRUE(runs().empty());
  EXPECT_FALSE(box.exists("t/velko$$$.LZH"));
  EXPECT_EQ(files_done, 1);
  std::vector<TranscriptWait> w = waits();
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].rows[21], "        [C:\\BIG.LZH] はリストアできません");
}

TEST_F(Format1, SkippedDisk) {
  // Disk 4 is not in the set: its prompt appears, S skips it. Every record
  // handled reads one key typed ahead at the stop check, so each shows.
  settings.OVERFD = 1;
  work_list(list_record(4, 1, "C:\\A.TXT") + list_record(4, 2, "C:\\B.TXT") +
            list_split_record("C:\\BIG.LZH") + list_volume_record(1, 11, 1, 2, "C:\\BIG.LZH") +
            list_volume_record(2, 12, 2, 2, "C:\\BIG.LZH") +
            list_record(4, 3, "C:\\C.TXT") + list_record(1, 4, "C:\\D.TXT"));
  keys("S +x +x +x +x +x");
  EXPECT_EQ(restore_format1(), PASS_DONE);
  EXPECT_EQ(runs(), std::vector<std::string>{"x -a1n1 E:\\DATA\\BU000004.LZH C:\\"});
  EXPECT_EQ(files_done, 1);
  EXPECT_EQ(archives_done, 1);
  std::vector<TranscriptWait> w = waits();
  ASSERT_EQ(w.size(), 6u);
  EXPECT_EQ(w[1].rows[20], "");   // A: the prompt's record, not counted
  EXPECT_EQ(w[2].rows[20], "        ディスク #004 をスキップします SkipFiles = 1");
  EXPECT_EQ(w[3].rows[20], w[2].rows[20]);   // the split file: passed over without a word
  EXPECT_EQ(w[4].rows[20], "        ディスク #004 をスキップします SkipFiles = 2");
  EXPECT_EQ(w[5].rows[20], "");   // D: another disk, the skip is over
}

TEST_F(Format1, ProtectedTargetsByRsatrb) {
  struct Case {
    const char* name;
    int16_t rsatrb;
    uint8_t attr;
    const char* keys;
    bool run;
    uint8_t after;
    size_t waits;
  } cases[] = {
      {"0: not looked at", 0, DOSATTR_READONLY, "", true, DOSATTR_READONLY, 0},
      {"1, no: left as it is", 1, DOSATTR_READONLY, "n", false, DOSATTR_READONLY, 1},
      {"1, yes: released", 1, DOSATTR_READONLY | DOSATTR_ARCHIVE, "y", true, 0, 1},
      {"2: released without a question", 2, DOSATTR_HIDDEN, "", true, 0, 0},
      {"2: an archive bit alone protects nothing", 2, DOSATTR_ARCHIVE, "", true, DOSATTR_ARCHIVE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    existing_file("RO.TXT", 1990);
    ASSERT_EQ(dos_set_attr("C:\\RO.TXT", c.attr), 0);
    settings.RSATRB = c.rsatrb;
    work_list(list_record(1, 1, "C:\\RO.TXT"));
    keys(c.keys);
    EXPECT_EQ(restore_format1(), PASS_DONE);
    EXPECT_EQ(runs().size(), c.run ? 1u : 0u);
    uint8_t attr = 0xFF;
    ASSERT_EQ(dos_get_attr("C:\\RO.TXT", &attr), 0);
    EXPECT_EQ(attr, c.after);
    EXPECT_EQ(files_done, 1);
    std::vector<TranscriptWait> w = waits();
    ASSERT_EQ(w.size(), c.waits);
    if (!w.empty()) {
      EXPECT_EQ(w[0].rows[20], "        属性を解除してリストアします");
    }
  }
  // A directory where the file would go keeps its attributes.
  fresh();
  box.mkdir("c/SUB.TXT");
  ASSERT_EQ(dos_set_attr("C:\\SUB.TXT", DOSATTR_DIRECTORY | DOSATTR_HIDDEN), 0);
  settings.RSATRB = 2;
  settings.OVERWR = 2;
  work_list(list_record(1, 1, "C:\\SUB.TXT"));
  EXPECT_EQ(restore_format1(), PASS_DONE);
  uint8_t attr = 0;
  ASSERT_EQ(dos_get_attr("C:\\SUB.TXT", &attr), 0);
  EXPECT_EQ(attr, DOSATTR_DIRECTORY | DOSATTR_HIDDEN);
}

TEST_F(Format1, StoppedRuns) {
  const std::string list = list_record(1, 1, "C:\\A.TXT") + list_record(1, 2, "C:\\B.TXT");
  // ESC at the second question.
  settings.ASKRES = 1;
  work_list(list);
  keys("RET ESC");
  EXPECT_EQ(restore_format1(), PASS_STOPPED);
  EXPECT_EQ(runs().size(), 1u);
  EXPECT_EQ(files_done, 1);

  // ESC typed ahead while the first record is handled, and y.
  fresh();
  work_list(list);
  keys("+ESC y");
  EXPECT_EQ(restore_format1(), PASS_STOPPED);
  EXPECT_EQ(runs().size(), 1u);

  // An archiver that cannot be started, and ESC at its report.
  fresh();
  std::strcpy(archiver_path, "C:\\BIN\\NONE.EXE");
  work_list(list);
  keys("ESC");
  EXPECT_EQ(restore_format1(), PASS_STOPPED);
  EXPECT_EQ(files_done, 0);
}

TEST_F(Format1, RecordWithoutAPathIsLeftUnasked) {
  // Its line ends before the path's column: it names no file to ask about
  // or to extract, and is counted as a file left.
  settings.ASKRES = 1;
  work_list(list_record(1, 1, "").substr(0, 30) + "\r\n" + list_record(1, 2, "C:\\NEW.TXT"));
  keys("RET");
  EXPECT_EQ(restore_format1(), PASS_DONE);
  EXPECT_EQ(runs(), std::vector<std::string>{"x -a1n1 E:\\DATA\\BU000002.LZH C:\\"});
  EXPECT_EQ(waits().size(), 1u);
  EXPECT_EQ(files_done, 2);
}

}  // namespace
