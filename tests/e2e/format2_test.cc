// The format-2 restore through the built `velko` run headless: sets of
// stored files (and a file split over three disks) written by mkset, the
// restored tree, the transcript and the exit status checked afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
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

// The user.DOSATTRIB text of a host file ("" when it has none).
std::string dosattrib(const std::string& path) {
  char buf[32] = {};
  const ssize_t n = getxattr(path.c_str(), "user.DOSATTRIB", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf) : std::string();
}
bool writable(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && (st.st_mode & 0222) != 0;
}

// The machine: C: and D: to restore to, the temporary drive T:, the set's
// disks on E: with the auto changer; the program C:\KOLMA\VELKO.EXE with
// its environment file.
class Format2E2E : public ::testing::Test {
 protected:
  Sandbox box;

  void SetUp() override {
    for (const char* d : {"c/KOLMA", "d", "t"}) box.mkdir(d);
    box.write("velko.toml",
              "[machine]\nprogram = 'C:\\KOLMA\\VELKO.EXE'\n"
              "[environment]\nTMP = 'T:\\WORK'\n"
              "[drive.C]\ndir = \"c\"\n[drive.D]\ndir = \"d\"\n[drive.T]\ndir = \"t\"\n"
              "[drive.E]\nfloppy = \"disks\"\n");
  }
  void env_file(const std::vector<std::string>& lines) { write_kolma_cfg(box, lines); }
  void make_set(const std::string& manifest) {
    ProgramRun r = e2e::make_set(box, manifest, kUtc);
    ASSERT_EQ(r.status, 0) << r.err << r.out;
  }
  ProgramRun velko(const std::vector<std::string>& args, const std::string& keys) {
    return run_velko(box, args, keys, kUtc);
  }
};

// Three disks. MEMO has attributes 21 and an odd second; the directory
// ソフト (83 5C ...) holds 表 (95 5C); HUGE is split over the three disks;
// BLANK's record has a blank attribute field (written as a line of its
// own, its stored file as a file without a record).
std::string three_disks() {
  // #3, archive 50, date, time, blanks through column 39, the path.
  std::string blank = "#3     50     960315 231502";
  blank.resize(40, ' ');
  blank += "C:\\BLANK.TXT";
  return R"(format = 2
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
attr = 0x21
date = 1999-12-31
time = 23:59:59
[[file]]
path = 'C:\ソフト\表.TXT'
sjis_text = "日本語のメモ\r\n"
date = 2005-04-01
time = 08:30:00
[[file]]
path = 'C:\DATA\HUGE.DAT'
size = 900000
pattern = "0123456789abcdef the split file\r\n"
volumes = [ { disk = 1, size = 300000 }, { disk = 2, size = 300000 }, { disk = 3 } ]
[[file]]
path = 'D:\WORK\EMPTY.BIN'
disk = 2
[[file]]
path = 'C:\BLANK.TXT'
text = "blank\r\n"
disk = 3
archive = 50
listed = false
[[file]]
line = ')" + blank + R"('
)";
}

TEST_F(Format2E2E, ThreeDiskSetWithASplitFile) {
  make_set(three_disks());
  env_file({"#OVERFD=1"});
  ProgramRun run = velko({}, "");
  ASSERT_EQ(run.status, 0) << run.err << run.out << run.transcript;
  std::vector<Screen> s = screens(run.transcript);
  ASSERT_EQ(s.size(), 1u) << run.transcript;   // the changer had every disk: nothing was asked
  EXPECT_EQ(s[0].header, "=== exit 0 ===");

  std::string huge;
  while (huge.size() < 900000) huge += "0123456789abcdef the split file\r\n";
  huge.resize(900000);
  struct Want {
    const char* host;
    std::string content;
    time_t mtime;
    std::string dosattrib;
    bool writable;
  } want[] = {
      {"c/DOC/MEMO.TXT", "memo\r\n", utc(1999, 12, 31, 23, 59, 58), "0x21", false},
      // 日本語のメモ in Shift-JIS
      {"c/ソフト/表.TXT", "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x83\x81\x83\x82\r\n",
       utc(2005, 4, 1, 8, 30, 0), "0x20", true},
      {"c/DATA/HUGE.DAT", huge, utc(1996, 3, 15, 23, 15, 2), "0x20", true},
      {"d/WORK/EMPTY.BIN", "", utc(1996, 3, 15, 23, 15, 2), "0x20", true},
      {"c/BLANK.TXT", "blank\r\n", utc(1996, 3, 15, 23, 15, 2), "", true},
  };
  for (const Want& w : want) {
    SCOPED_TRACE(w.host);
    EXPECT_TRUE(read_file(box.path(w.host)) == w.content);
    EXPECT_EQ(mtime_of(box.path(w.host)), w.mtime);
    EXPECT_EQ(dosattrib(box.path(w.host)), w.dosattrib);
    EXPECT_EQ(writable(box.path(w.host)), w.writable);
  }
  // Nothing else came to C: and D: (no directory for the part of ソフト
  // before its trail byte), and the temporary drive is empty again: the
  // work list and the join file T:\velko$$$.TMP are gone.
  std::vector<std::string> entries;
  for (const char* d : {"c", "d"})
    for (auto& e : fs::recursive_directory_iterator(box.path(d)))
      entries.push_back(fs::relative(e.path(), box.root).string());
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"c/BLANK.TXT", "c/DATA", "c/DATA/HUGE.DAT", "c/DOC",
                                               "c/DOC/MEMO.TXT", "c/KOLMA", "c/KOLMA/KOLMA.CFG",
                                               "c/ソフト", "c/ソフト/表.TXT", "d/WORK",
                                               "d/WORK/EMPTY.BIN"}));
  EXPECT_TRUE(fs::is_empty(box.path("t")));
}

TEST_F(Format2E2E, AnotherDriveAndOneDirectory) {
  make_set(R"(format = 2
[[disk]]
folder = "disk1"
[[file]]
path = 'C:\DOC\SUB\MEMO.TXT'
text = "memo\r\n"
)");
  env_file({});
  struct Case {
    std::vector<std::string> args;
    const char* restored;
    std::vector<std::string> dirs;   // below d/ afterwards
  } cases[] = {
      {{"/R", "D:"}, "d/DOC/SUB/MEMO.TXT", {"d/DOC", "d/DOC/SUB"}},
      {{"/D", "D:\\OUT"}, "d/OUT/MEMO.TXT", {"d/OUT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.restored);
    fs::remove_all(box.path("d"));
    box.mkdir("d");
    ProgramRun run = velko(c.args, "");
    ASSERT_EQ(run.status, 0) << run.err << run.out << run.transcript;
    EXPECT_EQ(box.read(c.restored), "memo\r\n");
    std::vector<std::string> dirs;
    for (auto& e : fs::recursive_directory_iterator(box.path("d")))
      if (e.is_directory()) dirs.push_back(fs::relative(e.path(), box.root).string());
    std::sort(dirs.begin(), dirs.end());
    EXPECT_EQ(dirs, c.dirs);
    EXPECT_FALSE(box.exists("c/DOC"));
  }
}

TEST_F(Format2E2E, ReadOnlyTargetByRsatrb) {
  make_set(R"(format = 2
[[disk]]
folder = "disk1"
[[file]]
path = 'C:\RO.TXT'
text = "from the set\r\n"
)");
  struct Case {
    const char* rsatrb;
    const char* keys;
    bool restored;
    std::vector<std::string> row20;   // what row 20 shows at each key read
  } cases[] = {
      // DOS refuses to replace the file; the failure dialog's Z releases it
      // and the copy is tried again.
      {"0", "Z", true, {"│ [C:\\RO.TXT] のリストアに失敗しました"}},
      {"1", "N", false, {"│ 属性を解除してリストアします"}},
      {"2", "", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("RSATRB ") + c.rsatrb);
    box.write("c/RO.TXT", "mine\r\n");
    chmod(box.path("c/RO.TXT").c_str(), 0644);
    setxattr(box.path("c/RO.TXT").c_str(), "user.DOSATTRIB", "0x21", 5, 0);
    chmod(box.path("c/RO.TXT").c_str(), 0444);
    env_file({"#OVERWR=2", std::string("#RSATRB=") + c.rsatrb});
    ProgramRun run = velko({}, c.keys);
    ASSERT_EQ(run.status, 0) << run.err << run.out << run.transcript;
    std::vector<Screen> s = screens(run.transcript);
    // Every screen but the last is a key read: the dialog's, in the panel.
    ASSERT_EQ(s.size(), c.row20.size() + 1) << run.transcript;
    for (size_t i = 0; i < c.row20.size(); i++)
      EXPECT_NE(s[i].rows[20].find(c.row20[i]), std::string::npos) << s[i].rows[20];
    if (c.rsatrb[0] == '0') {
      EXPECT_NE(s[0].rows[22].find("│ <[RET]:続行 / R:再試行 / A:中止 / Z:属性解除>"), std::string::npos);
    }
    EXPECT_EQ(box.read("c/RO.TXT"), c.restored ? "from the set\r\n" : "mine\r\n");
    EXPECT_EQ(dosattrib(box.path("c/RO.TXT")), c.restored ? "0x20" : "0x21");
    EXPECT_EQ(writable(box.path("c/RO.TXT")), c.restored);
  }
}

TEST_F(Format2E2E, ReadOnlyDirectoryAtTheTargetIsLeftAlone) {
  make_set(R"(format = 2
[[disk]]
folder = "disk1"
[[file]]
path = 'C:\RO.TXT'
text = "from the set\r\n"
)");
  for (const char* rsatrb : {"1", "2"}) {
    SCOPED_TRACE(std::string("RSATRB ") + rsatrb);
    fs::remove_all(box.path("c/RO.TXT"));
    box.mkdir("c/RO.TXT");
    setxattr(box.path("c/RO.TXT").c_str(), "user.DOSATTRIB", "0x3", 4, 0);
    chmod(box.path("c/RO.TXT").c_str(), 0555);
    env_file({"#OVERWR=2", std::string("#RSATRB=") + rsatrb});
    ProgramRun run = velko({}, "RET");
    ASSERT_EQ(run.status, 0) << run.err << run.out << run.transcript;
    std::vector<Screen> s = screens(run.transcript);
    // No question about the attributes: the copy's failure dialog, then the end.
    ASSERT_EQ(s.size(), 2u) << run.transcript;
    EXPECT_NE(s[0].rows[20].find("│ [C:\\RO.TXT] のリストアに失敗しました"), std::string::npos)
        << s[0].rows[20];
    EXPECT_TRUE(fs::is_directory(box.path("c/RO.TXT")));
    EXPECT_EQ(dosattrib(box.path("c/RO.TXT")), "0x3");
    EXPECT_FALSE(writable(box.path("c/RO.TXT")));
  }
  chmod(box.path("c/RO.TXT").c_str(), 0755);
}

}  // namespace
