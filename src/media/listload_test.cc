#include "media/listload.h"

#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "core/counts.h"
#include "core/field.h"
#include "core/listrec.h"
#include "core/paths.h"
#include "core/report.h"
#include "core/settings.h"
#include "platform/bios/text.h"
#include "platform/dos/dos.h"
#include "platform/dos/textstream.h"
#include "platform/frontend/screen_text.h"
#include "tests/support/reset.h"
#include "tests/support/testutil.h"
#include "tests/support/velko.h"

namespace {

std::string g_output;   // everything VELKO printed

void capture(int handle, const char* bytes, uint32_t count) {
  if (handle != DOS_STDOUT) return;
  g_output.append(bytes, count);
  console_driver_write(bytes, count);
}

// バックアップリストファイルを読み込んでいます (44 bytes)
const std::string kNotice =
    "\x83\x6f\x83\x62\x83\x4e\x83\x41\x83\x62\x83\x76\x83\x8a\x83\x58\x83\x67\x83\x74\x83\x40"
    "\x83\x43\x83\x8b\x82\xf0\x93\xc7\x82\xdd\x8d\x9e\x82\xf1\x82\xc5\x82\xa2\x82\xdc\x82\xb7";

// A list line with the mark, disk and archive at their columns.
std::string entry(char mark, int disk, int archive, const char* path) {
  char line[128];
  std::snprintf(line, sizeof line, "%c%-6d%-7d960315 231502          20 %s\r\n", mark, disk, archive, path);
  return line;
}

// C: the temporary drive, D: a temporary drive with 200 bytes free, E: the
// floppy drive with the list disk in its slot.
class ListLoad : public ::testing::Test {
 protected:
  Sandbox box;
  void SetUp() override {
    reset_velko_state();
    box.mkdir("c");
    box.mkdir("d");
    box.mkdir("e/disk01");
    std::string error;
    ASSERT_EQ(box.start("[drive.C]\ndir = \"c\"\n[drive.D]\ndir = \"d\"\nfree = 200\n"
                        "[drive.E]\nfloppy = \"e\"\ninserted = \"disk01\"\n",
                        &error),
              0)
        << error;
    console_reset_state();
    g_output.clear();
    dos_set_output_sink(capture);
    copy_field(work_list_path, "C:\\kolma$$$.bup");
  }
  void TearDown() override {
    dos_set_output_sink(nullptr);
    settings_reset_state();
    paths_reset_state();
    counts_reset_state();
  }
};

TEST_F(ListLoad, CountsInAnyOrderAndAnExactCopy) {
  std::string list = entry('#', 2, 40, "C:\\B") + entry('#', 1, 57, "C:\\A") + entry(' ', 3, 9, "C:\\C") +
                     entry('#', 3, 12, "C:\\D") + entry('-', 1, 1, "C:\\E") + entry('#', 2, 3, "C:\\F");
  box.write("e/disk01/KOLMA.LST", list);
  hash_line_count = 0;
  disk_count = 9;       // loading starts the two maxima afresh
  archive_count = 99;
  EXPECT_EQ(load_backup_list(), LIST_COPIED);
  EXPECT_EQ(disk_count, 3);
  EXPECT_EQ(archive_count, 57);
  EXPECT_EQ(hash_line_count, 4);   // "#" lines only
  EXPECT_EQ(box.read("c/kolma$$$.bup"), list);
  // The notice through %-60s, then 60 blanks over it; the row is blank again.
  EXPECT_EQ(g_output, kNotice + std::string(16, ' ') + std::string(60, ' '));
  EXPECT_EQ(screen_row_text(20), "");
}

TEST_F(ListLoad, EmptyListAndMissingList) {
  EXPECT_EQ(load_backup_list(), LIST_NOT_OPENED);   // no list: nothing shown, no work file
  EXPECT_EQ(g_output, "");
  EXPECT_FALSE(box.exists("c/kolma$$$.bup"));

  box.write("e/disk01/KOLMA.LST", "");
  disk_count = 5;
  archive_count = 5;
  EXPECT_EQ(load_backup_list(), LIST_COPIED);
  EXPECT_EQ(disk_count, 1);
  EXPECT_EQ(archive_count, 0);
  EXPECT_EQ(hash_line_count, 0);
  ASSERT_TRUE(box.exists("c/kolma$$$.bup"));
  EXPECT_EQ(box.read("c/kolma$$$.bup"), "");
}

TEST_F(ListLoad, DetailedDisplayUsesRowSeven) {
  use_layout(1);
  con_locate(0, 7);
  con_print("%s", std::string(80, 'X').c_str());
  g_output.clear();
  box.write("e/disk01/KOLMA.LST", entry('#', 1, 1, "C:\\A"));
  EXPECT_EQ(load_backup_list(), LIST_COPIED);
  EXPECT_EQ(g_output, kNotice + std::string(32, ' ') + std::string(76, ' '));
  EXPECT_EQ(screen_row_text(7), "XX" + std::string(76, ' ') + "XX");
}

TEST_F(ListLoad, LongLinesAndStrayBytes) {
  // A 300-character line is copied whole; each 127-character piece counts as
  // a line of its own (the second one starts with "#5"). A NUL byte becomes a
  // blank, so the next line stays a line of its own with its columns.
  std::string long_line = entry('#', 1, 2, "C:\\L");
  long_line.resize(long_line.size() - 2);
  long_line += std::string(127 - long_line.size(), 'p') + "#5     77" + std::string(300 - 136, 'q') + "\r\n";
  std::string with_nul = entry('#', 1, 3, "C:\\N");
  with_nul[41] = 0;
  std::string list = long_line + with_nul + entry('#', 2, 4, "C:\\Z");
  box.write("e/disk01/KOLMA.LST", list);
  EXPECT_EQ(load_backup_list(), LIST_COPIED);
  EXPECT_EQ(disk_count, 5);
  EXPECT_EQ(archive_count, 77);
  EXPECT_EQ(hash_line_count, 4);
  std::string expected = list;
  expected[long_line.size() + 41] = ' ';
  EXPECT_EQ(box.read("c/kolma$$$.bup"), expected);
}

TEST_F(ListLoad, WorkFileThatCannotBeMadeEndsWith13) {
  box.write("e/disk01/KOLMA.LST", entry('#', 1, 1, "C:\\A"));
  copy_field(work_list_path, "C:\\NODIR\\kolma$$$.bup");
  EXPECT_EXIT(load_backup_list(), ::testing::ExitedWithCode(13), "");
}

TEST_F(ListLoad, FullTemporaryDriveEndsWith16) {
  std::string list;
  for (int i = 1; i <= 10; i++) list += entry('#', 1, i, "C:\\FILE.TXT");
  box.write("e/disk01/KOLMA.LST", list);
  copy_field(work_list_path, "D:\\kolma$$$.bup");
  EXPECT_EXIT(load_backup_list(), ::testing::ExitedWithCode(16), "");
  EXPECT_FALSE(box.exists("d/kolma$$$.bup"));   // the exit routine removed the partial copy
}

// Each file and split-file record gets its report entry, keyed by where
// its line starts in the work list: a pass that reads the work list finds
// every record's entry at the position it reads it from. Volume records,
// empty lines and the tail of a long line have none.
TEST_F(ListLoad, EveryFileRecordGetsItsReportEntryAtItsWorkListLine) {
  std::string long_line = entry('#', 1, 2, "C:\\LONG");
  long_line.resize(long_line.size() - 2);
  long_line += std::string(300, 'p') + "\r\n";   // read in two pieces by a pass
  const std::string list = entry('#', 1, 1, "C:\\A.TXT") + list_split_record("C:\\BIG.DAT") +
                           list_volume_record(1, 5, 1, 1, "C:\\BIG.DAT") + "\r\n" + long_line +
                           "D" + entry(' ', 2, 3, "C:\\B.TXT").substr(1) + entry('-', 2, 4, "C:\\C.TXT");
  box.write("e/disk01/KOLMA.LST", list);
  ASSERT_EQ(load_backup_list(), LIST_COPIED);
  ASSERT_TRUE(report_list_loaded());
  struct Want {
    const char* path;
    int line;
    bool split;
  } want[] = {{"C:\\A.TXT", 1, false},
              {"C:\\BIG.DAT", 2, true},
              {"C:\\LONG", 5, false},   // its path cut at 63 bytes
              {"C:\\C.TXT", 7, false}};
  ASSERT_EQ(report_count(), 4);
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(report_entry(i).path.substr(0, i == 2 ? 7 : std::string::npos), want[i].path);
    EXPECT_EQ(report_entry(i).line, want[i].line);
    EXPECT_EQ(report_entry(i).split, want[i].split);
  }
  EXPECT_EQ(report_entry(2).path.size(), 63u);
  EXPECT_EQ(report_entry(2).disk, 1);
  EXPECT_EQ(report_entry(2).archive, 2);
  // Read back as a pass reads the work list, line by line: the entries are
  // at the places the lines start.
  TextStream* work = ts_open("C:\\kolma$$$.bup", "r");
  ASSERT_NE(work, nullptr);
  std::vector<int> found;
  char line[256];
  for (;;) {
    const int32_t at = ts_tell(work);
    if (ts_gets(line, sizeof line, work) == nullptr) break;
    found.push_back(report_find(at));
  }
  ts_close(work);
  EXPECT_EQ(found, (std::vector<int>{0, 1, -1, -1, 2, -1, -1, 3}));
  EXPECT_TRUE(report_notes().empty());
}

// A read error while the list is loaded ends it as its end does, and the
// report says after which line; a list that cannot be opened is noted too.
TEST_F(ListLoad, ReadErrorsAreNotedForTheSummary) {
  EXPECT_EQ(load_backup_list(), LIST_NOT_OPENED);
  ASSERT_EQ(report_notes().size(), 1u);
  EXPECT_EQ(report_notes()[0], "the list E:\\KOLMA.LST could not be opened");

  std::string list;
  for (int i = 1; i <= 1000; i++) list += entry('#', 1, i, "C:\\FILE.TXT");
  box.write("e/disk01/KOLMA.LST", list);
  std::string error;
  ASSERT_EQ(box.start("[drive.C]\ndir = \"c\"\n[drive.E]\nfloppy = \"e\"\ninserted = \"disk01\"\n"
                      "damaged = ['KOLMA.LST@40000']\n",
                      &error),
            0)
      << error;
  dos_set_output_sink(capture);
  ASSERT_EQ(load_backup_list(), LIST_COPIED);
  ASSERT_EQ(report_notes().size(), 1u);
  const std::string& note = report_notes()[0];
  ASSERT_EQ(note.rfind("the list could not be read past line ", 0), 0u) << note;
  const int lines = std::stoi(note.substr(note.rfind(' ') + 1));
  EXPECT_LT(lines, 1000);
  EXPECT_EQ(report_count(), lines);
  EXPECT_LE(lines * int(entry('#', 1, 1, "C:\\FILE.TXT").size()), 40000);
}

}  // namespace
