// The terminal display and the key waits of the built panel tool
// (velko-panel-test): the panel in a real terminal (tmux) at the columns of
// the headless transcript, keys typed into it, the terminal given back in
// cooked mode after Ctrl-C, and the CPU that the repeated alarm costs while
// nobody answers, in tmux and headless.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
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

}  // namespace
