// The terminal display and the key waits of the built panel tool
// (velko-panel-test): the panel in a real terminal (tmux) at the columns of
// the headless transcript, keys typed into it, the terminal given back in
// cooked mode after Ctrl-C, and the CPU that the repeated alarm costs while
// nobody answers, in tmux and headless. Then velko itself in tmux: a
// terminal too small for the screen, the window it leaves at its end, the
// terminals it cannot draw on, and a whole restore in an 80x24 window.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

using namespace e2e;

std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// utime + stime of a process in clock ticks, -1 when it is gone.
long long cpu_ticks(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const size_t paren = stat.rfind(')');
  if (paren == std::string::npos) return -1;
  std::istringstream in(stat.substr(paren + 1));
  std::vector<std::string> fields;
  std::string f;
  while (in >> f) fields.push_back(f);
  // Field 3 (state) is fields[0]; utime is field 14, stime field 15.
  if (fields.size() < 13) return -1;
  return std::stoll(fields[11]) + std::stoll(fields[12]);
}

// Share of one core that the process used over `seconds` of waiting.
double cpu_share(pid_t pid, int seconds) {
  const long long before = cpu_ticks(pid);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const long long after = cpu_ticks(pid);
  if (before < 0 || after < 0) {
    ADD_FAILURE() << "process " << pid << " is gone";
    return 1.0;
  }
  return double(after - before) / double(sysconf(_SC_CLK_TCK)) / seconds;
}

// A machine with C: on a folder and the environment file C:\kolma.cfg.
void write_machine(const Sandbox& box, int armflg) {
  box.write("velko.toml",
            "[machine]\n"
            "program = 'C:\\VELKO.EXE'\n"
            "\n"
            "[drive.C]\n"
            "dir = \"c\"\n");
  box.write("c/kolma.cfg", "; test machine\r\n#ARMFLG=" + std::to_string(armflg) + "\r\n");
}

// The panel tool in a tmux pane of the sandbox, on its machine.
bool start_tool(TmuxPane& pane, const Sandbox& box) {
  return pane.start(kPanelTool, {"LANG=C.UTF-8", "VELKO_MACHINE=" + box.path("velko.toml")});
}

// The headless transcript of the same run: the screen at the first key wait.
std::vector<std::string> headless_panel(const Sandbox& box) {
  Child tool;
  tool.argv = {kPanelTool};
  tool.env = base_environment();
  tool.env.push_back("VELKO_MACHINE=" + box.path("velko.toml"));
  tool.env.push_back("VELKO_DISPLAY=headless");
  tool.env.push_back("VELKO_KEYS=^C");
  tool.out = box.path("transcript.txt");
  const pid_t pid = start_child(tool);
  EXPECT_EQ(wait_exit(pid, 10000), 130);
  const std::vector<std::string> lines = split_lines(read_file(box.path("transcript.txt")));
  if (lines.size() < 26 || lines[0] != "=== wait 1 (beeps 0) ===") {
    ADD_FAILURE() << "no first wait in the transcript";
    return {};
  }
  return std::vector<std::string>(lines.begin() + 1, lines.begin() + 26);
}

TEST(TerminalE2E, PanelAtTranscriptColumnsKeysAndCookedTerminalAfterBreak) {
  Sandbox box;
  write_machine(box, 0);
  const std::vector<std::string> expected = headless_panel(box);
  ASSERT_EQ(expected.size(), 25u);

  TmuxPane pane(box);
  if (!start_tool(pane, box)) GTEST_SKIP() << "tmux is not installed";
  ASSERT_TRUE(pane.screen_holds("VELKO (KOLMA restore tool)")) << "no panel in the terminal";

  // Row by row the terminal shows what the transcript shows: the kanji
  // labels and the frame at the same columns.
  std::vector<std::string> shown = pane.capture();
  shown.resize(25);
  for (int row = 0; row < 25; row++)
    EXPECT_EQ(rtrim(shown[row]), rtrim(expected[row])) << "row " << row;
  EXPECT_NE(expected[18].find("使用ﾃﾞｨｽｸ数"), std::string::npos);
  EXPECT_NE(expected[14].find("┌──"), std::string::npos);
  // Attributes become colours: the frame A1h cyan, the banner C1h yellow,
  // the text between them E1h white.
  std::vector<std::string> coloured = pane.capture(true);
  ASSERT_GE(coloured.size(), 16u);
  EXPECT_NE(coloured[14].find("\x1b[36m┌"), std::string::npos) << coloured[14];
  EXPECT_NE(coloured[15].find("\x1b[33mVELKO"), std::string::npos) << coloured[15];
  EXPECT_NE(coloured[15].find("\x1b[37m"), std::string::npos) << coloured[15];

  // Keys typed into the terminal reach con_wait_key as PC-98 codes: a
  // letter, Esc alone (after the pause), an arrow, a kanji (two bytes).
  pane.send({"x"});
  EXPECT_TRUE(pane.screen_holds("key 78h (1)"));
  pane.send({"Escape"});
  EXPECT_TRUE(pane.screen_holds("key 1Bh (2)"));
  pane.send({"Up"});
  EXPECT_TRUE(pane.screen_holds("key 0Bh (3)"));
  pane.send({"-l", "漢"});
  EXPECT_TRUE(pane.screen_holds("key BFh (5)"));

  // Ctrl-C ends it the DOS way; the last screen stays on the terminal and
  // the terminal is in cooked mode again.
  pane.send({"C-c"});
  ASSERT_TRUE(wait_until([&] { return read_file(box.path("stty.txt")).find("icanon") !=
                                      std::string::npos; },
                         5000))
      << "the pane's shell did not run stty after the tool";
  EXPECT_EQ(read_file(box.path("status")), "130\n");
  std::set<std::string> modes;
  std::istringstream words(read_file(box.path("stty.txt")));
  std::string word;
  while (words >> word) {
    while (!word.empty() && word.back() == ';') word.pop_back();
    modes.insert(word);
  }
  EXPECT_TRUE(modes.count("icanon") && !modes.count("-icanon"));
  EXPECT_TRUE(modes.count("echo") && !modes.count("-echo"));
  EXPECT_TRUE(modes.count("isig") && !modes.count("-isig"));
  EXPECT_TRUE(pane.screen_holds("使用ﾃﾞｨｽｸ数", 2000)) << "the last screen is not left printed";
  EXPECT_TRUE(pane.screen_holds("key BFh (5)", 0));
}

TEST(TerminalE2E, RepeatedAlarmIdlesAndStillTakesKeys) {
  Sandbox box;
  write_machine(box, 2);
  TmuxPane pane(box);
  if (!start_tool(pane, box)) GTEST_SKIP() << "tmux is not installed";
  ASSERT_TRUE(pane.screen_holds("VELKO (KOLMA restore tool)"));
  const pid_t pid = pane.program_pid();
  ASSERT_GT(pid, 0) << "the panel tool's process was not found";
  // The alarm rings every 150 ms with 250 key polls between the tones.
  EXPECT_LT(cpu_share(pid, 3), 0.05);
  pane.send({"y"});
  EXPECT_TRUE(pane.screen_holds("key 79h (1)", 2000));
  pane.send({"C-c"});
  EXPECT_TRUE(wait_until([&] { return read_file(box.path("status")) == "130\n"; }, 5000));
}

TEST(PanelToolE2E, RepeatedAlarmIdlesHeadlessOnAQuietPipe) {
  Sandbox box;
  write_machine(box, 2);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  fcntl(fds[1], F_SETFD, FD_CLOEXEC);
  Child tool;
  tool.argv = {kPanelTool};
  tool.env = base_environment();
  tool.env.push_back("VELKO_MACHINE=" + box.path("velko.toml"));
  tool.stdin_fd = fds[0];
  tool.out = box.path("transcript.txt");
  const pid_t pid = start_child(tool);
  close(fds[0]);
  ASSERT_GT(pid, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // The key script waits on the pipe held open without data.
  EXPECT_LT(cpu_share(pid, 3), 0.05);
  // Its end is the end of the script: the program ends the DOS way.
  close(fds[1]);
  EXPECT_EQ(wait_exit(pid, 5000), 130);
  EXPECT_NE(read_file(box.path("transcript.txt")).find("=== break ==="), std::string::npos);
}

// The list-disk prompt's keys, the banner, and the notice of a terminal too
// small for the screen.
const char kPromptKeys[] = "<[RET]:ＯＫ / C:シェル起動 / N:中止>";
const char kBanner[] = "VELKO (KOLMA restore tool) Version 2.18";
const char kNotice[] = "Please enlarge the terminal to at least 80x24.";

// velko in a tmux pane of the sandbox on its velko.toml, the window
// `columns` by `rows`.
bool start_velko(TmuxPane& pane, const Sandbox& box, std::vector<std::string> env,
                 int columns = 80, int rows = 25) {
  env.push_back("VELKO_MACHINE=" + box.path("velko.toml"));
  return pane.start(kVelko, env, columns, rows);
}

// The window's row (no scroll-back), trailing blanks cut; "" past its end.
std::string window_row(TmuxPane& pane, size_t row) {
  const std::vector<std::string> rows = pane.capture();
  return row < rows.size() ? rtrim(rows[row]) : "";
}

// velko started in a 70x20 window, on the machine of the program
// C:\KOLMA\VELKO.EXE with its environment file and an empty floppy drive E:
// (so that the list-disk prompt waits): the notice asks for a larger one.
class VelkoNoticeE2E : public ::testing::Test {
 protected:
  Sandbox box;
  TmuxPane pane{box};
  void SetUp() override {
    box.write("velko.toml",
              "[machine]\nprogram = 'C:\\KOLMA\\VELKO.EXE'\n"
              "[drive.C]\ndir = \"c\"\n[drive.E]\nfloppy = \"disks\"\n");
    box.mkdir("disks");
    write_kolma_cfg(box, {});
    if (!start_velko(pane, box, {}, 70, 20)) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(pane.screen_holds(kNotice));
  }
  // The run has not ended half a second after a key.
  void still_running() {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(read_file(box.path("status")), "") << "the run ended";
  }
};

TEST_F(VelkoNoticeE2E, KeysTypedAtTheNoticeAnswerNoHiddenPrompt) {
  EXPECT_TRUE(pane.screen_holds("It is 70x20 now.", 0));
  // N at the list-disk prompt would end the run: at the notice it is dropped.
  pane.send({"N"});
  still_running();
  pane.resize(80, 25);
  ASSERT_TRUE(pane.screen_holds(kPromptKeys));
  // The same when the window shrinks under the prompt.
  pane.resize(79, 25);
  ASSERT_TRUE(pane.screen_holds("It is 79x25 now."));
  pane.send({"N"});
  still_running();
  pane.resize(80, 25);
  ASSERT_TRUE(pane.screen_holds(kPromptKeys));
  // The prompt takes keys again: N ends the run normally, and the window
  // shows the last screen, the banner on row 0.
  pane.send({"N"});
  ASSERT_TRUE(wait_until([&] { return read_file(box.path("status")) == "0\n"; }, 5000))
      << read_file(box.path("status"));
  EXPECT_EQ(window_row(pane, 0), kBanner);
  EXPECT_EQ(window_row(pane, 1), "");
}

TEST_F(VelkoNoticeE2E, CtrlCAtTheNoticeEndsTheRun) {
  pane.send({"C-c"});
  EXPECT_TRUE(wait_until([&] { return read_file(box.path("status")) == "130\n"; }, 5000))
      << read_file(box.path("status"));
  // The terminal is cooked again (stty runs after the status is written).
  EXPECT_TRUE(wait_until(
      [&] { return read_file(box.path("stty.txt")).find(" icanon") != std::string::npos; }, 5000));
}

TEST(VelkoTerminalE2E, TheDiskOverlaySaysWhichDisksItShowsAndWhyAFileIsNoDisk) {
  // 29 disk folders and an image file that is no disk, with the manual
  // changer: the list-disk prompt waits, F12 opens the overlay.
  Sandbox box;
  box.write("velko.toml",
            "[machine]\nprogram = 'C:\\KOLMA\\VELKO.EXE'\n"
            "[drive.C]\ndir = \"c\"\n[drive.E]\nfloppy = \"disks\"\nchanger = \"manual\"\n");
  write_kolma_cfg(box, {});
  for (int i = 1; i <= 29; i++) {
    char name[16];
    std::snprintf(name, sizeof name, "disks/d%03d", i);
    box.mkdir(name);
  }
  box.write("disks/zz-not-an-image.hdm", std::string(1000, 'x'));
  TmuxPane pane(box);
  if (!start_velko(pane, box, {})) GTEST_SKIP() << "tmux is not installed";
  ASSERT_TRUE(pane.screen_holds(kPromptKeys));
  pane.send({"F12"});
  ASSERT_TRUE(pane.screen_holds("1\u201312 of 30")) << testing::PrintToString(pane.capture());
  // Down to the last entry: its reason goes on in the row below, whole.
  std::vector<std::string> downs(29, "Down");
  pane.send(downs);
  ASSERT_TRUE(pane.screen_holds("of 30 ")) << testing::PrintToString(pane.capture());
  EXPECT_TRUE(pane.screen_holds("no disk: not a disk image (1000 bytes:"))
      << testing::PrintToString(pane.capture());
  EXPECT_TRUE(pane.screen_holds("no floppy size)")) << testing::PrintToString(pane.capture());
  EXPECT_TRUE(pane.screen_holds("\u201330 of 30")) << testing::PrintToString(pane.capture());
  pane.send({"Escape"});
  ASSERT_TRUE(wait_until([&] { return !pane.screen_holds("Drive E:", 0); }, 5000));
  pane.send({"N"});
  EXPECT_TRUE(wait_until([&] { return read_file(box.path("status")) == "0\n"; }, 5000))
      << read_file(box.path("status"));
}

TEST(VelkoTerminalE2E, WhatTheWindowShowsAfterTheEnd) {
  // Without its environment file velko ends with exit code 11: the banner on
  // row 0, the message on row 2. The message is Japanese: under LANG=C the
  // display takes C.UTF-8 (falling back to the headless display would print
  // the transcript's header first). A terminal that cannot move the cursor
  // gets one line on stderr and status 2, and no frame.
  const std::string message = "環境ファイル (C:\\kolma.cfg) が見つかりません";
  struct {
    const char* name;
    std::vector<std::string> env;
    std::string status;
    std::vector<std::string> rows;
  } cases[] = {
      {"exit 11", {}, "11\n", {kBanner, "", message, ""}},
      {"LANG=C", {"LANG=C"}, "11\n", {kBanner, "", message, ""}},
      // A locale of another character set: C.UTF-8 all the same, and one
      // line below the last screen that says so.
      {"LANG=ja_JP.eucJP",
       {"LANG=ja_JP.eucJP"},
       "11\n",
       {kBanner, "", message,
        "velko: the locale ja_JP.eucJP is eucJP; the screen is drawn in UTF-8 (C.UTF-8)",
        ""}},
      {"TERM=dumb",
       {"TERM=dumb"},
       "2\n",
       {"velko: terminal type 'dumb' cannot move the cursor (try VELKO_DISPLAY=headless)", ""}},
      {"unknown type",
       {"TERM=nosuchterm"},
       "2\n",
       {"velko: terminal type 'nosuchterm' is not known (try VELKO_DISPLAY=headless)", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    box.write("velko.toml", "[machine]\nprogram = 'C:\\VELKO.EXE'\n[drive.C]\ndir = \"c\"\n");
    box.mkdir("c");
    TmuxPane pane(box);
    if (!start_velko(pane, box, c.env)) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(wait_until([&] { return !read_file(box.path("status")).empty(); }, 5000));
    EXPECT_EQ(read_file(box.path("status")), c.status);
    const std::vector<std::string> rows = pane.capture();
    for (size_t row = 0; row < c.rows.size(); row++)
      EXPECT_EQ(row < rows.size() ? rtrim(rows[row]) : "", c.rows[row]) << "row " << row;
  }
}

TEST(VelkoTerminalE2E, AnEightyByTwentyFourWindowRunsARestoreToItsEnd) {
  // A format-0 set on two disks (the auto changer serves them): archive 1
  // with 30 files, whose archiver lines scroll on row 24, archive 2 with one.
  Sandbox box;
  box.write("velko.toml",
            "[machine]\nprogram = 'C:\\KOLMA\\VELKO.EXE'\n"
            "[drive.C]\ndir = \"c\"\n[drive.E]\nfloppy = \"disks\"\n");
  write_kolma_cfg(box, {});
  std::string manifest =
      "format = 0\n[[disk]]\nfolder = \"disk1\"\n[[disk]]\nfolder = \"disk2\"\n";
  for (int i = 1; i <= 30; i++)
    manifest += "[[file]]\npath = 'C:\\DOC\\F" + std::to_string(i) + ".TXT'\ntext = \"file " +
                std::to_string(i) + "\"\narchive = 1\n";
  manifest += "[[file]]\npath = 'C:\\LAST.TXT'\ntext = \"last\"\narchive = 2\ndisk = 2\n";
  ProgramRun made = make_set(box, manifest);
  ASSERT_EQ(made.status, 0) << made.err;
  // The machine's LHA, held after each run until the test lets it go.
  ASSERT_TRUE(write_program(box, "held-lha",
                            "#!/bin/sh\n'" + std::string(kLha) + "' \"$@\"\nstatus=$?\n"
                            "while [ ! -e '" + box.path("go") + "' ]; do sleep 0.05; done\n"
                            "rm -f '" + box.path("go") + "'\nexit $status\n"));
  TmuxPane pane(box);
  if (!start_velko(pane, box, {"VELKO_LHA=" + box.path("held-lha")}, 80, 24))
    GTEST_SKIP() << "tmux is not installed";
  // The first archive's lines scrolled up to row 24: the window shows rows
  // 1-24, the last line at its bottom.
  ASSERT_TRUE(pane.screen_holds("F30.TXT")) << read_file(box.path("status"));
  EXPECT_EQ(pane.capture().size(), 24u);
  EXPECT_NE(window_row(pane, 22).find("\\DOC\\F30.TXT"), std::string::npos)
      << window_row(pane, 22);
  EXPECT_EQ(window_row(pane, 23), "");
  // While the archiver runs, a window made too small gets the notice, as at
  // a prompt, and the screen comes back when it is large enough again.
  pane.resize(70, 20);
  EXPECT_TRUE(pane.screen_holds("It is 70x20 now."));
  EXPECT_EQ(pane.capture().size(), 20u);
  pane.resize(80, 24);
  EXPECT_TRUE(pane.screen_holds("F30.TXT"));
  EXPECT_NE(window_row(pane, 22).find("\\DOC\\F30.TXT"), std::string::npos)
      << window_row(pane, 22);
  box.write("go", "");
  // The second archive's lines stay at the top: the window shows rows 0-23,
  // the panel's frame on its last row.
  ASSERT_TRUE(pane.screen_holds("LAST.TXT"));
  EXPECT_NE(window_row(pane, 0).find("BU000002.LZH"), std::string::npos) << window_row(pane, 0);
  EXPECT_NE(window_row(pane, 23).find("└──"), std::string::npos) << window_row(pane, 23);
  box.write("go", "");
  ASSERT_TRUE(wait_until([&] { return read_file(box.path("status")) == "0\n"; }, 10000))
      << read_file(box.path("status"));
  EXPECT_EQ(window_row(pane, 0), kBanner);
  EXPECT_EQ(box.read("c/DOC/F30.TXT"), "file 30");
  EXPECT_EQ(box.read("c/LAST.TXT"), "last");
}

}  // namespace
