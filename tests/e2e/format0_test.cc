// The format-0 restore through the built `velko` run headless: sets written
// by mkset, the machine's LHA (velko-lha) or a host script standing in for
// the archiver (#UNPACK) that records its command lines, and the restored
// tree, the transcript and the exit status checked afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;

// The set's times and the restored files' agree on the zone.
const std::vector<std::string> kUtc = {"TZ=UTC"};

// The machine: C: and D: to restore to, the temporary drive T:, the tools
// drive X: with the recording archiver, the set's disks on E: with the
// auto changer; the program C:\KOLMA\VELKO.EXE with its environment file.
class Format0E2E : public ::testing::Test {
 protected:
  Sandbox box;

  void SetUp() override {
    for (const char* d : {"c/KOLMA", "d", "t", "x"}) box.mkdir(d);
    box.write("velko.toml",
              "[machine]\nprogram = 'C:\\KOLMA\\VELKO.EXE'\n"
              "[environment]\nTMP = 'T:\\'\n"
              "[drive.C]\ndir = \"c\"\n[drive.D]\ndir = \"d\"\n[drive.T]\ndir = \"t\"\n"
              "[drive.X]\ndir = \"x\"\n[drive.E]\nfloppy = \"disks\"\n");
    // printf, not echo: echo would take the "\v" of "T:\velko$$$.LZH" for
    // an escape.
    write_program(box, "x/REC.SH",
                  "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + box.path("rec.log") + "'\n");
  }
  // The environment file: the lines, each ended by CR LF.
  void env_file(const std::vector<std::string>& lines) { write_kolma_cfg(box, lines); }
  void recording_archiver(const std::vector<std::string>& more = {}) {
    std::vector<std::string> lines = {"#UNPACK=X:\\REC.SH"};
    lines.insert(lines.end(), more.begin(), more.end());
    env_file(lines);
  }
  // Writes the set of the manifest into disks/ with mkset.
  void make_set(const std::string& manifest) {
    ProgramRun r = e2e::make_set(box, manifest, kUtc);
    ASSERT_EQ(r.status, 0) << r.err << r.out;
  }
  // The recorded command lines, one a run.
  std::vector<std::string> runs() { return split_lines(box.read("rec.log")); }
  static bool have_velko_lha() { return fs::exists(kLha); }
};

// Three disks; archive 2 holds files of C: and D: (one run per file), the
// others are whole-archive runs; stored and jlha-compressed archives.
const char three_disks[] = R"(format = 0
date = 1996-03-15
time = 23:15:02
[[disk]]
folder = "disk1"
[[disk]]
folder = "disk2"
[[disk]]
folder = "disk3"
[[file]]
path = 'C:\DOC\MEMO.TXT'
text = "memo\r\n"
archive = 1
attr = 0x21
[[file]]
path = 'C:\DOC\ソフト\表.TXT'
text = "日本語のメモ\r\n"
archive = 1
date = 2005-04-01
time = 08:30:00
[[file]]
path = 'D:\WORK\DATA.BIN'
size = 30000
pattern = "0123456789 the data of the work\r\n"
archive = 2
disk = 2
lzh = "lh5"
[[file]]
path = 'C:\TOOLS\TOOL.COM'
size = 5000
byte = 0xE9
archive = 2
disk = 2
lzh = "lh5"
attr = 0x22
[[file]]
path = 'C:\日本\長い名前.DOC'
text = "three\r\n"
archive = 3
disk = 3
lzh = "lh6"
date = 1999-12-31
time = 23:59:58
)";

TEST_F(Format0E2E, ThreeDiskSetIsRestoredWithTheMachinesLha) {
  if (!have_velko_lha()) GTEST_SKIP() << "velko-lha is not built";
  make_set(three_disks);
  env_file({});
  ProgramRun run = run_velko(box, {}, "", kUtc);
  ASSERT_EQ(run.status, 0) << run.err << run.out << run.transcript;
  std::vector<Screen> s = screens(run.transcript);
  ASSERT_EQ(s.size(), 1u) << run.transcript;   // nothing was asked
  EXPECT_EQ(s[0].header, "=== exit 0 ===");

  struct Want {
    const char* host;
    std::string content;
    time_t mtime;
    int attributes;
  } want[] = {
      {"c/DOC/MEMO.TXT", "memo\r\n", utc(1996, 3, 15, 23, 15, 2), 0x21},
      {"c/DOC/ソフト/表.TXT", "日本語のメモ\r\n", utc(2005, 4, 1, 8, 30, 0), 0x20},
      {"d/WORK/DATA.BIN", "", utc(1996, 3, 15, 23, 15, 2), 0x20},
      {"c/TOOLS/TOOL.COM", std::string(5000, '\xE9'), utc(1996, 3, 15, 23, 15, 2), 0x22},
      {"c/日本/長い名前.DOC", "three\r\n", utc(1999, 12, 31, 23, 59, 58), 0x20},
  };
  std::string pattern;
  while (pattern.size() < 30000) pattern += "0123456789 the data of the work\r\n";
  want[2].content = pattern.substr(0, 30000);
  for (const Want& w : want) {
    SCOPED_TRACE(w.host);
    EXPECT_TRUE(read_file(box.path(w.host)) == w.content);
    EXPECT_EQ(mtime_of(box.path(w.host)), w.mtime);
    EXPECT_EQ(dos_attributes(box.path(w.host)), w.attributes);
  }
  // Nothing but the set's files came to C: and D:, and the work list is gone.
  int files = 0;
  for (const char* d : {"c", "d"})
    for (auto& e : fs::recursive_directory_iterator(box.path(d)))
      if (e.is_regular_file() && e.path().filename() != "KOLMA.CFG") files++;
  EXPECT_EQ(files, 5);
  EXPECT_TRUE(fs::is_empty(box.path("t")));
}

TEST_F(Format0E2E, NewerExistingFileKeepsItsContent) {
  if (!have_velko_lha()) GTEST_SKIP() << "velko-lha is not built";
  make_set(R"(format = 0
date = 1996-03-15
time = 12:00:00
[[disk]]
folder = "disk1"
[[file]]
path = 'C:\KEEP.TXT'
text = "from the set\r\n"
archive = 1
[[file]]
path = 'C:\NEW.TXT'
text = "new\r\n"
archive = 1
[[file]]
path = 'C:\KEEP2.TXT'
text = "from the set\r\n"
archive = 2
)");
  env_file({"#OVERWR=0"});
  // Existing files from 1997, newer than the listed 1996 ones.
  for (const char* f : {"c/KEEP.TXT", "c/KEEP2.TXT"}) {
    box.write(f, "mine\r\n");
    timespec t[2] = {{utc(1997, 1, 1, 0, 0, 0), 0}, {utc(1997, 1, 1, 0, 0, 0), 0}};
    utimensat(AT_FDCWD, box.path(f).c_str(), t, 0);
  }
  ProgramRun run = run_velko(box, {}, "", kUtc);
  ASSERT_EQ(run.status, 0) << run.err << run.out << run.transcript;
  // Archive 1 is extracted for NEW.TXT, without "c": the archiver leaves
  // the newer KEEP.TXT; archive 2 is not opened at all.
  EXPECT_EQ(box.read("c/NEW.TXT"), "new\r\n");
  EXPECT_EQ(box.read("c/KEEP.TXT"), "mine\r\n");
  EXPECT_EQ(box.read("c/KEEP2.TXT"), "mine\r\n");
}

// The command lines of the same three-disk set, recorded.
TEST_F(Format0E2E, CommandLinesOfTheSet) {
  make_set(three_disks);
  struct Case {
    const char* name;
    std::vector<std::string> args, env;
    std::vector<std::string> runs;
  } cases[] = {
      {"own drives: archive 2 file by file",
       {},
       {},
       {"x -a1n1 E:\\BU000001.LZH C:\\", "x -p1a1n1 E:\\BU000002.LZH D:\\ \\WORK\\DATA.BIN",
        "x -p1a1n1 E:\\BU000002.LZH C:\\ \\TOOLS\\TOOL.COM", "x -a1n1 E:\\BU000003.LZH C:\\"}},
      {"/R D: one run per archive",
       {"/R", "D:"},
       {},
       {"x -a1n1 E:\\BU000001.LZH D:\\", "x -a1n1 E:\\BU000002.LZH D:\\",
        "x -a1n1 E:\\BU000003.LZH D:\\"}},
      {"/D D:\\OUT one run per archive, flat",
       {"/D", "D:\\OUT"},
       {},
       {"e -a1n1m1 E:\\BU000001.LZH D:\\OUT\\", "e -a1n1m1 E:\\BU000002.LZH D:\\OUT\\",
        "e -a1n1m1 E:\\BU000003.LZH D:\\OUT\\"}},
      {"OVERWR 2: every line with c",
       {},
       {"#OVERWR=2"},
       {"x -a1n1c E:\\BU000001.LZH C:\\", "x -p1a1n1c E:\\BU000002.LZH D:\\ \\WORK\\DATA.BIN",
        "x -p1a1n1c E:\\BU000002.LZH C:\\ \\TOOLS\\TOOL.COM", "x -a1n1c E:\\BU000003.LZH C:\\"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(box.path("rec.log").c_str());
    recording_archiver(c.env);
    ProgramRun run = run_velko(box, c.args, "", kUtc);
    EXPECT_EQ(run.status, 0) << run.err << run.out << run.transcript;
    EXPECT_EQ(runs(), c.runs);
  }

  // OVERWR 1: archive 1's last file differs from the one on C: (older), so
  // its decision puts c into the line; archive 3's file is not there at all.
  std::remove(box.path("rec.log").c_str());
  box.write("c/DOC/ソフト/表.TXT", "old");
  timespec t[2] = {{utc(1990, 1, 1, 0, 0, 0), 0}, {utc(1990, 1, 1, 0, 0, 0), 0}};
  utimensat(AT_FDCWD, box.path("c/DOC/ソフト/表.TXT").c_str(), t, 0);
  recording_archiver({"#OVERWR=1"});
  ProgramRun run = run_velko(box, {}, "", kUtc);
  EXPECT_EQ(run.status, 0) << run.err << run.out << run.transcript;
  std::vector<std::string> r = runs();
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0], "x -a1n1c E:\\BU000001.LZH C:\\");
  EXPECT_EQ(r[3], "x -a1n1 E:\\BU000003.LZH C:\\");
}

TEST_F(Format0E2E, FileSpecificationsChooseTheArchives) {
  make_set(R"(format = 0
[[disk]]
folder = "disk1"
[[file]]
path = 'C:\WORK\A.TXT'
archive = 1
[[file]]
path = 'C:\WORK\B.DOC'
archive = 2
[[file]]
path = 'C:\A.TXT'
archive = 3
[[file]]
path = 'C:\WORK\SUB\C.TXT'
archive = 4
[[file]]
path = 'D:\WORK\D.TXT'
archive = 5
)");
  recording_archiver();
  struct Case {
    std::vector<std::string> args;
    std::vector<int> archives;
  } cases[] = {
      // The directory and the name together: .TXT files below WORK, any drive.
      {{"/F", "WORK\\", "*.TXT"}, {1, 4, 5}},
      // +WORK: that directory only, not below it.
      {{"/F", "+WORK"}, {1, 2, 5}},
      // A drive in the /F file specification.
      {{"/F", "D:\\WORK\\"}, {5}},
      // Two plain names together select nothing.
      {{"/F", "A.TXT", "B.DOC"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    std::remove(box.path("rec.log").c_str());
    ProgramRun run = run_velko(box, c.args, "", kUtc);
    EXPECT_EQ(run.status, 0) << run.err << run.out << run.transcript;
    std::vector<std::string> want;
    for (int n : c.archives) {
      char line[64];
      std::snprintf(line, sizeof line, "x -a1n1 E:\\BU%06d.LZH %c:\\", n, n == 5 ? 'D' : 'C');
      want.push_back(line);
    }
    EXPECT_EQ(runs(), want);
  }
}

TEST_F(Format0E2E, SkippedDiskAndItsArchives) {
  make_set(R"(format = 0
[[disk]]
folder = "disk1"
[[disk]]
folder = "disk2"
[[disk]]
folder = "disk3"
[[file]]
path = 'C:\A1.TXT'
archive = 1
[[file]]
path = 'C:\A2.TXT'
archive = 2
disk = 2
[[file]]
path = 'C:\A3.TXT'
archive = 3
disk = 2
[[file]]
path = 'C:\A4.TXT'
archive = 4
disk = 2
[[file]]
path = 'C:\A5.TXT'
archive = 5
disk = 3
)");
  // Disk 2 is not in the set: its prompt comes up.
  fs::rename(box.path("disks/disk2"), box.path("disk2"));
  recording_archiver();
  // The detailed layout keeps the activity line (row 7) apart from the
  // message area; the questions (/Q1) show it before each archive.
  ProgramRun run = run_velko(box, {"/Q1", "/VV1"}, "RET RET S RET RET RET", kUtc);
  ASSERT_EQ(run.status, 0) << run.err << run.out << run.transcript;
  EXPECT_EQ(runs(), (std::vector<std::string>{"x -a1n1 E:\\BU000001.LZH C:\\",
                                              "x -a1n1 E:\\BU000005.LZH C:\\"}));
  std::vector<Screen> s = screens(run.transcript);
  ASSERT_EQ(s.size(), 7u) << run.transcript;
  EXPECT_TRUE(s[1].shows("[C:\\A2.TXT] をリストアしますか"));
  EXPECT_TRUE(s[2].shows("ﾊﾞｯｸｱｯﾌﾟ用ﾃﾞｨｽｸ #2 を ﾄﾞﾗｲﾌﾞ E: に挿入してください"));
  EXPECT_TRUE(s[2].shows("<[RET]:ＯＫ / C:シェル起動 / S:ディスクスキップ / N:中止>"));
  EXPECT_TRUE(s[2].rows[7].find("解凍ファイル名 #002 E:\\BU000002.LZH") != std::string::npos);
  EXPECT_TRUE(s[3].shows("[C:\\A3.TXT] をリストアしますか"));
  EXPECT_FALSE(s[3].shows("SkipFiles"));
  EXPECT_TRUE(s[4].rows[7].find("ディスク #002 をスキップします SkipFiles = 1") != std::string::npos);
  EXPECT_TRUE(s[5].rows[7].find("ディスク #002 をスキップします SkipFiles = 2") != std::string::npos);
  EXPECT_TRUE(s[5].shows("[C:\\A5.TXT] をリストアしますか"));
  EXPECT_EQ(s[6].header, "=== exit 0 ===");
}

TEST_F(Format0E2E, EscapeTypedAheadEndsTheRun) {
  make_set(R"(format = 0
[[disk]]
folder = "disk1"
[[file]]
path = 'C:\A1.TXT'
archive = 1
[[file]]
path = 'C:\A2.TXT'
archive = 2
[[file]]
path = 'C:\A3.TXT'
archive = 3
)");
  recording_archiver();
  // ESC is waiting from the start: the stop check after archive 1 asks,
  // n keeps the run going, ESC again after archive 2, and y ends it.
  ProgramRun run = run_velko(box, {}, "+ESC n +ESC y", kUtc);
  EXPECT_EQ(run.status, 0) << run.err << run.out << run.transcript;
  EXPECT_EQ(runs(), (std::vector<std::string>{"x -a1n1 E:\\BU000001.LZH C:\\",
                                              "x -a1n1 E:\\BU000002.LZH C:\\"}));
  std::vector<Screen> s = screens(run.transcript);
  ASSERT_FALSE(s.empty());
  EXPECT_EQ(s.back().header, "=== exit 0 ===");
  int questions = 0;
  for (const Screen& x : s)
    if (x.shows("終了します") && x.shows("よろしいですか <y/n>")) questions++;
  EXPECT_EQ(questions, 2);
  EXPECT_TRUE(fs::is_empty(box.path("t")));   // the work list went with the exit
}

// A set with a split file whose records read, column by column, like
// members of real archives: the split-file record names archive 1 in
// column 7, and the volume records, with blanks in columns 1 to 7, read
// their disk numbers (1 and 2) as archive numbers and a piece of their path
// from column 40 as a file. None of them is a file of an archive: the
// format-0 pass runs one plain extraction per archive and asks about the
// listed files only; the split file is the follow-up pass's (OVERFD 1).
TEST_F(Format0E2E, VolumeAndSplitFileRecordsAreNoMembersOfAnArchive) {
  make_set(R"(format = 0
volume_fill = "       "
[[disk]]
folder = "disk1"
[[disk]]
folder = "disk2"
[[file]]
path = 'C:\A.TXT'
archive = 1
[[file]]
path = 'C:\B.TXT'
archive = 1
[[file]]
path = 'C:\BIG\PARTS.DAT'
size = 3000
archive = 1
volumes = [ { disk = 1, archive = 11 }, { disk = 2, archive = 12 } ]
[[file]]
path = 'D:\C.TXT'
archive = 2
disk = 2
)");
  const std::string list = read_file(box.path("disks/disk1/KOLMA.LST"));
  ASSERT_NE(list.find("\r\nD       1     11     1     2     C:\\BIG\\PARTS.DAT\r\n"), std::string::npos)
      << list;
  struct Case {
    const char* overfd;
    std::string keys;
    std::vector<std::string> runs;
    std::vector<std::string> asked;
  } cases[] = {
      {"#OVERFD=0",
       "RET RET RET",
       {"x -a1n1 E:\\BU000001.LZH C:\\", "x -a1n1 E:\\BU000002.LZH D:\\"},
       {"C:\\A.TXT", "C:\\B.TXT", "D:\\C.TXT"}},
      {"#OVERFD=1",
       "RET RET RET RET",
       {"x -a1n1 E:\\BU000001.LZH C:\\", "x -a1n1 E:\\BU000002.LZH D:\\",
        "x -a1n1 T:\\velko$$$.LZH C:\\"},
       {"C:\\A.TXT", "C:\\B.TXT", "D:\\C.TXT", "C:\\BIG\\PARTS.DAT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.overfd);
    std::remove(box.path("rec.log").c_str());
    recording_archiver({c.overfd});
    ProgramRun run = run_velko(box, {"/Q1"}, c.keys, kUtc);
    ASSERT_EQ(run.status, 0) << run.err << run.out << run.transcript;
    EXPECT_EQ(runs(), c.runs);
    std::vector<std::string> asked;
    for (const Screen& x : screens(run.transcript)) {
      const std::string& row = x.rows.size() > 20 ? x.rows[20] : "";
      const size_t open = row.find('['), close = row.find("] をリストアしますか");
      if (open != std::string::npos && close != std::string::npos)
        asked.push_back(row.substr(open + 1, close - open - 1));
    }
    EXPECT_EQ(asked, c.asked) << run.transcript;
    EXPECT_EQ(screens(run.transcript).back().header, "=== exit 0 ===");
  }
}

}  // namespace
