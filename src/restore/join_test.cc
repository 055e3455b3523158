// The split-volume join driven in-process: a work list on the temporary
// drive C:, a format-2 set of three disks on E: (disk 3 keeps its files in
// S%03d\), the headless display with a key script where the user is asked.
#include "restore/join.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/panel.h"
#include "core/backup_set.h"
#include "core/listrec.h"
#include "core/settings.h"
#include "media/crit.h"
#include "media/diskprompt.h"
#include "media/idfile.h"
#include "platform/bios/text.h"
#include "platform/dos/dos.h"
#include "platform/dos/textstream.h"
#include "platform/frontend/screen_text.h"
#include "tests/support/reset.h"
#include "tests/support/testutil.h"
#include "tests/support/velko.h"

namespace {

// An ID line of a format-2 disk: number from column 1, format at 10, the
// subdirectory flag at 12, version at 29.
std::string id_line(int number, bool subdirs = false) {
  std::string line = "#" + std::to_string(number);
  line.resize(30, ' ');
  line[10] = '2';
  line[12] = subdirs ? 'D' : ' ';
  line[29] = '2';
  return line + "\r\n";
}

// Puts text into line at a column, widening the line with blanks.
void place(std::string& line, size_t column, const std::string& text) {
  if (line.size() < column + text.size()) line.resize(column + text.size(), ' ');
  line.replace(column, text.size(), text);
}

// A split-file record and a file record (archive 7, 960315 120000, attributes 20).
std::string file_record(const std::string& path, bool split) {
  std::string line = split ? "#D" : "#1";
  place(line, 7, "7");
  place(line, 14, "960315");
  place(line, 21, "120000");
  place(line, 37, "20");
  place(line, 40, path);
  return line + "\r\n";
}
std::string split_record(const std::string& path) { return file_record(path, true); }

// A volume record: volume `index` of `count` in volume file `archive` on `disk`.
std::string volume(int index, int count, const std::string& path, int disk = -1, int archive = -1) {
  std::string line = "D";
  place(line, 8, std::to_string(disk < 0 ? index : disk));
  place(line, 14, std::to_string(archive < 0 ? index : archive));
  place(line, 21, std::to_string(index));
  place(line, 27, std::to_string(count));
  place(line, 33, path);
  return line + "\r\n";
}

// The bytes of volume k (volume file k on disk k).
std::string volume_data(int k) { return std::string(size_t(k) * 20000 + 7, char('a' + k)); }

const std::string kPath = "C:\\DATA\\BIG.DAT";
const std::string kOther = file_record("C:\\OTHER.TXT", false);
const char kTarget[] = "D:\\OUT\\BIG.DAT";

using Wait = TranscriptWait;

class Join : public ::testing::Test {
 protected:
  Sandbox box;
  HeadlessScreen screen;

  void SetUp() override {
    box.mkdir("c");
    box.write("set/d1/KMADSKNO.TXT", id_line(1));
    box.write("set/d1/DATA/BU000001.KMV", volume_data(1));
    box.write("set/d2/KMADSKNO.TXT", id_line(2));
    box.write("set/d2/DATA/BU000002.KMV", volume_data(2));
    box.write("set/d3/KMADSKNO.TXT", id_line(3, true));
    box.write("set/d3/DATA/S000/BU000003.KMV", volume_data(3));
    start("auto");
  }
  void TearDown() override {
    HeadlessScreen::reset();
    dos_set_output_sink(nullptr);
  }
  void start(const char* changer) {
    ASSERT_EQ(box.start(std::string("[environment]\nTMP = 'C:\\WORK'\n[drive.C]\ndir = 'c'\n"
                                    "[drive.E]\nfloppy = 'set'\nchanger = '") +
                        changer + "'\n"),
              0);
    reset_velko_state();   // the machine was reset by its start: now every module of VELKO
    build_id_file_path();
    dos_set_output_sink(console_sink);
    keys("");
  }
  void keys(const char* script) { screen.start(script, false); }
  void layout(int dspmod) {
    use_layout(dspmod);
  }
  std::vector<Wait> waits() { return screen.waits(); }

  struct Outcome {
    int16_t result = -1;
    std::string next;       // the line read after the join
    std::string expected;   // the line that follows the split-file record
  };
  // Writes the work list, reads it up to its first split-file record and
  // joins that file into C:\velko$$$.TMP.
  Outcome join(const std::string& list) {
    box.write("c/kolma$$$.bup", list);
    Outcome out;
    for (size_t at = 0, end; (end = list.find("\r\n", at)) != std::string::npos; at = end + 2) {
      if (list[at] != 'D' && list[at + 1] == 'D') {
        const size_t next = end + 2;
        out.expected = list.substr(next, list.find("\r\n", next) - next) + "\n";
        break;
      }
    }
    TextStream* stream = ts_open("C:\\kolma$$$.bup", "r");
    EXPECT_NE(stream, nullptr);
    if (stream == nullptr) return out;
    char line[256];
    while (ts_gets(line, sizeof line, stream) != nullptr) {
      ListFileRecord record;
      cut_at_newline(line);
      if (parse_list_line(line, &record, nullptr) != LIST_SPLIT_FILE) continue;
      out.result = join_volumes(record.path, "C:\\velko$$$.TMP", stream, kTarget);
      if (ts_gets(line, sizeof line, stream) != nullptr) out.next = line;
      break;
    }
    ts_close(stream);
    return out;
  }
};

const char kNotFound[] = "        分割ファイルが見つかりません";
const char kTempError[] = "        テンポラリドライブエラーです";
const char kCannot[] = "        [D:\\OUT\\BIG.DAT] はリストアできません";
const char kPress[] = "        [RET] を押してください";

TEST_F(Join, VolumesFoundForwardAndAfterARewind) {
  const std::string p63 = "C:\\" + std::string(60, 'L');   // a path as long as a path can be
  std::string fragment(255, 'x');                            // a line read in two pieces
  fragment = "#1" + fragment.substr(2) + volume(2, 2, kPath);
  struct Case {
    const char* name;
    std::string list;
    int16_t result;
    std::string joined;         // the join file afterwards
    const char* message;        // row 20 of the failure box; nullptr: nothing was shown
  } cases[] = {
      {"volumes 1, 2, 3 right after the record",
       split_record(kPath) + volume(1, 3, kPath) + volume(2, 3, kPath) + volume(3, 3, kPath) + kOther,
       JOIN_DONE, volume_data(1) + volume_data(2) + volume_data(3), nullptr},
      {"volumes before the record, in the order 2, 1",
       volume(2, 2, kPath) + volume(1, 2, kPath) + split_record(kPath) + kOther, JOIN_DONE,
       volume_data(1) + volume_data(2), nullptr},
      {"volume 1 after the record, volume 2 before it",
       volume(2, 2, kPath) + split_record(kPath) + volume(1, 2, kPath) + kOther, JOIN_DONE,
       volume_data(1) + volume_data(2), nullptr},
      {"volumes of another file are passed over",
       split_record(kPath) + volume(1, 2, "C:\\DATA\\BIG.DA", 2, 2) + volume(1, 2, kPath) +
           volume(2, 2, kPath + " ", 3, 3) + volume(2, 2, kPath) + kOther,
       JOIN_DONE, volume_data(1) + volume_data(2), nullptr},
      {"a path differing only in case does not match",
       split_record(kPath) + volume(1, 2, kPath) + volume(2, 2, "C:\\DATA\\big.dat") + kOther,
       JOIN_FAILED, volume_data(1), kNotFound},
      {"volume 2 missing from the list",
       split_record(kPath) + volume(1, 3, kPath) + volume(3, 3, kPath) + kOther, JOIN_FAILED,
       volume_data(1), kNotFound},
      {"a volume count of 1 ends the join after volume 1",
       split_record(kPath) + volume(1, 1, kPath) + volume(2, 2, kPath) + kOther, JOIN_DONE,
       volume_data(1), nullptr},
      {"a volume file missing on its disk",
       split_record(kPath) + volume(1, 2, kPath) + volume(2, 2, kPath, 2, 9) + kOther, JOIN_FAILED,
       volume_data(1), kTempError},
      {"the rest of an overlong line is no record",
       split_record(kPath) + volume(1, 2, kPath) + fragment + kOther, JOIN_FAILED, volume_data(1),
       kNotFound},
      {"a volume path longer than a path can be never matches",
       split_record(p63) + volume(1, 2, p63) + volume(2, 2, p63 + "MORE") + kOther, JOIN_FAILED,
       volume_data(1), kNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A join file of an earlier run is no part of this one.
    box.write("c/velko$$$.TMP", "stale");
    keys("RET");
    const Outcome out = join(c.list);
    EXPECT_EQ(out.result, c.result);
    EXPECT_TRUE(box.read("c/velko$$$.TMP") == c.joined) << box.read("c/velko$$$.TMP").size();
    EXPECT_EQ(out.next, out.expected);   // back just after the record
    const std::vector<Wait> w = waits();
    if (c.message == nullptr) {
      EXPECT_TRUE(w.empty());   // every disk was in the drive: nothing was asked
    } else {
      ASSERT_EQ(w.size(), 1u);
      EXPECT_EQ(w[0].rows[20], c.message);
      EXPECT_EQ(w[0].rows[21], kCannot);
      EXPECT_EQ(w[0].rows[22], kPress);
    }
    for (int row = 20; row <= 22; row++) EXPECT_EQ(screen_row_text(row), "") << row;
  }
}

TEST_F(Join, DisksAskedInVolumeOrderWithTheLabel) {
  start("manual");
  layout(1);
  keys("INSERT:d1 RET INSERT:d2 RET INSERT:d3 RET");
  const Outcome out = join(split_record(kPath) + volume(1, 3, kPath) + volume(2, 3, kPath) +
                           volume(3, 3, kPath) + kOther);
  EXPECT_EQ(out.result, JOIN_DONE);
  EXPECT_TRUE(box.read("c/velko$$$.TMP") == volume_data(1) + volume_data(2) + volume_data(3));
  const std::vector<Wait> w = waits();
  ASSERT_EQ(w.size(), 3u);
  for (int k = 0; k < 3; k++) {
    SCOPED_TRACE(k + 1);
    EXPECT_EQ(w[k].rows[20],
              "  ﾊﾞｯｸｱｯﾌﾟ用ﾃﾞｨｽｸ #" + std::to_string(k + 1) + " を ﾄﾞﾗｲﾌﾞ E: に挿入してください");
    EXPECT_EQ(w[k].rows[22], "  <[RET]:ＯＫ / C:シェル起動 / S:ファイルスキップ / N:中止>");
    EXPECT_EQ(w[k].rows[7].substr(w[k].rows[7].size() - 9), "結合中");
  }
  EXPECT_EQ(screen_row_text(7), "");   // the label is gone
}

TEST_F(Join, SkipAtAVolumePromptFailsTheFile) {
  start("manual");
  keys("INSERT:d1 RET S RET");
  const Outcome out =
      join(split_record(kPath) + volume(1, 2, kPath) + volume(2, 2, kPath) + kOther);
  EXPECT_EQ(out.result, JOIN_FAILED);
  EXPECT_EQ(out.next, out.expected);
  EXPECT_TRUE(box.read("c/velko$$$.TMP") == volume_data(1));   // the caller removes it
  const std::vector<Wait> w = waits();
  ASSERT_EQ(w.size(), 3u);   // disk 1, disk 2 answered with S, the failure box
  EXPECT_NE(w[1].rows[20].find("#2"), std::string::npos);
  EXPECT_EQ(w[2].rows[20], kTempError);
  EXPECT_EQ(w[2].rows[21], kCannot);
  EXPECT_EQ(w[2].rows[22], kPress);
}

TEST_F(Join, StopAtAVolumePromptEndsTheRunWithoutAJoinFile) {
  keys("N");
  // Volume 2 lies on a disk that the set does not have: its prompt is shown.
  EXPECT_EXIT(join(split_record(kPath) + volume(1, 2, kPath) + volume(2, 2, kPath, 4, 2)),
              ::testing::ExitedWithCode(0), "");
  EXPECT_FALSE(box.exists("c/velko$$$.TMP"));
}

TEST_F(Join, JoinFileNames) {
  struct Case {
    const char* tmp;
    const char* temp;
    const char* extension;
    const char* name;
    const char* host;   // the file of that name, deleted by the call
  } cases[] = {
      {"C:\\WORK\\TEMP", "D:\\", "TMP", "C:\\velko$$$.TMP", "c/velko$$$.TMP"},
      {"", "C:\\TEMP", "LZH", "C:\\velko$$$.LZH", "c/velko$$$.LZH"},
      {"", "", "TMP", "velko$$$.TMP", "c/VELKO$$$.TMP"},   // the current directory, C:\ here
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dos_setenv("TMP", c.tmp);
    dos_setenv("TEMP", c.temp);
    box.write(c.host, "left over");
    char name[PATH_FIELD];
    make_temp_name(name, c.extension);
    EXPECT_STREQ(name, c.name);
    EXPECT_FALSE(box.exists(c.host));
  }
}

TEST_F(Join, VolumeFileNames) {
  struct Case {
    int16_t format, subdirs;
    char drive;
    int32_t n;
    const char* name;
  } cases[] = {
      {0, 0, 'E', 12, "E:\\BU000012.LDV"},
      {1, 0, 'E', 12, "E:\\DATA\\BU000012.LDV"},
      {2, 0, 'E', 12, "E:\\DATA\\BU000012.KMV"},
      {0, 1, 'A', 999, "A:\\S000\\BU000999.LDV"},
      {2, 1, 'B', 1234, "B:\\DATA\\S001\\BU001234.KMV"},
  };
  for (const Case& c : cases) {
    backup_format = c.format;
    disk_subdirs = c.subdirs;
    settings.FDDDRV = c.drive;
    char name[PATH_FIELD];
    volume_file_name(c.n, name);
    EXPECT_STREQ(name, c.name);
  }
}

}  // namespace
