// The restore report, --list and --check through the built `velko` run
// headless: sets written by mkset, the machine's LHA or a host script
// standing in for a foreign archiver (#UNPACK), a member's CRC broken by
// patching the archive mkset wrote, damaged spots on a disk; the report's
// rows, the summary line on stderr, the exit status, and the fixed drives
// hashed before and after for the runs that must not change them.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;

const std::vector<std::string> kUtc = {"TZ=UTC"};

typedef std::vector<std::string> Row;

// A digest of a folder tree: every entry's path, kind and size, every file's
// bytes and modification time, and the DOS attributes.
size_t tree_digest(const std::string& root) {
  std::vector<std::string> items;
  for (auto& e : fs::recursive_directory_iterator(root)) {
    std::string item = fs::relative(e.path(), root).string();
    if (e.is_directory()) {
      item += "/";
    } else {
      item += "|" + read_file(e.path()) + "|" + std::to_string(mtime_of(e.path())) + "|" +
              std::to_string(dos_attributes(e.path()));
    }
    items.push_back(item);
  }
  std::sort(items.begin(), items.end());
  std::string all;
  for (const std::string& i : items) all += i + "\n";
  return std::hash<std::string>()(all);
}

// The machine: C: to restore to, the temporary drive T:, the tools drive X:,
// the set's disks on E: (auto changer unless said otherwise); no A:.
class ReportE2E : public ::testing::Test {
 protected:
  Sandbox box;

  void SetUp() override { machine(""); }
  void machine(const std::string& floppy_more) {
    for (const char* d : {"c/KOLMA", "t", "x", "state"}) box.mkdir(d);
    box.write("velko.toml",
              "[machine]\nprogram = 'C:\\KOLMA\\VELKO.EXE'\n"
              "[environment]\nTMP = 'T:\\'\n"
              "[drive.C]\ndir = \"c\"\n[drive.T]\ndir = \"t\"\n[drive.X]\ndir = \"x\"\n"
              "[drive.E]\nfloppy = \"disks\"\n" +
                  floppy_more);
  }
  void make_set(const std::string& manifest) {
    ProgramRun r = e2e::make_set(box, manifest, kUtc);
    ASSERT_EQ(r.status, 0) << r.err << r.out;
  }
  // Flips one byte of the stored text in an archive that mkset wrote, so
  // that the member's CRC no longer fits its data.
  void damage(const std::string& archive, const std::string& text) {
    std::string bytes = box.read(archive);
    const size_t at = bytes.find(text);
    ASSERT_NE(at, std::string::npos) << archive;
    bytes[at] = char(bytes[at] ^ 0x20);
    box.write(archive, bytes);
  }
  ProgramRun velko(const std::vector<std::string>& args, const std::string& keys = "",
                   std::vector<std::string> env = {}) {
    env.insert(env.end(), kUtc.begin(), kUtc.end());
    env.push_back("XDG_STATE_HOME=" + box.path("state"));
    return run_velko(box, args, keys, env);
  }
  std::vector<Row> rows(const std::string& rel = "report.tsv") {
    std::vector<std::string> lines = split_lines(box.read(rel));
    EXPECT_FALSE(lines.empty());
    if (lines.empty()) return {};
    EXPECT_EQ(lines[0], "status\tpath\ttarget\tdisk\tarchive\tdetail");
    std::vector<Row> out;
    for (size_t i = 1; i < lines.size(); i++) out.push_back(split_tabs(lines[i]));
    for (const Row& r : out) EXPECT_EQ(r.size(), 6u) << testing::PrintToString(r);
    return out;
  }
  // velko run headless in the background: the report NAME.tsv, the
  // transcript NAME.txt, stdout and stderr NAME.out and NAME.err; the keys
  // from stdin_fd (-1: none).
  Child headless_run(const std::string& name, int stdin_fd = -1) {
    Child child;
    child.argv = {kVelko, "--report", name + ".tsv"};
    child.env = host_environment({"VELKO_DISPLAY=headless", "VELKO_MACHINE=" + box.path("velko.toml"),
                                  "VELKO_TRANSCRIPT=" + box.path(name + ".txt"),
                                  "XDG_STATE_HOME=" + box.path("state"), "TZ=UTC"});
    child.dir = box.root;
    child.stdin_fd = stdin_fd;
    child.out = box.path(name + ".out");
    child.err = box.path(name + ".err");
    return child;
  }
  size_t fixed_drives() { return tree_digest(box.path("c")) ^ (tree_digest(box.path("t")) << 1); }
};

// A good file, a member whose CRC is wrong, a disk skipped with S, a split
// file with OVERFD 0, a file on A: (not on this machine), an archive number
// 0 that no pass visits.
const char kMixedSet[] = R"(format = 0
date = 1996-03-15
time = 23:15:02
[[disk]]
folder = "disk1"
[[disk]]
folder = "disk2"
[[file]]
path = 'C:\DOC\GOOD.TXT'
text = "good file\r\n"
archive = 1
[[file]]
path = 'C:\DOC\BAD.TXT'
text = "this member gets a wrong CRC\r\n"
archive = 2
[[file]]
path = 'C:\SKIP\ON2.TXT'
text = "on disk two\r\n"
archive = 3
disk = 2
[[file]]
path = 'C:\BIG\SPLIT.DAT'
size = 3000
volumes = [ { disk = 1, archive = 10 }, { disk = 2, archive = 11 } ]
[[file]]
path = 'A:\AFILE.TXT'
text = "a file of drive A\r\n"
archive = 4
)";

TEST_F(ReportE2E, EveryFileOfAFormat0RunEndsInOneRowAndTheScreensStayAsTheyWere) {
  machine("changer = \"manual\"\n");
  make_set(kMixedSet);
  damage("disks/disk1/BU000002.LZH", "this member gets a wrong CRC");
  write_kolma_cfg(box, {"#OVERFD=0"});
  // The list disk by hand; disk 2 is never inserted: S skips it.
  const std::string keys = "INSERT:disk1 RET S";
  ProgramRun run = velko({"--report", "report.tsv"}, keys);
  ASSERT_EQ(run.status, 0) << run.err << run.transcript;

  const std::vector<Row> r = rows();
  ASSERT_EQ(r.size(), 5u) << box.read("report.tsv");
  const Row want[] = {
      {"restored", "C:\\DOC\\GOOD.TXT", "C:\\DOC\\GOOD.TXT", "1", "1"},
      {"failed", "C:\\DOC\\BAD.TXT", "", "1", "2"},
      {"skipped", "C:\\SKIP\\ON2.TXT", "", "2", "3"},
      {"skipped", "C:\\BIG\\SPLIT.DAT", "", "0", "0"},
      {"skipped", "A:\\AFILE.TXT", "", "1", "4"},
  };
  for (size_t i = 0; i < 5; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Row(r[i].begin(), r[i].begin() + 5), want[i]);
  }
  EXPECT_NE(r[1][5].find("CRC"), std::string::npos) << r[1][5];
  EXPECT_NE(r[2][5].find("disk 2"), std::string::npos) << r[2][5];
  EXPECT_NE(r[3][5].find("OVERFD"), std::string::npos) << r[3][5];
  EXPECT_NE(r[4][5].find("/R"), std::string::npos) << r[4][5];
  EXPECT_EQ(summary_of(run.err), "velko: 1 restored, 0 left, 3 skipped, 1 failed; report: " +
                                     box.path("report.tsv"));
  EXPECT_EQ(read_file(box.path("c/DOC/GOOD.TXT")), "good file\r\n");
  EXPECT_FALSE(fs::exists(box.path("c/DOC/BAD.TXT")));

  // The same run without --report: the same screens and exit status; the
  // report goes to the state home.
  Sandbox other;
  for (const char* d : {"c/KOLMA", "t", "x", "state"}) other.mkdir(d);
  other.write("velko.toml", box.read("velko.toml"));
  other.write("c/KOLMA/KOLMA.CFG", box.read("c/KOLMA/KOLMA.CFG"));
  fs::copy(box.path("disks"), other.path("disks"), fs::copy_options::recursive);
  std::vector<std::string> env = kUtc;
  env.push_back("XDG_STATE_HOME=" + other.path("state"));
  ProgramRun plain = run_velko(other, {}, keys, env);
  EXPECT_EQ(plain.status, run.status);
  EXPECT_EQ(plain.transcript, run.transcript);
  const std::string summary = summary_of(plain.err);
  const std::string prefix = "velko: 1 restored, 0 left, 3 skipped, 1 failed; report: " +
                             other.path("state") + "/velko/report-";
  EXPECT_EQ(summary.substr(0, prefix.size()), prefix) << plain.err;
  EXPECT_TRUE(fs::exists(summary.substr(summary.find("; report: ") + 10)));
}

// A foreign archiver reports through its exit status only: the files of
// the archive it failed are failed with the status.
TEST_F(ReportE2E, AForeignArchiversFailureFailsTheFilesOfItsArchive) {
  make_set(R"(format = 0
[[disk]]
folder = "disk1"
[[file]]
path = 'C:\ONE\A.TXT'
text = "a"
archive = 1
[[file]]
path = 'C:\TWO\B.TXT'
text = "b"
archive = 2
[[file]]
path = 'C:\TWO\C.TXT'
text = "c"
archive = 2
)");
  write_program(box, "x/ARC.SH", "#!/bin/sh\ncase \"$3\" in *BU000002*) exit 1;; esac\nexit 0\n");
  write_kolma_cfg(box, {"#UNPACK=X:\\ARC.SH"});
  ProgramRun run = velko({"--report", "report.tsv"});
  ASSERT_EQ(run.status, 0) << run.err << run.transcript;
  const std::vector<Row> r = rows();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0][0], "restored");
  for (int i : {1, 2}) {
    EXPECT_EQ(r[i][0], "failed");
    EXPECT_NE(r[i][5].find("status 1"), std::string::npos) << r[i][5];
  }
  EXPECT_EQ(summary_of(run.err),
            "velko: 1 restored, 0 left, 0 skipped, 2 failed; report: " + box.path("report.tsv"));
}

// Two disks, a Shift-JIS directory and a split file.
const char kTwoDiskSet[] = R"(format = 1
date = 1996-03-15
time = 23:15:02
[[disk]]
folder = "disk1"
[[disk]]
folder = "disk2"
[[file]]
path = 'C:\DOC\MEMO.TXT'
text = "memo\r\n"
attr = 0x21
[[file]]
path = 'C:\ソフト\表.TXT'
text = "hyo\r\n"
date = 2005-04-01
time = 08:30:00
disk = 2
[[file]]
path = 'C:\BIG\SPLIT.DAT'
size = 3000
volumes = [ { disk = 1 }, { disk = 2 } ]
)";

TEST_F(ReportE2E, ListPrintsTheCatalogueAndChangesNoFixedDrive) {
  make_set(kTwoDiskSet);
  // An archiver of the profile (a restore would stage it on T:).
  write_program(box, "x/ARC.SH", "#!/bin/sh\nexit 0\n");
  write_kolma_cfg(box, {"#UNPEXE=X:\\ARC.SH"});
  const size_t before = fixed_drives();
  ProgramRun run = velko({"--list"});
  ASSERT_EQ(run.status, 0) << run.err << run.transcript;
  EXPECT_EQ(run.out,
            "# format 1, 2 disks\n"
            "1\t1\t1996-03-15\t23:15:02\t21\tC:\\DOC\\MEMO.TXT\t\n"
            "2\t2\t2005-04-01\t08:30:00\t20\tC:\\ソフト\\表.TXT\t\n"
            "0\t0\t1996-03-15\t23:15:02\t20\tC:\\BIG\\SPLIT.DAT\tyes\n");
  EXPECT_EQ(fixed_drives(), before);
  EXPECT_FALSE(fs::exists(box.path("c/DOC")));
  // Its files were listed, not restored: the report says so.
  const std::string summary = summary_of(run.err);
  EXPECT_EQ(summary.substr(0, summary.find("; report: ")),
            "velko: 0 restored, 0 left, 0 skipped, 0 failed, 3 not reached");

  // Without VELKO_TRANSCRIPT the transcript goes to stderr, so that stdout
  // holds the listing alone.
  std::vector<std::string> env = {"VELKO_DISPLAY=headless", "VELKO_MACHINE=" + box.path("velko.toml"),
                                  "VELKO_KEYS=", "XDG_STATE_HOME=" + box.path("state")};
  ProgramRun bare = run_in(box, kVelko, {"--list"}, env);
  EXPECT_EQ(bare.status, 0) << bare.err;
  EXPECT_EQ(bare.out, run.out);
  EXPECT_NE(bare.err.find("=== exit 0 ==="), std::string::npos) << bare.err;
  EXPECT_EQ(fixed_drives(), before);
}

// In a terminal, --list draws on the terminal of stderr, so that
// `velko --list > set.tsv` gets the listing alone; the manual changer's
// disk is put in with F12 in the terminal.
TEST_F(ReportE2E, ListInATerminalDrawsOnStderrAndRedirectsTheListingAlone) {
  machine("changer = \"manual\"\n");
  make_set(kTwoDiskSet);
  write_kolma_cfg(box, {});
  for (const std::string& p : {std::string(kVelko), box.path("set.tsv")})
    ASSERT_EQ(p.find('\''), std::string::npos) << p;
  ASSERT_TRUE(write_program(box, "list.sh",
                            "#!/bin/sh\nexec '" + std::string(kVelko) + "' --list > '" +
                                box.path("set.tsv") + "'\n"));
  TmuxPane pane(box);
  if (!pane.start(box.path("list.sh"), {"LANG=C.UTF-8", "VELKO_MACHINE=" + box.path("velko.toml"),
                                        "XDG_STATE_HOME=" + box.path("state")}))
    GTEST_SKIP() << "tmux is not installed";
  // The list disk's prompt on the terminal (standard output is no terminal
  // here); F12 and 1 put the first disk in, RET takes it.
  ASSERT_TRUE(pane.screen_holds("[RET]")) << testing::PrintToString(pane.capture());
  pane.send({"F12"});
  ASSERT_TRUE(pane.screen_holds("1   disk1"));
  pane.send({"1"});
  ASSERT_TRUE(wait_until([&] { return !pane.screen_holds("Drive E:", 0); }, 5000));
  pane.send({"Enter"});
  ASSERT_TRUE(wait_until([&] { return box.read("status") == "0\n"; }, 10000))
      << box.read("status") << testing::PrintToString(pane.capture());
  EXPECT_EQ(box.read("set.tsv"),
            "# format 1, 2 disks\n"
            "1\t1\t1996-03-15\t23:15:02\t21\tC:\\DOC\\MEMO.TXT\t\n"
            "2\t2\t2005-04-01\t08:30:00\t20\tC:\\ソフト\\表.TXT\t\n"
            "0\t0\t1996-03-15\t23:15:02\t20\tC:\\BIG\\SPLIT.DAT\tyes\n");
  // The last screen stays in the window, on the terminal it was drawn on.
  EXPECT_TRUE(pane.screen_holds("VELKO (KOLMA restore tool)")) << testing::PrintToString(pane.capture());
}

// In a terminal the summary line comes once the terminal is given back:
// below the last screen, which stays in the window.
TEST_F(ReportE2E, InATerminalTheSummaryFollowsTheLastScreen) {
  if (!fs::exists(kLha)) GTEST_SKIP() << "velko-lha is not built";
  make_set(kTwoDiskSet);
  write_kolma_cfg(box, {"#OVERFD=1"});
  TmuxPane pane(box);
  if (!pane.start(kVelko, {"LANG=C.UTF-8", "VELKO_MACHINE=" + box.path("velko.toml"), "TZ=UTC",
                           "VELKO_REPORT=" + box.path("report.tsv")}))
    GTEST_SKIP() << "tmux is not installed";
  ASSERT_TRUE(wait_until([&] { return box.read("status") == "0\n"; }, 20000))
      << testing::PrintToString(pane.capture());
  const std::vector<std::string> rows_shown = pane.capture();
  int banner = -1, summary = -1;
  for (int i = 0; i < int(rows_shown.size()); i++) {
    if (rows_shown[i].find("VELKO (KOLMA restore tool)") != std::string::npos) banner = i;
    if (rows_shown[i].rfind("velko: 3 restored, 0 left, 0 skipped, 0 failed; report: ", 0) == 0)
      summary = i;
  }
  EXPECT_GE(banner, 0) << testing::PrintToString(rows_shown);
  EXPECT_GT(summary, banner) << testing::PrintToString(rows_shown);
  EXPECT_EQ(rows().size(), 3u);
}

TEST_F(ReportE2E, CheckTestsEveryMemberAndTheFixedDrivesStayAsTheyWere) {
  if (!fs::exists(kLha)) GTEST_SKIP() << "velko-lha is not built";
  make_set(kTwoDiskSet);
  // An archiver of the profile that would be staged on T: and run: a check
  // does neither.
  write_program(box, "x/REC.SH", "#!/bin/sh\necho \"$@\" >> '" + box.path("rec.log") + "'\n");
  write_kolma_cfg(box, {"#UNPEXE=X:\\REC.SH", "#OVERFD=1"});
  size_t before = fixed_drives();
  ProgramRun good = velko({"--check", "--report", "good.tsv"});
  EXPECT_EQ(good.status, 0) << good.err << good.transcript;
  for (const Row& r : rows("good.tsv")) EXPECT_EQ(r[0], "restored") << r[1];
  EXPECT_FALSE(fs::exists(box.path("rec.log")));   // never a foreign archiver
  EXPECT_EQ(fixed_drives(), before);

  damage("disks/disk2/DATA/BU000002.LZH", "hyo");
  ProgramRun bad = velko({"--check", "--report", "bad.tsv"});
  EXPECT_EQ(bad.status, 1) << bad.err << bad.transcript;
  const std::vector<Row> r = rows("bad.tsv");
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0][0], "restored");
  EXPECT_EQ(r[1][0], "failed");
  EXPECT_NE(r[1][5].find("CRC"), std::string::npos) << r[1][5];
  EXPECT_EQ(r[2][0], "restored");
  EXPECT_EQ(summary_of(bad.err),
            "velko: check: 2 intact, 0 left, 0 skipped, 1 damaged; report: " + box.path("bad.tsv"));
  EXPECT_EQ(fixed_drives(), before);
}

TEST_F(ReportE2E, CheckReadsEveryStoredCopyToItsEnd) {
  machine("damaged = ['DATA\\BU000002.KMA@100']\n");
  make_set(R"(format = 2
[[disk]]
folder = "disk1"
[[file]]
path = 'C:\A.TXT'
text = "a"
[[file]]
path = 'C:\B.DAT'
size = 5000
[[file]]
path = 'C:\C.TXT'
text = "c"
[[file]]
path = 'C:\D.TXT'
text = "d"
store = false
)");
  write_kolma_cfg(box, {});
  const size_t before = fixed_drives();
  ProgramRun run = velko({"--check", "--report", "report.tsv"});
  EXPECT_EQ(run.status, 1) << run.err << run.transcript;
  const std::vector<Row> r = rows();
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0][0], "restored");
  EXPECT_EQ(r[1][0], "failed");   // the damaged copy
  EXPECT_EQ(r[2][0], "restored");
  EXPECT_EQ(r[3][0], "failed");   // the missing one
  EXPECT_EQ(fixed_drives(), before);
}

// However the run ends after the list was loaded, the report is written:
// a stop at a question, a break by used-up keys, SIGTERM.
TEST_F(ReportE2E, StoppedAndBrokenRunsStillWriteTheReport) {
  machine("changer = \"manual\"\n");
  make_set(R"(format = 1
[[disk]]
folder = "disk1"
[[disk]]
folder = "disk2"
[[file]]
path = 'C:\A.TXT'
text = "a"
[[file]]
path = 'C:\B.TXT'
text = "b"
disk = 2
[[file]]
path = 'C:\C.TXT'
text = "c"
disk = 2
)");
  write_kolma_cfg(box, {});
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string keys;
    int status;
    std::vector<std::string> statuses;
  } cases[] = {
      // ESC at the question about the second file: the run ends.
      {"stop", {"/Q1"}, "INSERT:disk1 RET RET ESC", 0, {"restored", "not reached", "not reached"}},
      {"keys used up", {}, "INSERT:disk1 RET", 130, {"restored", "not reached", "not reached"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(box.path("c/A.TXT"));
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), {"--report", "report.tsv"});
    ProgramRun run = velko(args, c.keys);
    EXPECT_EQ(run.status, c.status) << run.err << run.transcript;
    std::vector<std::string> got;
    for (const Row& r : rows()) got.push_back(r[0]);
    EXPECT_EQ(got, c.statuses);
    EXPECT_EQ(summary_of(run.err), "velko: 1 restored, 0 left, 0 skipped, 0 failed, 2 not reached; report: " +
                                       box.path("report.tsv"));
  }

  // SIGTERM while VELKO waits for disk 2 (its keys from a pipe that stays open).
  fs::remove_all(box.path("c/A.TXT"));
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const pid_t pid = start_child(headless_run("term", pipe_fds[0]));
  ASSERT_GT(pid, 0);
  close(pipe_fds[0]);
  const std::string keys = "INSERT:disk1 RET\n";
  ASSERT_EQ(write(pipe_fds[1], keys.data(), keys.size()), ssize_t(keys.size()));
  EXPECT_TRUE(wait_until([&] { return read_file(box.path("term.txt")).find("=== wait 2") != std::string::npos; },
                         10000))
      << read_file(box.path("term.txt"));
  kill(pid, SIGTERM);
  EXPECT_EQ(wait_exit(pid, 10000), 130);
  close(pipe_fds[1]);
  std::vector<std::string> got;
  for (const Row& r : rows("term.tsv")) got.push_back(r[0]);
  EXPECT_EQ(got, (std::vector<std::string>{"restored", "not reached", "not reached"}));
  EXPECT_NE(read_file(box.path("term.err")).find("2 not reached; report: "), std::string::npos);
}

TEST_F(ReportE2E, HostOptionsThatCannotBeHonouredEndTheRunAtOnce) {
  make_set(kTwoDiskSet);
  write_kolma_cfg(box, {});
  struct Case {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{"--report", "missing/r.tsv"},
       "velko: cannot write the report " + box.path("missing/r.tsv") +
           ": No such file or directory; make its folder (mkdir -p) or name another file with "
           "--report FILE"},
      {{"--lst"}, "velko: unknown option '--lst'; velko --help lists the options"},
      {{"--drive", "A=nowhere"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    ProgramRun run = velko(c.args);
    EXPECT_EQ(run.status, 2);
    const std::vector<std::string> lines = split_lines(run.err);
    ASSERT_EQ(lines.size(), 1u) << run.err;
    if (!c.line.empty()) {
      EXPECT_EQ(lines[0], c.line);
    }
    EXPECT_EQ(run.transcript, "");   // VELKO never started
  }
}

// A list that names A: restores with --drive A=FOLDER and no machine file;
// --floppy puts the set's drive over another folder. The machine's LHA, a
// child, sees the drives the options added.
TEST_F(ReportE2E, DriveAndFloppyOptionsGiveTheMachineTheDrivesTheSetNeeds) {
  if (!fs::exists(kLha)) GTEST_SKIP() << "velko-lha is not built";
  make_set(R"(format = 1
[[disk]]
folder = "disk1"
[[file]]
path = 'A:\DOC\X.TXT'
text = "x"
)");
  box.mkdir("restored");
  box.mkdir("work");
  fs::rename(box.path("disks"), box.path("elsewhere"));
  Child child;
  child.argv = {kVelko, "--floppy", "E=../elsewhere", "--drive", "A=" + box.path("restored"),
                "--report", box.path("r.tsv")};
  child.env = host_environment({"VELKO_DISPLAY=headless", "VELKO_KEYS=", "VELKO_LHA=" + std::string(kLha),
                                "VELKO_TRANSCRIPT=" + box.path("t.txt")});
  child.dir = box.path("work");
  child.err = box.path("err.txt");
  EXPECT_EQ(run_child(child), 0) << read_file(box.path("err.txt")) << read_file(box.path("t.txt"));
  EXPECT_EQ(read_file(box.path("restored/DOC/X.TXT")), "x");
  std::vector<Row> r = rows("r.tsv");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0][0], "restored");
  EXPECT_EQ(r[0][2], "A:\\DOC\\X.TXT");
}

// A read error while the list is loaded shows in the summary; the rows are
// those of the lines read before it.
TEST_F(ReportE2E, AListThatCannotBeReadToItsEndSaysSo) {
  const int files = 1200;
  std::string manifest = "format = 2\n[[disk]]\nfolder = \"disk1\"\n";
  for (int i = 0; i < files; i++)
    manifest += "[[file]]\npath = 'C:\\FILES\\F" + std::to_string(i) + ".TXT'\ntext = \"x\"\n";
  make_set(manifest);
  machine("damaged = ['KOLMA.LST@70000']\n");
  write_kolma_cfg(box, {});
  // /F selects none of them: every file read is left, nothing is copied.
  ProgramRun run = velko({"--report", "report.tsv", "/F", "NOTHING.TXT"});
  EXPECT_EQ(run.status, 0) << run.err;
  std::string note;
  for (const std::string& l : split_lines(run.err))
    if (l.find("could not be read past line") != std::string::npos) note = l;
  ASSERT_FALSE(note.empty()) << run.err;
  const int line = std::stoi(note.substr(note.rfind(' ') + 1));
  EXPECT_GE(line, 0);
  EXPECT_LT(line, files);
  // The lines read whole, and a piece of the line the error broke off.
  const size_t n = rows().size();
  EXPECT_GE(n, size_t(line));
  EXPECT_LE(n, size_t(line) + 1);
  for (const Row& r : rows()) EXPECT_EQ(r[0], "left");
}

}  // namespace

namespace {

// One bit flipped in the header of the second of three members: a restore
// and a check both restore the first and the third; the second's row fails
// with the damaged header that hid it.
TEST_F(ReportE2E, AMemberBehindADamagedHeaderFailsAndTheRestRestore) {
  if (!fs::exists(kLha)) GTEST_SKIP() << "velko-lha is not built";
  for (int level : {0, 1}) {
    SCOPED_TRACE(level);
    fs::remove_all(box.path("disks"));
    fs::remove_all(box.path("c"));
    machine("");
    make_set("format = 0\nheader_level = " + std::to_string(level) +
             "\n[[disk]]\nfolder = \"disk1\"\n"
             "[[file]]\npath = 'C:\\ONE.TXT'\ntext = \"one\"\narchive = 1\n"
             "[[file]]\npath = 'C:\\TWO.TXT'\ntext = \"two\"\narchive = 1\n"
             "[[file]]\npath = 'C:\\THREE.TXT'\ntext = \"three\"\narchive = 1\n");
    write_kolma_cfg(box, {});
    std::string a = box.read("disks/disk1/BU000001.LZH");
    const size_t name = a.find("TWO.TXT");
    ASSERT_NE(name, std::string::npos);
    a[name + 1] = char(a[name + 1] ^ 0x08);
    box.write("disks/disk1/BU000001.LZH", a);
    for (bool check : {true, false}) {
      SCOPED_TRACE(check ? "check" : "restore");
      std::vector<std::string> args = {"--report", "report.tsv"};
      if (check) args.insert(args.begin(), "--check");
      ProgramRun run = velko(args);
      EXPECT_EQ(run.status, check ? 1 : 0) << run.err << run.transcript;
      const std::vector<Row> r = rows();
      ASSERT_EQ(r.size(), 3u);
      EXPECT_EQ(r[0][0], "restored");
      EXPECT_EQ(r[1][0], "failed");
      EXPECT_EQ(r[1][5], "damaged header");
      EXPECT_EQ(r[2][0], "restored");
    }
    EXPECT_EQ(box.read("c/ONE.TXT"), "one");
    EXPECT_EQ(box.read("c/THREE.TXT"), "three");
    EXPECT_FALSE(fs::exists(box.path("c/TWO.TXT")));
  }
}

// SIGTERM while the machine's LHA is in the middle of a format-0 archive,
// after its first member has replaced the user's older file: that row is
// `restored`, and every row tells what is on disk.
TEST_F(ReportE2E, ASignalInTheMiddleOfAnArchiveReportsWhatWasWritten) {
  if (!fs::exists(kLha)) GTEST_SKIP() << "velko-lha is not built";
  make_set("format = 0\n[[disk]]\nfolder = \"disk1\"\n"
           "[[file]]\npath = 'C:\\M1.TXT'\ntext = \"new one\"\narchive = 1\n"
           "[[file]]\npath = 'C:\\M2.BIN'\nsize = 30000000\narchive = 1\n"
           "[[file]]\npath = 'C:\\M3.BIN'\nsize = 30000000\narchive = 1\n"
           "[[file]]\npath = 'C:\\M4.TXT'\ntext = \"new four\"\narchive = 2\n");
  write_kolma_cfg(box, {});
  for (const char* f : {"c/M1.TXT", "c/M2.BIN", "c/M3.BIN", "c/M4.TXT"}) {
    box.write(f, "old");
    set_local_mtime(box.path(f), 1990, 1, 1, 12);
  }
  const pid_t pid = start_child(headless_run("term"));
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(wait_until([&] { return read_file(box.path("c/M1.TXT")) == "new one"; }, 20000));
  kill(pid, SIGTERM);
  EXPECT_EQ(wait_exit(pid, 20000), 130);
  const std::vector<Row> r = rows("term.tsv");
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0][0], "restored");
  for (const Row& row : r) {
    SCOPED_TRACE(row[1]);
    const std::string host = box.path("c/" + row[1].substr(3));
    const bool written = read_file(host) != "old";
    EXPECT_EQ(row[0], written ? "restored" : "not reached");
  }
  for (const auto& e : fs::directory_iterator(box.path("c")))
    EXPECT_EQ(e.path().filename().string().find("LHA$"), std::string::npos) << e.path();
}

}  // namespace
