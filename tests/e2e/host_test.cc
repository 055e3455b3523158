// The host side of `velko` as a Linux user meets it: its language by the
// locale (a ja_JP.UTF-8 locale of the test's own, through LOCPATH), the
// progress line on a terminal's stderr (a pseudo-terminal), the hints for
// words meant for the host, messages that name the host folder, a listing
// that cannot be written, and --strict.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;

// Two disks, three files of C: and two of A: (which the machine lacks).
const char kSet[] = R"(format = 0
date = 1996-03-15
time = 23:15:02
[[disk]]
folder = "disk1"
[[disk]]
folder = "disk2"
[[file]]
path = 'C:\DOC\ONE.TXT'
text = "one\r\n"
archive = 1
[[file]]
path = 'C:\DOC\TWO.TXT'
text = "this one gets a wrong CRC\r\n"
archive = 2
[[file]]
path = 'C:\DOC\THREE.TXT'
text = "three\r\n"
archive = 3
disk = 2
[[file]]
path = 'A:\OLD\A1.TXT'
text = "a1\r\n"
archive = 4
disk = 2
[[file]]
path = 'A:\OLD\A2.TXT'
text = "a2\r\n"
archive = 4
disk = 2
)";

// The standard machine: C: to restore to, T: the temporary drive, E: the
// set's disks with the automatic changer; no A:.
class HostE2E : public ::testing::Test {
 protected:
  Sandbox box;

  void SetUp() override {
    for (const char* d : {"c/KOLMA", "t", "state"}) box.mkdir(d);
    box.write("velko.toml",
              "[machine]\nprogram = 'C:\\KOLMA\\VELKO.EXE'\n[environment]\nTMP = 'T:\\'\n"
              "[drive.C]\ndir = \"c\"\n[drive.T]\ndir = \"t\"\n[drive.E]\nfloppy = \"disks\"\n");
    write_kolma_cfg(box, {});
    ProgramRun r = e2e::make_set(box, kSet, {"TZ=UTC"});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  // Flips one byte of a member's stored text, so that its CRC is wrong.
  void damage(const std::string& archive, const std::string& text) {
    std::string bytes = box.read(archive);
    const size_t at = bytes.find(text);
    ASSERT_NE(at, std::string::npos) << archive;
    bytes[at] = char(bytes[at] ^ 0x20);
    box.write(archive, bytes);
  }
  ProgramRun velko(const std::vector<std::string>& args, std::vector<std::string> env = {}) {
    env.push_back("TZ=UTC");
    env.push_back("XDG_STATE_HOME=" + box.path("state"));
    return run_velko(box, args, "", env);
  }
  // The environment of a Japanese user, "" when no such locale can be made.
  std::vector<std::string> japanese() {
    const std::string loc = japanese_locale();
    if (loc.empty()) return {};
    return {"LOCPATH=" + loc, "LANG=ja_JP.UTF-8"};
  }
};

std::vector<std::string> lines_with(const std::string& text, const std::string& part) {
  std::vector<std::string> out;
  for (const std::string& l : split_lines(text))
    if (l.find(part) != std::string::npos) out.push_back(l);
  return out;
}

// Screen columns of a UTF-8 line: ASCII one, anything else here two.
size_t columns_of(const std::string& line) {
  size_t cols = 0;
  for (size_t i = 0; i < line.size(); i++) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if (c < 0x80) cols++;
    else if ((c & 0xC0) == 0xC0) cols += 2;
  }
  return cols;
}

// --help, an error, a hint, the summary line and the report's details in
// the user's language; the report's header and status words stay English,
// and LANG=C gives the English texts.
TEST_F(HostE2E, TheHostSpeaksTheLocalesLanguage) {
  if (!fs::exists(kLha)) GTEST_SKIP() << "velko-lha is not built";
  const std::vector<std::string> ja = japanese();
  if (ja.empty()) GTEST_SKIP() << "localedef cannot make ja_JP.UTF-8";

  ProgramRun help = run_in(box, kVelko, {"--help"}, ja);
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("ホストオプション"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("--floppy X=PATH"), std::string::npos);
  for (const std::string& l : split_lines(help.out)) EXPECT_LE(columns_of(l), 79u) << l;
  ProgramRun english = run_in(box, kVelko, {"--help"}, {"LANG=C"});
  EXPECT_NE(english.out.find("Host options"), std::string::npos) << english.out;
  EXPECT_EQ(english.out.find("ホスト"), std::string::npos);
  // LANGUAGE picks the language within a locale, as gettext does.
  ProgramRun by_language = run_in(box, kVelko, {"--help"}, {"LOCPATH=" + japanese_locale(),
                                                          "LANG=ja_JP.UTF-8", "LANGUAGE=en"});
  EXPECT_NE(by_language.out.find("Host options"), std::string::npos);

  ProgramRun bad = run_in(box, kVelko, {"--lst"}, ja);
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err, "velko: 不明なオプション '--lst' です。オプションの一覧は velko --help で\n");

  damage("disks/disk1/BU000002.LZH", "this one gets a wrong CRC");
  std::vector<std::string> env = ja;
  env.push_back("VELKO_LHA=" + std::string(kLha));
  ProgramRun run = velko({"-h", "--report", "r.tsv"}, env);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(lines_with(run.err, "-h").size(), 1u) << run.err;
  EXPECT_NE(run.err.find("velko: -h は DOS のオプション /H として読まれます"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("velko: 復元 2、対象外 0、スキップ 2、失敗 1; レポート: " + box.path("r.tsv")),
            std::string::npos)
      << run.err;
  const std::string report = box.read("r.tsv");
  EXPECT_EQ(report.rfind("status\tpath\ttarget\tdisk\tarchive\tdetail\n", 0), 0u);
  EXPECT_NE(report.find("skipped\tA:\\OLD\\A1.TXT\t\t2\t4\tドライブ A: はこのマシンにない"),
            std::string::npos)
      << report;
  // The machine's LHA says what went wrong; the report says it in Japanese.
  EXPECT_NE(report.find("failed\tC:\\DOC\\TWO.TXT\t\t1\t2\tCRC エラー、書いていない\n"),
            std::string::npos)
      << report;

  ProgramRun plain = velko({"--report", "r.tsv"}, {"LANG=C", "VELKO_LHA=" + std::string(kLha)});
  EXPECT_NE(plain.err.find("velko: 0 restored, 2 left, 2 skipped, 1 failed; report: "),
            std::string::npos)
      << plain.err;
  EXPECT_NE(box.read("r.tsv").find("\tdrive A: is not on this machine"), std::string::npos);
  EXPECT_NE(box.read("r.tsv").find("\tCRC error, not written\n"), std::string::npos);
}

// A word VELKO reads that names a host folder or file, and -h, each get the
// one line naming the host option meant; the run goes on as VELKO reads them.
TEST_F(HostE2E, WordsMeantForTheHostGetOneLineEach) {
  box.write("fd01.d88", "not really a disk");
  struct Case {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{"disks/"}, "velko: disks/ is read as a DOS word; for a folder of disks: --floppy E=disks/"},
      {{"fd01.d88"},
       "velko: fd01.d88 is read as a DOS word; for a disk image or device: --floppy E=fd01.d88"},
      {{"-h"}, "velko: -h is read as the DOS option /H; for the host's help: velko --help"},
      // The value of /D, a drive word and the words after /F are VELKO's alone.
      {{"/D", "disks", "E:", "/F", "disks"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    ProgramRun run = velko(c.args);
    const std::vector<std::string> hints = lines_with(run.err, " is read as ");
    if (c.line.empty()) {
      EXPECT_TRUE(hints.empty()) << run.err;
    } else {
      ASSERT_EQ(hints.size(), 1u) << run.err;
      EXPECT_EQ(hints[0], c.line);
      EXPECT_EQ(split_lines(run.err)[0], c.line);   // before the run
    }
    EXPECT_NE(run.transcript.find("=== exit 0 ==="), std::string::npos) << run.transcript;
  }
}

// Files skipped for a drive the machine lacks get one line before the
// summary, naming /R C: and --drive; --drive A=DIR then restores them.
TEST_F(HostE2E, FilesOfADriveTheMachineLacksGetOneLineBeforeTheSummary) {
  if (!fs::exists(kLha)) GTEST_SKIP() << "velko-lha is not built";
  const std::vector<std::string> lha = {"VELKO_LHA=" + std::string(kLha)};
  ProgramRun run = velko({}, lha);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = split_lines(run.err);
  ASSERT_EQ(lines.size(), 2u) << run.err;
  EXPECT_EQ(lines[0],
            "velko: 2 skipped for drive A:, which this machine lacks: restore them to C: with "
            "velko /R C:, or give the drive a folder with --drive A=DIR");
  EXPECT_EQ(lines[1].rfind("velko: 3 restored, 0 left, 2 skipped, 0 failed; report: ", 0), 0u);

  box.mkdir("a");
  ProgramRun with_a = velko({"--drive", "A=a"}, lha);
  EXPECT_EQ(split_lines(with_a.err).size(), 1u) << with_a.err;
  EXPECT_EQ(box.read("a/OLD/A2.TXT"), "a2\r\n");
}

// A temporary drive whose folder cannot take the work list: the note names
// the folder and says what would help.
TEST_F(HostE2E, AFolderThatCannotBeWrittenIsNamedWithWhatHelps) {
  if (geteuid() == 0)
    box.mkdir("t/kolma$$$.bup");   // root writes anywhere: a folder stands in the way
  else
    ASSERT_EQ(chmod(box.path("t").c_str(), 0555), 0);
  ProgramRun run = velko({});
  chmod(box.path("t").c_str(), 0755);
  EXPECT_EQ(run.status, 13) << run.err;
  const std::vector<std::string> lines = split_lines(run.err);
  ASSERT_EQ(lines.size(), 2u) << run.err;
  EXPECT_EQ(lines[0], "velko: the work list T:\\kolma$$$.bup could not be made in " + box.path("t") +
                          ": make it writable (chmod u+w " + box.path("t") +
                          ") or give T: another folder (--drive T=DIR)");
}

// A listing, the help or the headless transcript that stdout refuses ends
// the run with status 2 and one line.
TEST_F(HostE2E, AFailedWriteToStdoutEndsWithStatus2) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  struct Case {
    std::vector<std::string> args;
    bool transcript_to_file;
    std::string line;
  } cases[] = {
      {{"--list"}, true, "the listing could not be written to standard output"},
      {{"--help"}, true, "cannot write to standard output"},
      {{}, false, "the transcript could not be written to standard output"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Child child;
    child.argv = {kVelko};
    child.argv.insert(child.argv.end(), c.args.begin(), c.args.end());
    std::vector<std::string> env = {"VELKO_DISPLAY=headless", "VELKO_KEYS=",
                                    "VELKO_MACHINE=" + box.path("velko.toml"),
                                    "XDG_STATE_HOME=" + box.path("state")};
    if (c.transcript_to_file) env.push_back("VELKO_TRANSCRIPT=" + box.path("t.txt"));
    child.env = host_environment(env);
    child.dir = box.root;
    child.out = "/dev/full";
    child.err = box.path("err.txt");
    EXPECT_EQ(run_child(child), 2);
    const std::vector<std::string> lines =
        lines_with(read_file(box.path("err.txt")), ": No space left on device");
    ASSERT_EQ(lines.size(), 1u) << read_file(box.path("err.txt"));
    EXPECT_EQ(lines[0], "velko: " + c.line + ": No space left on device");
  }
}

// --strict: a restore with a CRC failure ends with 1 (0 without it), one
// that lost nothing with 0; a check keeps its own status.
TEST_F(HostE2E, StrictTellsARestoreThatLostFiles) {
  if (!fs::exists(kLha)) GTEST_SKIP() << "velko-lha is not built";
  box.mkdir("a");
  const std::vector<std::string> lha = {"VELKO_LHA=" + std::string(kLha)};
  // Files skipped for the drive A: the machine lacks are lost too.
  EXPECT_EQ(velko({"--strict"}, lha).status, 1);
  EXPECT_EQ(velko({"--strict", "/U2", "--drive", "A=a"}, lha).status, 0);
  damage("disks/disk1/BU000002.LZH", "this one gets a wrong CRC");
  EXPECT_EQ(velko({"/U2", "--drive", "A=a"}, lha).status, 0);
  ProgramRun strict = velko({"/U2", "--drive", "A=a", "--strict"}, lha);
  EXPECT_EQ(strict.status, 1) << strict.err;
  EXPECT_NE(strict.err.find(", 1 failed; report: "), std::string::npos) << strict.err;
  EXPECT_EQ(velko({"--check", "--strict", "/U2", "--drive", "A=a"}, lha).status, 1);
  // Files that the selection left are not lost.
  EXPECT_EQ(velko({"/U2", "--strict", "/F", "C:\\DOC\\ONE.TXT"}, lha).status, 0);
}

// velko with stderr on a pseudo-terminal and stdout in a file: everything
// it wrote to the terminal, and its exit status.
struct TerminalRun {
  int status = -1;
  std::string terminal;
};

TerminalRun run_on_pty_stderr(const Sandbox& box, const std::vector<std::string>& args,
                              const std::vector<std::string>& env) {
  TerminalRun out;
  std::vector<std::string> a = {kVelko};
  a.insert(a.end(), args.begin(), args.end());
  std::vector<char*> argv, envp;
  for (std::string& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  std::vector<std::string> e = env;
  for (std::string& s : e) envp.push_back(s.data());
  envp.push_back(nullptr);
  const std::string stdout_path = box.path("stdout.txt");
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) return out;
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int file = open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || file < 0 || chdir(box.root.c_str()) != 0) _exit(127);
    dup2(in, 0);
    dup2(file, 1);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  char buf[4096];
  for (;;) {
    struct pollfd p = {master, POLLIN, 0};
    if (poll(&p, 1, 20000) <= 0) break;
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;   // EIO once the child and its terminal are gone
    out.terminal.append(buf, static_cast<size_t>(n));
  }
  close(master);
  int status = 0;
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) out.status = WEXITSTATUS(status);
  return out;
}

// The progress line appears on a terminal's stderr and is gone before the
// summary; with stderr a file, or with --no-progress, there is none.
TEST_F(HostE2E, ProgressShowsOnATerminalOnlyAndIsClearedAtTheEnd) {
  if (!fs::exists(kLha)) GTEST_SKIP() << "velko-lha is not built";
  const std::vector<std::string> env = host_environment(
      {"VELKO_DISPLAY=headless", "VELKO_KEYS=", "VELKO_MACHINE=" + box.path("velko.toml"),
       "VELKO_TRANSCRIPT=" + box.path("t.txt"), "VELKO_LHA=" + std::string(kLha), "TZ=UTC",
       "XDG_STATE_HOME=" + box.path("state")});
  const TerminalRun run = run_on_pty_stderr(box, {"--report", "r.tsv"}, env);
  ASSERT_EQ(run.status, 0) << run.terminal;
  const std::string& t = run.terminal;
  EXPECT_NE(t.find("\rdisk 1/2  files "), std::string::npos) << t;
  EXPECT_NE(t.find("\rdisk 2/2  files "), std::string::npos) << t;
  EXPECT_NE(t.find("BU00000"), std::string::npos) << t;
  // The last line drawn is blanked before the lines of the end: the hint
  // and the summary stand alone.
  const size_t last = t.rfind("\rdisk ");
  ASSERT_NE(last, std::string::npos);
  const size_t drawn = t.find('\r', last + 1) - last - 1;   // the last line's length
  const size_t end_lines = t.find("velko: ", last);
  ASSERT_NE(end_lines, std::string::npos) << t;
  EXPECT_EQ(t.substr(end_lines - drawn - 2, drawn + 2), "\r" + std::string(drawn, ' ') + "\r") << t;
  EXPECT_NE(t.find("velko: 3 restored", end_lines), std::string::npos) << t;

  const TerminalRun quiet = run_on_pty_stderr(box, {"--no-progress", "--report", "r.tsv"}, env);
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.terminal.find("disk "), std::string::npos) << quiet.terminal;
  ProgramRun to_file = velko({"--report", "r.tsv"}, {"VELKO_LHA=" + std::string(kLha)});
  EXPECT_EQ(to_file.err.find('\r'), std::string::npos) << to_file.err;
  EXPECT_EQ(to_file.err.find("disk "), std::string::npos) << to_file.err;
}

}  // namespace
