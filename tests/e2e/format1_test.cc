// The format-1 restore, and the split files of a format-0 set after its own
// pass, through the built `velko` run headless: sets written by mkset with
// jlha-made archives, the machine's LHA (velko-lha) or a host script standing
// in for the archiver (#UNPACK) that records its command lines, and the
// restored tree, the transcript and the exit status checked afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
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

void set_mtime(const std::string& path, time_t when) {
  timespec t[2] = {{when, 0}, {when, 0}};
  utimensat(AT_FDCWD, path.c_str(), t, 0);
}

// The machine: C: and D: to restore to, the temporary drive T:, the tools
// drive X: with the recording archiver, the set's disks on E: with the
// auto changer; the program C:\KOLMA\VELKO.EXE with its environment file.
// The recording archiver also keeps a copy of the join file when one is
// there while it runs.
class Format1E2E : public ::testing::Test {
 protected:
  Sandbox box;

  void SetUp() override {
    for (const char* d : {"c/KOLMA", "d", "t", "x"}) box.mkdir(d);
    box.write("velko.toml",
              "[machine]\nprogram = 'C:\\KOLMA\\VELKO.EXE'\n"
              "[environment]\nTMP = 'T:\\'\n"
              "[drive.C]\ndir = \"c\"\n[drive.D]\ndir = \"d\"\n[drive.T]\ndir = \"t\"\n"
              "[drive.X]\ndir = \"x\"\n[drive.E]\nfloppy = \"disks\"\n");
    const std::string join = box.path("t/velko$$$.LZH");
    write_program(box, "x/REC.SH",
                  "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + box.path("rec.log") + "'\n" +
                      "if [ -f '" + join + "' ]; then cat '" + join + "' > '" +
                      box.path("joined.bin") + "'; fi\n");
  }
  // The environment file: the lines, each ended by CR LF.
  void env_file(const std::vector<std::string>& lines) { write_kolma_cfg(box, lines); }
  void recording_archiver(const std::vector<std::string>& more = {}) {
    std::vector<std::string> lines = {"#UNPACK=X:\\REC.SH"};
    lines.insert(lines.end(), more.begin(), more.end());
    env_file(lines);
    std::remove(box.path("rec.log").c_str());
    std::remove(box.path("joined.bin").c_str());
  }
  void make_set(const std::string& manifest) {
    ProgramRun r = e2e::make_set(box, manifest, kUtc);
    ASSERT_EQ(r.status, 0) << r.err << r.out;
  }
  std::vector<std::string> runs() { return split_lines(box.read("rec.log")); }
  // The volume files of the set, joined in disk order (the order of their
  // volumes in these sets).
  std::string volumes_joined() {
    std::vector<std::string> disks;
    for (auto& d : fs::directory_iterator(box.path("disks"))) disks.push_back(d.path());
    std::sort(disks.begin(), disks.end());
    std::string out;
    for (const std::string& d : disks)
      for (auto& e : fs::recursive_directory_iterator(d))
        if (e.path().extension() == ".LDV") out += read_file(e.path());
    return out;
  }
  static bool have_velko_lha() { return fs::exists(kLha); }
};

// Three disks (the third keeps its files in S%03d\), archives packed by
// jlha with lh5, lh6 and lh7 and one stored by mkset, and a file split over
// all three disks.
const char three_disks[] = R"(format = 1
date = 1996-03-15
time = 23:15:02
[[disk]]
folder = "disk1"
[[disk]]
folder = "disk2"
[[disk]]
folder = "disk3"
subdirs = true
[[file]]
path = 'C:\DOC\MEMO.TXT'
text = "memo\r\n"
attr = 0x21
lzh = "lh5"
[[file]]
path = 'C:\DOC\ソフト\表.TXT'
text = "日本語のメモ\r\n"
date = 2005-04-01
time = 08:30:00
lzh = "lh6"
[[file]]
path = 'D:\WORK\DATA.BIN'
size = 30000
pattern = "0123456789 the data of the work\r\n"
disk = 2
lzh = "lh5"
[[file]]
path = 'C:\TOOLS\TOOL.COM'
size = 5000
byte = 0xE9
disk = 2
attr = 0x22
[[file]]
path = 'C:\日本\長い名前.DOC'
text = "three\r\n"
disk = 3
archive = 1234
lzh = "lh7"
date = 1999-12-31
time = 23:59:58
[[file]]
path = 'C:\BIG\HUGE.DAT'
size = 200000
pattern = "the big file, cut into volumes\r\n"
lzh = "lh5"
attr = 0x21
volumes = [ { disk = 1 }, { disk = 2 }, { disk = 3 } ]
)";

TEST_F(Format1E2E, ThreeDiskSetIsRestoredWithTheMachinesLha) {
  if (!have_velko_lha()) GTEST_SKIP() << "velko-lha is not built";
  make_set(three_disks);
  env_file({"#OVERFD=1"});
  ProgramRun run = run_velko(box, {}, "", kUtc);
  ASSERT_EQ(run.status, 0) << run.err << run.out << run.transcript;
  std::vector<Screen> s = screens(run.transcript);
  ASSERT_EQ(s.size(), 1u) << run.transcript;   // nothing was asked
  EXPECT_EQ(s[0].header, "=== exit 0 ===");

  std::string pattern, big;
  while (pattern.size() < 30000) pattern += "0123456789 the data of the work\r\n";
  while (big.size() < 200000) big += "the big file, cut into volumes\r\n";
  struct Want {
    const char* host;
    std::string content;
    time_t mtime;
    int attributes;
  } want[] = {
      {"c/DOC/MEMO.TXT", "memo\r\n", utc(1996, 3, 15, 23, 15, 2), 0x21},
      {"c/DOC/ソフト/表.TXT", "日本語のメモ\r\n", utc(2005, 4, 1, 8, 30, 0), 0x20},
      {"d/WORK/DATA.BIN", pattern.substr(0, 30000), utc(1996, 3, 15, 23, 15, 2), 0x20},
      {"c/TOOLS/TOOL.COM", std::string(5000, '\xE9'), utc(1996, 3, 15, 23, 15, 2), 0x22},
      {"c/日本/長い名前.DOC", "three\r\n", utc(1999, 12, 31, 23, 59, 58), 0x20},
      {"c/BIG/HUGE.DAT", big.substr(0, 200000), utc(1996, 3, 15, 23, 15, 2), 0x21},
  };
  for (const Want& w : want) {
    SCOPED_TRACE(w.host);
    const std::string got = read_file(box.path(w.host));
    EXPECT_EQ(got.size(), w.content.size());
    EXPECT_TRUE(got == w.content);
    EXPECT_EQ(mtime_of(box.path(w.host)), w.mtime);
    EXPECT_EQ(dos_attributes(box.path(w.host)), w.attributes);
  }
  // Nothing else came to C: and D:, and the temporary drive is empty:
  // no join file, no work list.
  int files = 0;
  for (const char* d : {"c", "d"})
    for (auto& e : fs::recursive_directory_iterator(box.path(d)))
      if (e.is_regular_file() && e.path().filename() != "KOLMA.CFG") files++;
  EXPECT_EQ(files, 6);
  EXPECT_TRUE(fs::is_empty(box.path("t")));
}

TEST_F(Format1E2E, CommandLinesAndTheJoinFile) {
  make_set(three_disks);
  const std::vector<std::string> archives = {
      "x -a1n1 E:\\DATA\\BU000001.LZH C:\\", "x -a1n1 E:\\DATA\\BU000002.LZH C:\\",
      "x -a1n1 E:\\DATA\\BU000003.LZH D:\\", "x -a1n1 E:\\DATA\\BU000004.LZH C:\\",
      "x -a1n1 E:\\DATA\\S001\\BU001234.LZH C:\\"};

  // OVERFD 1: the split file's volumes are joined into velko$$$.LZH on the
  // temporary drive, which the archiver gets as the archive; afterwards it
  // is gone.
  recording_archiver({"#OVERFD=1"});
  ProgramRun run = run_velko(box, {}, "", kUtc);
  ASSERT_EQ(run.status, 0) << run.err << run.out << run.transcript;
  std::vector<std::string> want = archives;
  want.push_back("x -a1n1 T:\\velko$$$.LZH C:\\");
  EXPECT_EQ(runs(), want);
  const std::string joined = box.read("joined.bin");
  EXPECT_EQ(joined.size(), volumes_joined().size());
  EXPECT_TRUE(joined == volumes_joined());
  EXPECT_TRUE(fs::is_empty(box.path("t")));

  // OVERFD 0: the split file is passed over without a word.
  recording_archiver({"#OVERFD=0"});
  run = run_velko(box, {}, "", kUtc);
  ASSERT_EQ(run.status, 0) << run.err << run.out << run.transcript;
  EXPECT_EQ(runs(), archives);
  EXPECT_FALSE(box.exists("joined.bin"));
  EXPECT_EQ(screens(run.transcript).size(), 1u) << run.transcript;
}

// A format-0 set: archive 1 on disk 1, archive 2 on disk 2, a file split
// over both disks.
const char format0_with_split[] = R"(format = 0
[[disk]]
folder = "disk1"
[[disk]]
folder = "disk2"
[[file]]
path = 'C:\A.TXT'
text = "a\r\n"
archive = 1
[[file]]
path = 'C:\B.TXT'
text = "b\r\n"
archive = 1
[[file]]
path = 'C:\BIG\HUGE.DAT'
size = 100000
lzh = "lh5"
volumes = [ { disk = 1, archive = 11 }, { disk = 2, archive = 12 } ]
[[file]]
path = 'D:\C.TXT'
text = "c\r\n"
archive = 2
disk = 2
)";

TEST_F(Format1E2E, Format0SetWithOverfdFollowUp) {
  make_set(format0_with_split);
  struct Case {
    const char* name;
    std::vector<std::string> env;
    std::string keys;
    std::vector<std::string> runs;
  } cases[] = {
      {"OVERFD 1: the archives, then the split file alone",
       {"#OVERFD=1"},
       "",
       {"x -a1n1 E:\\BU000001.LZH C:\\", "x -a1n1 E:\\BU000002.LZH D:\\",
        "x -a1n1 T:\\velko$$$.LZH C:\\"}},
      {"OVERFD 0: the archives only",
       {"#OVERFD=0"},
       "",
       {"x -a1n1 E:\\BU000001.LZH C:\\", "x -a1n1 E:\\BU000002.LZH D:\\"}},
      {"a format-0 pass stopped: no follow-up", {"#OVERFD=1"}, "+ESC y",
       {"x -a1n1 E:\\BU000001.LZH C:\\"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recording_archiver(c.env);
    ProgramRun run = run_velko(box, {}, c.keys, kUtc);
    ASSERT_EQ(run.status, 0) << run.err << run.out << run.transcript;
    EXPECT_EQ(runs(), c.runs);
    EXPECT_TRUE(fs::is_empty(box.path("t")));
  }
  EXPECT_FALSE(box.exists("joined.bin"));   // the stopped run joined nothing

  if (!have_velko_lha()) GTEST_SKIP() << "velko-lha is not built";
  env_file({"#OVERFD=1"});
  ProgramRun run = run_velko(box, {}, "", kUtc);
  ASSERT_EQ(run.status, 0) << run.err << run.out << run.transcript;
  EXPECT_EQ(box.read("c/A.TXT"), "a\r\n");
  EXPECT_EQ(box.read("c/B.TXT"), "b\r\n");
  EXPECT_EQ(box.read("d/C.TXT"), "c\r\n");
  EXPECT_EQ(read_file(box.path("c/BIG/HUGE.DAT")).size(), 100000u);
  EXPECT_TRUE(fs::is_empty(box.path("t")));
}

TEST_F(Format1E2E, ReadOnlyTargetByRsatrb) {
  if (!have_velko_lha()) GTEST_SKIP() << "velko-lha is not built";
  make_set(R"(format = 1
date = 1996-03-15
time = 12:00:00
[[disk]]
folder = "disk1"
[[file]]
path = 'C:\RO.TXT'
text = "from the set\r\n"
attr = 0x20
lzh = "lh5"
)");
  struct Case {
    const char* name;
    const char* rsatrb;
    std::string keys;
    bool asked;
    std::string content;
    int attributes;
  } cases[] = {
      {"0: the archiver meets the read-only file", "#RSATRB=0", "", false, "mine\r\n", 0x01},
      {"1, N: the target is left", "#RSATRB=1", "n", true, "mine\r\n", 0x01},
      {"1, Y: released and restored", "#RSATRB=1", "y", true, "from the set\r\n", 0x20},
      {"2: released without asking", "#RSATRB=2", "", false, "from the set\r\n", 0x20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An older file stands at the target, read-only.
    const std::string target = box.path("c/RO.TXT");
    if (fs::exists(target)) chmod(target.c_str(), 0644);
    box.write("c/RO.TXT", "mine\r\n");
    ASSERT_EQ(setxattr(target.c_str(), "user.DOSATTRIB", "0x1", 4, 0), 0);
    chmod(target.c_str(), 0444);
    set_mtime(target, utc(1990, 1, 1, 0, 0, 0));
    env_file({c.rsatrb});
    ProgramRun run = run_velko(box, {}, c.keys, kUtc);
    ASSERT_EQ(run.status, 0) << run.err << run.out << run.transcript;
    std::vector<Screen> s = screens(run.transcript);
    ASSERT_EQ(s.size(), c.asked ? 2u : 1u) << run.transcript;
    if (c.asked) {
      EXPECT_TRUE(s[0].shows("属性を解除してリストアします"));
      EXPECT_TRUE(s[0].shows("よろしいですか <y/n>"));
    }
    EXPECT_EQ(read_file(target), c.content);
    EXPECT_EQ(dos_attributes(target), c.attributes);
  }
}

TEST_F(Format1E2E, DefaultMachineRestoresSplitFiles) {
  if (!have_velko_lha()) GTEST_SKIP() << "velko-lha is not built";
  // No machine file anywhere: C: is the current folder, E: the floppy
  // drive over ./disks, and Z:\KOLMA.CFG says OVERFD 1.
  make_set(format0_with_split);
  std::remove(box.path("velko.toml").c_str());
  box.mkdir("config");
  ProgramRun run = run_in(box, kVelko, {},
                          {"VELKO_DISPLAY=headless", "VELKO_TRANSCRIPT=" + box.path("transcript.txt"),
                           "VELKO_KEYS=", "XDG_CONFIG_HOME=" + box.path("config"), "TZ=UTC"});
  ASSERT_EQ(run.status, 0) << run.err << read_file(box.path("transcript.txt"));
  EXPECT_EQ(box.read("A.TXT"), "a\r\n");
  EXPECT_EQ(read_file(box.path("BIG/HUGE.DAT")).size(), 100000u);
}

}  // namespace
