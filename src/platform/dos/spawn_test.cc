/*
 * Runs dos_exec on small shell scripts in a sandbox folder and checks what the child was given and
 * what came back. A script writes its arguments, variables and folder to files, and the fixture's
 * helpers read them afterwards; dos_exec waits for the child, so they are complete by then. The
 * tests that start programs lay out files first, then call box.start with the machine file's text,
 * then run the child. The environment and the machine belong to the whole process, not to one
 * test.
 */
#include "platform/dos/spawn.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/bios/fkeys.h"
#include "platform/bios/text.h"
#include "platform/dos/dos.h"
#include "platform/dos/lharesults.h"
#include "platform/frontend/screen_text.h"
#include "tests/support/testutil.h"

namespace {

// A host script that records what it was started with: each argument on a
// line of args.txt, the machine's variables in env.txt, its folder and
// standard input in where.txt (all beside itself, in its working folder).
const char kRecorder[] =
    "#!/bin/sh\n"
    "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > args.txt\n"
    "{ printf 'MACHINE=%s\\n' \"$VELKO_MACHINE\"\n"
    "  printf 'STATE=%s\\n' \"$VELKO_STATE\"\n"
    "  printf 'CONSOLE=%s\\n' \"$VELKO_CONSOLE\"\n"
    "  printf 'MODE=%s\\n' \"$VELKO_LHA_MODE\"\n"
    "  printf 'HOME=%s\\n' \"$HOME\"; } > env.txt\n"
    "{ pwd; readlink /proc/self/fd/0; } > where.txt\n"
    "echo 'out line'\n"
    "echo 'err line' >&2\n"
    "exit 3\n";

// VELKO_LHA is cleared before and after each test, so that neither the host's environment nor an
// earlier test decides which program LHA starts.
class SpawnTest : public ::testing::Test {
 protected:
  Sandbox box;

  void SetUp() override {
    unsetenv("VELKO_LHA");
    // DOS output of the parent is not what these tests look at.
    dos_set_output_sink(nullptr);
  }
  void TearDown() override { unsetenv("VELKO_LHA"); }

  void script(const std::string& rel, const std::string& text) {
    box.write(rel, text);
    chmod(box.path(rel).c_str(), 0755);
  }

  std::vector<std::string> lines(const std::string& rel) {
    std::vector<std::string> out;
    std::istringstream in(box.read(rel));
    // An empty line stays an empty string, so an empty argument can be told from a missing one.
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
  }

  std::map<std::string, std::string> env_seen(const std::string& rel) {
    std::map<std::string, std::string> m;
    for (const std::string& line : lines(rel)) {
      // Cut at the first equals sign only, since the value of STATE holds more of them, as in
      // drive=C.
      const size_t eq = line.find('=');
      if (eq != std::string::npos) m[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return m;
  }

  bool screen_holds(const std::string& text) {
    for (int row = 0; row < TEXT_ROWS; row++)
      if (screen_row_text(row).find(text) != std::string::npos) return true;
    return false;
  }
};

TEST_F(SpawnTest, HostProgramGetsTheWordsTheStateAndTheCurrentFolder) {
  box.mkdir("c/WORK");
  script("c/TOOLS/REC.COM", kRecorder);
  ASSERT_EQ(box.start("[machine]\ncurrent = 'C:\\WORK'\n"
                      "[environment]\nPATH = 'C:\\TOOLS'\n"
                      "[drive.C]\ndir = 'c'\n"),
            0);
  // Eleven bytes are given and the other five are zero, so the state has to show
  // FE56454C4B4F657869740D followed by ten zero digits.
  const uint8_t def[16] = {0xFE, 'V', 'E', 'L', 'K', 'O', 'e', 'x', 'i', 't', '\r'};
  fkey_set_f10(def);
  console_driver_write("\033[>5h", 5);   // cursor hidden

  // A bare name along the DOS PATH; the tail's words as they are, an empty
  // one from two blanks, Shift-JIS bytes untouched.
  int code = -1;
  // The two blanks after -a1n1 give the empty word. The second byte of 83 5C has the value of a
  // backslash, so a step that converted the tail or rewrote its backslashes would damage the name.
  ASSERT_EQ(dos_exec("REC", " x -a1n1  B:\\\x83\x5C.LZH C:\\", SPAWN_OUTPUT_CONSOLE, &code),
            SPAWN_OK);
  EXPECT_EQ(code, 3);
  EXPECT_EQ(lines("c/WORK/args.txt"),
            (std::vector<std::string>{"x", "-a1n1", "", "B:\\\x83\x5C.LZH", "C:\\"}));
  const std::vector<std::string> where = lines("c/WORK/where.txt");
  ASSERT_EQ(where.size(), 2u);
  EXPECT_EQ(where[0], box.path("c/WORK"));
  EXPECT_EQ(where[1], "/dev/null");

  std::map<std::string, std::string> env = env_seen("c/WORK/env.txt");
  EXPECT_EQ(env["MACHINE"], box.path("velko.toml"));
  EXPECT_EQ(env["CONSOLE"], "1");
  EXPECT_EQ(env["MODE"], "");
  EXPECT_EQ(env["HOME"], std::getenv("HOME") ? std::getenv("HOME") : "");   // the host's, kept
  const std::string& state = env["STATE"];
  EXPECT_NE(state.find("drive=C"), std::string::npos) << state;
  EXPECT_NE(state.find("cwd.C=\\WORK"), std::string::npos) << state;
  EXPECT_NE(state.find("f10=FE56454C4B4F657869740D0000000000"), std::string::npos) << state;
  EXPECT_NE(state.find("cursor=0"), std::string::npos) << state;
  EXPECT_NE(state.find("fkeys=1"), std::string::npos) << state;

  // Its standard output and error went to the emulated screen.
  EXPECT_TRUE(screen_holds("out line"));
  EXPECT_TRUE(screen_holds("err line"));
}

TEST_F(SpawnTest, StartFailuresAndTheTailLimit) {
  script("c/REC.COM", kRecorder);
  box.write("c/DOSPROG.EXE", "MZ\x90\x00");
  ASSERT_EQ(box.start("[drive.C]\ndir = 'c'\n"), 0);
  // The limit counts the leading blank: 1 + 124 is 125 and passes, while 1 + 125 is 126 and is
  // refused before the program is even looked up.
  const std::string tail125 = " " + std::string(124, 'a');
  const std::string tail126 = " " + std::string(125, 'a');
  struct Case {
    const char* program;
    std::string tail;
    int expected;
    bool ran;
  } cases[] = {
      {"C:\\REC.COM", tail125, SPAWN_OK, true},
      {"C:\\REC.COM", tail126, SPAWN_TAIL_TOO_LONG, false},
      {"C:\\NOSUCH", "", SPAWN_NOT_FOUND, false},
      {"Q:\\REC.COM", "", SPAWN_NOT_FOUND, false},       // no such drive
      {"C:\\NODIR\\REC.COM", "", SPAWN_NOT_FOUND, false},
      {"C:\\DOSPROG", "", SPAWN_NOT_RUNNABLE, false},    // DOS machine code
      {"Z:\\COMMAND.COM", " /C DIR", SPAWN_NOT_RUNNABLE, false},
  };
  for (const Case& c : cases) {
    // Otherwise the file written by the first case would make the later, refused ones look as if
    // they had run.
    std::remove(box.path("c/args.txt").c_str());
    int code = -1;
    EXPECT_EQ(dos_exec(c.program, c.tail.c_str(), SPAWN_OUTPUT_CONSOLE, &code), c.expected)
        << c.program << " with a tail of " << c.tail.size();
    EXPECT_EQ(box.exists("c/args.txt"), c.ran) << c.program;
  }
  // The 125-character tail arrived whole, as one word.
  dos_exec("C:\\REC.COM", tail125.c_str(), SPAWN_OUTPUT_CONSOLE, nullptr);
  // The loop removed args.txt before the refused cases, hence the second run; without the leading
  // blank 124 letters remain.
  EXPECT_EQ(lines("c/args.txt"), std::vector<std::string>{std::string(124, 'a')});
}

// The machine's LHA gets a results file of its run's own; what it writes
// there comes back as the last run's results. A host program gets none,
// not even one named in VELKO's own environment, and leaves no results.
TEST_F(SpawnTest, TheMachinesLhaHandsBackItsResults) {
  // Four backslashes here are two in the script and one in the results file, because the shell's
  // printf reads escapes too.
  script("bin/velko-lha",
         "#!/bin/sh\nprintf 'failed\\tDOC\\\\MEMO.TXT\\tCRC error\\n' >> \"$VELKO_LHA_RESULTS\"\n");
  // This form, without a colon, gives the word unset only when the variable does not exist; one
  // passed on empty would print nothing.
  script("c/REC.COM", "#!/bin/sh\nprintf '%s' \"${VELKO_LHA_RESULTS-unset}\" > results.txt\n");
  box.write("c/LHA.EXE", "MZ");
  ASSERT_EQ(box.start("[drive.C]\ndir = 'c'\n"), 0);
  setenv("VELKO_LHA", box.path("bin/velko-lha").c_str(), 1);
  setenv(kLhaResultsVariable, box.path("elsewhere.txt").c_str(), 1);
  int code = -1;
  ASSERT_EQ(dos_exec("lha", " x E:\\A.LZH C:\\", SPAWN_OUTPUT_CONSOLE, &code), SPAWN_OK);
  std::vector<LhaResult> results;
  ASSERT_TRUE(lha_results_of_last_run(&results));
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].kind, LHA_RESULT_FAILED);
  EXPECT_EQ(results[0].path, "DOC\\MEMO.TXT");
  EXPECT_EQ(results[0].detail, "CRC error");
  EXPECT_FALSE(box.exists("elsewhere.txt"));

  ASSERT_EQ(dos_exec("C:\\REC.COM", "", SPAWN_OUTPUT_CONSOLE, &code), SPAWN_OK);
  EXPECT_EQ(box.read("c/results.txt"), "unset");
  // dos_exec forgets the previous results before it starts a child, and makes no results file for
  // a host program.
  EXPECT_FALSE(lha_results_of_last_run(&results));
  unsetenv(kLhaResultsVariable);
}

TEST_F(SpawnTest, LhaAndLfdRunVelkoLha) {
  script("bin/velko-lha", kRecorder);
  box.write("c/LHA.EXE", "MZ");
  box.write("c/TOOLS/lfd.exe", "MZ");
  ASSERT_EQ(box.start("[drive.C]\ndir = 'c'\n"), 0);
  setenv("VELKO_LHA", box.path("bin/velko-lha").c_str(), 1);
  EXPECT_EQ(spawn_lha_path(), box.path("bin/velko-lha"));

  int code = -1;
  ASSERT_EQ(dos_exec("lha", " x -a1n1 E:\\A.LZH C:\\", SPAWN_OUTPUT_CONSOLE, &code), SPAWN_OK);
  EXPECT_EQ(code, 3);
  EXPECT_EQ(lines("c/args.txt"), (std::vector<std::string>{"x", "-a1n1", "E:\\A.LZH", "C:\\"}));
  EXPECT_EQ(env_seen("c/env.txt")["MODE"], "LHA");

  ASSERT_EQ(dos_exec("C:\\TOOLS\\LFD", " e -a1n2x0m1 E:\\A.LZH C:\\W\\", SPAWN_OUTPUT_CONSOLE,
                     &code),
            SPAWN_OK);
  EXPECT_EQ(env_seen("c/env.txt")["MODE"], "LFD");
  EXPECT_EQ(lines("c/args.txt")[0], "e");

  // velko-lha missing: the program cannot be found.
  setenv("VELKO_LHA", box.path("bin/none").c_str(), 1);
  // spawn_lha_path does not look whether the file exists; the spawn call fails with ENOENT, which
  // errno_to_code turns into this code.
  EXPECT_EQ(dos_exec("lha", " x A.LZH", SPAWN_OUTPUT_CONSOLE, &code), SPAWN_NOT_FOUND);
  // Without $VELKO_LHA: beside the running executable.
  unsetenv("VELKO_LHA");
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  std::string self(exe, size_t(n));
  EXPECT_EQ(spawn_lha_path(), self.substr(0, self.rfind('/')) + "/velko-lha");
}

TEST_F(SpawnTest, WhatTheChildWritesToABudgetDriveIsTakenFromItsBudget) {
  box.write("c/old.bin", std::string(300, 'o'));
  script("c/GROW.COM",
         "#!/bin/sh\n"
         "rm old.bin\n"
         "mkdir -p SUB && head -c 1000 /dev/zero > SUB/new.bin\n");
  script("c/SHRINK.COM", "#!/bin/sh\nrm SUB/new.bin\n");
  box.mkdir("d");
  ASSERT_EQ(box.start("[drive.C]\ndir = 'c'\nfree = 100000\n[drive.D]\ndir = 'd'\n"), 0);
  ASSERT_EQ(dos_exec("GROW", "", SPAWN_OUTPUT_CONSOLE, nullptr), SPAWN_OK);
  // What counts is the change in the folder's total: 300 bytes gone and 1000 new ones in a
  // subfolder make 700 used. The scripts' own sizes are in both sums and cancel out.
  EXPECT_EQ(dos_drive_budget('C'), 100000u - 700u);
  ASSERT_EQ(dos_exec("SHRINK", "", SPAWN_OUTPUT_CONSOLE, nullptr), SPAWN_OK);
  // Removing the 1000 bytes gives them all back, 99300 + 1000. The result may exceed the
  // configured 100000, because settle sets no upper limit.
  EXPECT_EQ(dos_drive_budget('C'), 100300u);
  EXPECT_EQ(dos_drive_budget('D'), 0u);   // no budget there: none made up
  uint64_t free_d = 0;
  // Drive 4 is D, counting A as 1. Its budget of 0 means that none is kept, not that the disk is
  // full.
  ASSERT_EQ(dos_free_space(4, &free_d), 0);
  EXPECT_GT(free_d, 0u);
}

TEST_F(SpawnTest, TailWords) {
  struct Case {
    const char* tail;
    std::vector<std::string> words;
  } cases[] = {
      {"", {}},
      {" ", {}},
      {" x", {"x"}},
      {" x  y", {"x", "", "y"}},
      {" x ", {"x", ""}},
      {"x y", {"x", "y"}},   // no leading blank: cut as it is
  };
  // The word after the last blank is kept even when it is empty: for " x " the search resumes at
  // the end of the text, finds no blank and adds an empty word after the x.
  for (const Case& c : cases) EXPECT_EQ(spawn_tail_words(c.tail), c.words) << "'" << c.tail << "'";
}

}  // namespace
