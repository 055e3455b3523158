// The terminal display and the key waits of the built panel tool
// (velko-panel-test): the panel in a real terminal (tmux) at the columns of
// the headless transcript, keys typed into it, the terminal given back in
// cooked mode after Ctrl-C, and the CPU that the repeated alarm costs while
// nobody answers, in tmux and headless.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/testutil.h"

namespace {

const char kTool[] = VELKO_BINARY_DIR "/velko-panel-test";
const char kSession[] = "velko";

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The program's full path along PATH, "" when it is not there.
std::string find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const std::string full = (dir.empty() ? "." : dir) + "/" + name;
    if (access(full.c_str(), X_OK) == 0) return full;
  }
  return "";
}

// The environment of every child: nothing of the caller's VELKO_* or tmux
// settings leaks in.
std::vector<std::string> base_environment() {
  const char* path = std::getenv("PATH");
  const char* home = std::getenv("HOME");
  return {std::string("PATH=") + (path ? path : "/usr/bin:/bin"),
          std::string("HOME=") + (home ? home : "/tmp"), "LANG=C.UTF-8", "TERM=xterm-256color"};
}

// Starts a program with an argument vector; stdin from stdin_fd (-1:
// /dev/null), stdout to out_path ("" : /dev/null), stderr to /dev/null.
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
            int stdin_fd, const std::string& out_path) {
  std::vector<std::string> a = args, e = env;
  std::vector<char*> argv, envp;
  for (std::string& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (std::string& s : e) envp.push_back(s.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (stdin_fd >= 0)
    posix_spawn_file_actions_adddup2(&fa, stdin_fd, 0);
  else
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out_path.empty() ? "/dev/null" : out_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) {
    ADD_FAILURE() << "cannot start " << args[0] << ": " << std::strerror(rc);
    return -1;
  }
  return pid;
}

// Waits for a child; its exit status, or -1 when it did not exit by itself
// within timeout_ms (it is then killed).
int wait_exit(pid_t pid, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  int status = 0;
  for (;;) {
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (r < 0) return -1;
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

template <typename Pred>
bool wait_until(Pred pred, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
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

// A tmux server of the test's own (a private socket in the sandbox) with the
// panel tool running in an 80x25 pane: `tool; echo $? > status; stty -a >
// stty.txt`. The pane stays after its shell ended, so that what is left on
// the terminal can be read.
class TmuxPane {
 public:
  explicit TmuxPane(const Sandbox& box) : box_(box), socket_(box.path("tmux.sock")) {}
  ~TmuxPane() {
    if (started_) run({"kill-server"});
  }

  bool start() {
    tmux_ = find_program("tmux");
    if (tmux_.empty()) return false;
    // tmux runs its command through the shell: it is built from fixed parts
    // only, the tool's path and files in the sandbox, each quoted.
    const std::string status = box_.path("status"), stty = box_.path("stty.txt");
    for (const std::string& p : {std::string(kTool), status, stty})
      if (p.find('\'') != std::string::npos) ADD_FAILURE() << "quote in " << p;
    const std::string command = "'" + std::string(kTool) + "'; echo $? > '" + status +
                                "'; stty -a > '" + stty + "'";
    started_ = true;
    const int rc = run({"new-session", "-d", "-s", kSession, "-x", "80", "-y", "25", "-c",
                        box_.root, "-e", "LANG=C.UTF-8", "-e",
                        "VELKO_MACHINE=" + box_.path("velko.toml"), command, ";", "set-option",
                        "-t", kSession, "remain-on-exit", "on"});
    EXPECT_EQ(rc, 0) << "tmux new-session";
    return true;
  }

  // Runs one tmux command on the private server; its exit status. Its
  // standard output goes to `out` when given.
  int run(const std::vector<std::string>& args, std::string* out = nullptr) {
    std::vector<std::string> argv = {tmux_, "-u", "-f", "/dev/null", "-S", socket_};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string out_path = box_.path("tmux-out.txt");
    const pid_t pid = spawn(argv, base_environment(), -1, out ? out_path : "");
    if (pid < 0) return -1;
    const int status = wait_exit(pid, 10000);
    if (out) *out = read_file(out_path);
    return status;
  }

  // The pane's rows; with_colours: with the escape sequences of their colours.
  std::vector<std::string> capture(bool with_colours = false) {
    std::string out;
    if (with_colours)
      run({"capture-pane", "-p", "-e", "-t", kSession}, &out);
    else
      run({"capture-pane", "-p", "-t", kSession}, &out);
    return split_lines(out);
  }

  bool screen_holds(const std::string& text, int timeout_ms = 5000) {
    return wait_until(
        [&] {
          for (const std::string& line : capture())
            if (line.find(text) != std::string::npos) return true;
          return false;
        },
        timeout_ms);
  }

  void send(const std::vector<std::string>& keys) {
    std::vector<std::string> args = {"send-keys", "-t", kSession};
    args.insert(args.end(), keys.begin(), keys.end());
    EXPECT_EQ(run(args), 0);
  }

  // The panel tool's process: the pane's shell runs it as its child.
  pid_t tool_pid() {
    std::string out;
    run({"display-message", "-p", "-t", kSession, "#{pane_pid}"}, &out);
    const pid_t shell = pid_t(std::atol(out.c_str()));
    if (shell <= 0) return -1;
    const std::string tool = kTool;
    auto is_tool = [&](pid_t pid) {
      char buf[4096];
      const std::string link = "/proc/" + std::to_string(pid) + "/exe";
      const ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
      return n > 0 && std::string(buf, size_t(n)) == tool;
    };
    if (is_tool(shell)) return shell;
    const std::string children = read_file("/proc/" + std::to_string(shell) + "/task/" +
                                           std::to_string(shell) + "/children");
    std::istringstream in(children);
    pid_t child;
    while (in >> child)
      if (is_tool(child)) return child;
    return -1;
  }

 private:
  const Sandbox& box_;
  std::string socket_;
  std::string tmux_;
  bool started_ = false;
};

// The headless transcript of the same run: the screen at the first key wait.
std::vector<std::string> headless_panel(const Sandbox& box) {
  std::vector<std::string> env = base_environment();
  env.push_back("VELKO_MACHINE=" + box.path("velko.toml"));
  env.push_back("VELKO_DISPLAY=headless");
  env.push_back("VELKO_KEYS=^C");
  const pid_t pid = spawn({kTool}, env, -1, box.path("transcript.txt"));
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
  if (!pane.start()) GTEST_SKIP() << "tmux is not installed";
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
  if (!pane.start()) GTEST_SKIP() << "tmux is not installed";
  ASSERT_TRUE(pane.screen_holds("VELKO (KOLMA restore tool)"));
  const pid_t pid = pane.tool_pid();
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
  std::vector<std::string> env = base_environment();
  env.push_back("VELKO_MACHINE=" + box.path("velko.toml"));
  const pid_t pid = spawn({kTool}, env, fds[0], box.path("transcript.txt"));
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
