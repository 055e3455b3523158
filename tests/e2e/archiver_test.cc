// The archiver as the built `velko` runs it in a format-0 restore, headless:
// a host script found by the #UNPACK name stands in for the archiver and
// records the words it was given, so the command lines can be checked
// exactly; an archiver that cannot be started is reported and answered.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

using namespace e2e;

const std::string failure_keys = panel_row("[RET] を押してください / [ESC]:中止");

// A list line: mark, disk from column 1, archive from 7, date from 14,
// time from 21, attributes at 37, the path from 40.
std::string list_line(int disk, int archive, const std::string& path) {
  std::string line = "#" + std::to_string(disk);
  line.resize(7, ' ');
  line += std::to_string(archive);
  line.resize(14, ' ');
  line += "960315 231502";
  line.resize(37, ' ');
  line += "20 " + path;
  return line + "\r\n";
}

// The ID line of disk 1 of a format-0 set, archives in the disk root.
std::string id_line() {
  std::string line = "#1";
  line.resize(10, ' ');
  line += "0   KOLMA";
  line.resize(29, ' ');
  return line + "2.00\r\n";
}

// Drives C: and D: for the restored files, B: the floppy drive with the set
// (one disk, served by the auto changer); VELKO's environment file on C:.
class ArchiverE2E : public ::testing::Test {
 protected:
  Sandbox box;
  void SetUp() override {
    box.mkdir("c");
    box.mkdir("d/WORK");
    box.write("velko.toml", "[machine]\nprogram = 'C:\\VELKO.EXE'\n"
                            "[drive.C]\ndir = \"c\"\n[drive.D]\ndir = \"d\"\n"
                            "[drive.B]\nfloppy = \"set\"\n");
    box.write("set/disk1/KMADSKNO.TXT", id_line());
    // The stand-in, found as "lha" in the current directory C:\ before the
    // machine's own LHA: a line per run with the words it was given, some
    // output of its own, and an exit status that VELKO does not look at.
    write_program(box, "c/LHA.EXE",
                  "#!/bin/sh\n"
                  "{ for a in \"$@\"; do printf ' %s' \"$a\"; done; echo; } >> '" + box.path("argv.txt") +
                      "'\n"
                      "echo 'Extracting ...'\n"
                      "exit 1\n");
  }
  void set(const std::vector<std::string>& list_lines) {
    std::string list;
    for (const std::string& l : list_lines) list += l;
    box.write("set/disk1/KOLMA.LST", list);
  }
  void env_file(const std::string& lines) { box.write("c/kolma.cfg", "#ARMFLG=0\r\n" + lines); }
  // The archiver's runs, each as its command line: `program` and the words.
  std::vector<std::string> runs(const std::string& program) {
    std::vector<std::string> out;
    std::istringstream in(box.exists("argv.txt") ? box.read("argv.txt") : "");
    std::string line;
    while (std::getline(in, line)) out.push_back(program + line);
    return out;
  }
};

TEST_F(ArchiverE2E, CommandLinesOfTheFormat0Pass) {
  struct Case {
    const char* name;
    const char* env;
    std::vector<std::string> args;
    std::vector<std::string> files;
    std::vector<std::string> lines;
  } cases[] = {
      {"to its drive", "", {"b:"}, {"C:\\DOC\\MEMO.TXT"}, {"lha x -a1n1 B:\\BU000012.LZH C:\\"}},
      {"to its drive, always", "#OVERWR=2\r\n", {"b:"}, {"C:\\DOC\\MEMO.TXT"},
       {"lha x -a1n1c B:\\BU000012.LZH C:\\"}},
      {"into a directory", "", {"b:", "/D", "D:\\WORK"}, {"C:\\DOC\\MEMO.TXT"},
       {"lha e -a1n1m1 B:\\BU000012.LZH D:\\WORK\\"}},
      // Files of two drives in one archive: one run per file, each on its
      // drive (the first run's failing status does not stop the second).
      {"one file at a time", "", {"b:"}, {"C:\\DOC\\MEMO.TXT", "D:\\B.TXT"},
       {"lha x -p1a1n1 B:\\BU000012.LZH C:\\ \\DOC\\MEMO.TXT", "lha x -p1a1n1 B:\\BU000012.LZH D:\\ \\B.TXT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(box.path("argv.txt").c_str());
    env_file("#UNPACK=lha\r\n" + std::string(c.env));
    std::vector<std::string> lines;
    for (const std::string& f : c.files) lines.push_back(list_line(1, 12, f));
    set(lines);
    ProgramRun run = run_velko(box, c.args, "");
    EXPECT_EQ(run.status, 0) << run.err << run.transcript;
    EXPECT_EQ(runs("lha"), c.lines);
  }
}

TEST_F(ArchiverE2E, CommandTailOf125RunsAnd126DoesNot) {
  // The archiver setting carries a word of its own, so the tail can reach
  // the limit: " " + 40 letters + " x -p1a1n1 B:\BU000012.LZH C:\ " is 72
  // characters, the file paths 53 and 54.
  const std::string word(40, 'P');
  const std::string path125 = "\\" + std::string(48, 'A') + ".TXT";
  const std::string path126 = "\\" + std::string(49, 'B') + ".TXT";
  env_file("#UNPACK=lha " + word + "\r\n");
  set({list_line(1, 12, "C:" + path125), list_line(1, 12, "D:" + path126)});
  ProgramRun run = run_velko(box, {"b:"}, "RET");
  EXPECT_EQ(run.status, 0) << run.err << run.transcript;
  EXPECT_EQ(runs("lha"), std::vector<std::string>{"lha " + word + " x -p1a1n1 B:\\BU000012.LZH C:\\ " + path125});
  std::vector<Screen> s = screens(run.transcript);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].header, "=== wait 1 (beeps 0) ===");
  EXPECT_EQ(s[0].rows[20], panel_row("LHA.EXE が実行できません [Over 128 char a line]"));
  EXPECT_EQ(s[0].rows[22], failure_keys);
  EXPECT_EQ(s[1].header, "=== exit 0 ===");
}

TEST_F(ArchiverE2E, ArchiverThatCannotBeStarted) {
  // Two archives: RET carries on with the second, which fails the same way;
  // ESC or any other key ends the pass (exit code 0, as any stop by the user).
  struct Case {
    const char* keys;
    size_t reports;
  } cases[] = {{"RET RET", 2}, {"ESC", 1}, {"x", 1}};
  set({list_line(1, 1, "C:\\A.TXT"), list_line(1, 2, "C:\\B.TXT")});
  // The name says LHA, but it is looked for in C:\NONE only.
  env_file("#UNPACK=C:\\NONE\\LHA.EXE\r\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    ProgramRun run = run_velko(box, {"b:"}, c.keys);
    EXPECT_EQ(run.status, 0) << run.err << run.transcript;
    std::vector<Screen> s = screens(run.transcript);
    ASSERT_EQ(s.size(), c.reports + 1);
    for (size_t i = 0; i < c.reports; i++) {
      EXPECT_EQ(s[i].rows[20], panel_row("LHA.EXE が実行できません [Can't find]"));
      EXPECT_EQ(s[i].rows[21], panel_row(""));
      EXPECT_EQ(s[i].rows[22], failure_keys);
    }
    EXPECT_EQ(s.back().header, "=== exit 0 ===");
    EXPECT_FALSE(box.exists("argv.txt"));
  }
}

TEST_F(ArchiverE2E, ListPathsAddNoWordsToACommandLine) {
  // One archive of files on two drives: one run per file. A path with
  // blanks, or one whose file part begins with a switch character, would
  // give the archiver words of its own (-c: overwrite a newer file, x1:
  // stored directories): that file is not extracted.
  env_file("#UNPACK=lha\r\n");
  set({list_line(1, 12, "C:\\DOC\\MEMO.TXT"), list_line(1, 12, "D:\\B.TXT -c /x1"),
       list_line(1, 12, "D:-c"), list_line(1, 12, "D:/x1"), list_line(1, 12, "D:\\WORK\\C.TXT")});
  ProgramRun run = run_velko(box, {"b:"}, "");
  EXPECT_EQ(run.status, 0) << run.err << run.transcript;
  EXPECT_EQ(runs("lha"), (std::vector<std::string>{
                             "lha x -p1a1n1 B:\\BU000012.LZH C:\\ \\DOC\\MEMO.TXT",
                             "lha x -p1a1n1 B:\\BU000012.LZH D:\\ \\WORK\\C.TXT"}));
}

TEST_F(ArchiverE2E, ProgramOnTheBackupDiskIsNoHostProgram) {
  // Scripts with their run bit on the disk: named by #UNPACK, REC.SH is no
  // program this machine runs (EXE format error) and LHA.EXE is the
  // machine's own LHA; neither script runs.
  set({list_line(1, 12, "C:\\DOC\\MEMO.TXT")});
  const std::string log = box.path("disk-script.txt");
  for (const char* name : {"REC.SH", "LHA.EXE"})
    write_program(box, std::string("set/disk1/") + name, "#!/bin/sh\necho ran >> '" + log + "'\n");

  env_file("#UNPACK=B:\\REC.SH\r\n");
  ProgramRun run = run_velko(box, {"b:"}, "RET");
  EXPECT_EQ(run.status, 0) << run.err << run.transcript;
  std::vector<Screen> s = screens(run.transcript);
  ASSERT_EQ(s.size(), 2u) << run.transcript;
  EXPECT_EQ(s[0].rows[20], panel_row("LHA.EXE が実行できません [EXE format error]"));

  env_file("#UNPACK=B:\\LHA.EXE\r\n");
  run = run_velko(box, {"b:"}, "");
  EXPECT_EQ(run.status, 0) << run.err << run.transcript;
  s = screens(run.transcript);
  ASSERT_EQ(s.size(), 1u) << run.transcript;   // the machine's LHA ran (the archive is missing)
  EXPECT_FALSE(box.exists("disk-script.txt"));
  EXPECT_FALSE(box.exists("argv.txt"));
}

}  // namespace
