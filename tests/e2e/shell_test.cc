// The shell escape of the built `velko` at the list-disk prompt (a manual
// changer with an empty drive), headless and in a real terminal (tmux: the
// shell on VELKO's pseudo-terminal, F10 typing "exit"), and the F12 disk
// overlay of the terminal display.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

using namespace e2e;

const char kShellF10[] = "f10=FE56454C4B4F657869740D0000000000";
// An earlier F10 definition that types N: after the shell it answers the
// prompt and ends the run with exit code 0; the shell's "exit" RET would not.
const char kF10TypesN[] = "f10=4E000000000000000000000000000000";

// A machine with C: on a folder holding the environment file and E: a
// manual floppy drive with an empty slot over a set of disks.
void write_machine(const Sandbox& box, const std::string& machine_keys, int fkyset,
                   const std::string& comspec) {
  box.mkdir("set/disk01");
  box.mkdir("set/disk02");
  std::string toml = "[machine]\nprogram = 'C:\\VELKO.EXE'\n" + machine_keys;
  if (!comspec.empty()) toml += "[environment]\nCOMSPEC = '" + comspec + "'\n";
  toml += "[drive.C]\ndir = \"c\"\n[drive.E]\nfloppy = \"set\"\nchanger = \"manual\"\n";
  box.write("velko.toml", toml);
  box.write("c/kolma.cfg", "; test machine\r\n#ARMFLG=0\r\n#FKYSET=" + std::to_string(fkyset) +
                               "\r\n");
}

// Starts velko headless on the sandbox's machine, in the test's own folder:
// keys from stdin_fd (-1: /dev/null) unless `env` names a key script, the
// transcript on standard output into transcript.txt of the sandbox.
pid_t start_headless(const Sandbox& box, const std::vector<std::string>& env, int stdin_fd) {
  Child velko;
  velko.argv = {kVelko};
  std::vector<std::string> set = {"VELKO_DISPLAY=headless", "VELKO_MACHINE=" + box.path("velko.toml")};
  set.insert(set.end(), env.begin(), env.end());
  velko.env = host_environment(set);
  velko.stdin_fd = stdin_fd;
  velko.out = box.path("transcript.txt");
  return start_child(velko);
}

TEST(ShellE2E, HeadlessShellEscapeAtTheListDiskPrompt) {
  struct Case {
    int fkyset;
    const char* function_keys;
    const char* f10_in_shell;
    const char* fkeys_in_shell;
  } cases[] = {
      {1, "shown", kShellF10, "fkeys=1"},
      {0, "shown", kF10TypesN, "fkeys=1"},
      {1, "hidden", kShellF10, "fkeys=0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("FKYSET ") + std::to_string(c.fkyset) + ", line " +
                 c.function_keys);
    Sandbox box;
    write_machine(box, std::string("function_keys = \"") + c.function_keys + "\"\n", c.fkyset,
                  "C:\\BIN\\MYSHELL.COM");
    // The shell stand-in: what it was started with, what it could read, and
    // output of its own, which lands on the emulated screen only. It runs
    // in C:\, the current directory.
    write_program(box, "c/BIN/MYSHELL.COM",
                  "#!/bin/sh\n"
                  "printf '%s\\n' \"$VELKO_STATE\" > shell-state.txt\n"
                  "cat > shell-stdin.txt\n"
                  "echo 'SHELL WAS HERE'\n");
    // The keys come from standard input, a stream socket (a pipe that never
    // raises SIGPIPE here): C, and F10 once the shell has started. A shell
    // that shared VELKO's standard input would read that F10 itself.
    int keys[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, keys), 0);
    const pid_t pid =
        start_headless(box, {std::string("VELKO_STATE=") + kF10TypesN}, keys[0]);
    close(keys[0]);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(send(keys[1], "C\n", 2, MSG_NOSIGNAL), 2);
    EXPECT_TRUE(wait_until([&] { return box.exists("c/shell-state.txt"); }, 10000));
    EXPECT_EQ(send(keys[1], "F10\n", 4, MSG_NOSIGNAL), 4);
    close(keys[1]);
    // Exit code 0: F10 typed N, so the earlier definition was back.
    EXPECT_EQ(wait_exit(pid, 20000), 0);

    const std::string transcript = read_file(box.path("transcript.txt"));
    EXPECT_EQ(transcript.find("SHELL WAS HERE"), std::string::npos) << transcript;
    const std::vector<Screen> e = screens(transcript, kEveryRow);
    ASSERT_EQ(e.size(), 3u) << transcript;
    EXPECT_EQ(e[0].header, "=== wait 1 (beeps 0) ===");
    EXPECT_EQ(e[1].header, "=== wait 2 (beeps 0) ===");
    EXPECT_EQ(e[2].header, "=== exit 0 ===");
    ASSERT_EQ(e[0].rows.size(), 25u);
    EXPECT_NE(e[0].rows[20].find("(リスト用)"), std::string::npos) << e[0].rows[20];
    EXPECT_NE(e[0].rows[22].find("C:シェル起動"), std::string::npos) << e[0].rows[22];
    // After the shell: the panel and the prompt again, row for row.
    EXPECT_EQ(e[1].rows, e[0].rows);

    const std::string state = read_file(box.path("c/shell-state.txt"));
    ASSERT_FALSE(state.empty()) << "the shell did not run";
    EXPECT_NE(state.find("cursor=1"), std::string::npos) << state;
    EXPECT_NE(state.find(c.fkeys_in_shell), std::string::npos) << state;
    EXPECT_NE(state.find(c.f10_in_shell), std::string::npos) << state;
    // The key script on standard input was not the shell's to read.
    EXPECT_TRUE(box.exists("c/shell-stdin.txt"));
    EXPECT_EQ(read_file(box.path("c/shell-stdin.txt")), "");
  }
}

TEST(ShellE2E, SignalWhileTheShellRunsEndsBoth) {
  Sandbox box;
  write_machine(box, "", 0, "C:\\BIN\\MYSHELL.COM");
  write_program(box, "c/BIN/MYSHELL.COM", "#!/bin/sh\necho $$ > shell.pid\nexec sleep 30\n");
  const pid_t pid = start_headless(box, {"VELKO_KEYS=C N"}, -1);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(wait_until([&] { return read_file(box.path("c/shell.pid")).size() > 1; }, 10000));
  const int shell = std::atoi(read_file(box.path("c/shell.pid")).c_str());
  kill(pid, SIGTERM);
  // Ended the DOS way, without waiting for the shell's 30 seconds.
  EXPECT_EQ(wait_exit(pid, 5000), 130);
  EXPECT_NE(read_file(box.path("transcript.txt")).find("=== break ==="), std::string::npos);
  EXPECT_TRUE(wait_until([&] { return kill(shell, 0) != 0; }, 2000)) << "the shell is still running";
}

std::vector<std::string> terminal_environment(const Sandbox& box) {
  return {"LANG=C.UTF-8", "SHELL=/bin/sh", "VELKO_MACHINE=" + box.path("velko.toml")};
}

TEST(ShellE2E, TerminalShellOnAPseudoTerminalLeftWithF10) {
  Sandbox box;
  write_machine(box, "", 1, "");   // COMSPEC Z:\COMMAND.COM: the host shell
  TmuxPane pane(box);
  if (!pane.start(kVelko, terminal_environment(box))) GTEST_SKIP() << "tmux is not installed";
  ASSERT_TRUE(pane.screen_holds("C:シェル起動")) << "no list-disk prompt";

  pane.send({"c"});
  ASSERT_TRUE(wait_until([&] { return !pane.screen_holds("C:シェル起動", 0); }, 5000))
      << "VELKO's screen was not put away";
  // The shell has a terminal of its own (the pseudo-terminal) in the folder
  // of the current directory, and sees the shell's F10 definition.
  pane.send({"-l", "tty > tty.txt; echo \"$VELKO_STATE\" > state.txt; echo DONE-$((6*7))"});
  pane.send({"Enter"});
  ASSERT_TRUE(pane.screen_holds("DONE-42")) << "the shell did not run the command";
  EXPECT_EQ(read_file(box.path("c/tty.txt")).compare(0, 9, "/dev/pts/"), 0)
      << read_file(box.path("c/tty.txt"));
  EXPECT_NE(read_file(box.path("c/state.txt")).find(kShellF10), std::string::npos);

  // F10 types "exit" RET: the shell ends and the prompt is back.
  pane.send({"F10"});
  ASSERT_TRUE(pane.screen_holds("C:シェル起動")) << "the prompt did not come back";
  EXPECT_TRUE(pane.screen_holds("VELKO (KOLMA restore tool)", 0));
  EXPECT_FALSE(pane.screen_holds("DONE-42", 0));

  // N ends VELKO; the terminal is cooked again.
  pane.send({"n"});
  ASSERT_TRUE(wait_until([&] { return read_file(box.path("stty.txt")).find("icanon") !=
                                      std::string::npos; },
                         5000));
  EXPECT_EQ(read_file(box.path("status")), "0\n");
  const std::string stty = read_file(box.path("stty.txt"));
  EXPECT_EQ(stty.find("-icanon"), std::string::npos) << stty;
  EXPECT_EQ(stty.find("-echo "), std::string::npos) << stty;
}

TEST(OverlayE2E, F12ListsTheDisksAndChangesTheSlot) {
  Sandbox box;
  write_machine(box, "", 0, "");
  TmuxPane pane(box);
  if (!pane.start(kPanelTool, terminal_environment(box))) GTEST_SKIP() << "tmux is not installed";
  ASSERT_TRUE(pane.screen_holds("VELKO (KOLMA restore tool)"));
  const std::vector<std::string> panel = pane.capture();

  // The list, nothing marked (the slot is empty).
  pane.send({"F12"});
  ASSERT_TRUE(pane.screen_holds("Drive E: 2 disks"));
  EXPECT_TRUE(pane.screen_holds("1   disk01", 0));
  EXPECT_TRUE(pane.screen_holds("2   disk02", 0));
  // Down and RET insert disk02: the overlay closes; opened again, it marks it.
  pane.send({"Down"});
  pane.send({"Enter"});
  ASSERT_TRUE(wait_until([&] { return !pane.screen_holds("Drive E:", 0); }, 5000));
  pane.send({"F12"});
  ASSERT_TRUE(pane.screen_holds("2 * disk02"));
  EXPECT_TRUE(pane.screen_holds("1   disk01", 0));
  // 0 ejects; then 1 inserts disk01.
  pane.send({"0"});
  ASSERT_TRUE(wait_until([&] { return !pane.screen_holds("Drive E:", 0); }, 5000));
  pane.send({"F12"});
  ASSERT_TRUE(pane.screen_holds("2   disk02"));
  pane.send({"1"});
  ASSERT_TRUE(wait_until([&] { return !pane.screen_holds("Drive E:", 0); }, 5000));
  pane.send({"F12"});
  ASSERT_TRUE(pane.screen_holds("1 * disk01"));
  // Esc closes: the screen beneath is back as it was.
  pane.send({"Escape"});
  ASSERT_TRUE(wait_until([&] { return !pane.screen_holds("Drive E:", 0); }, 5000));
  EXPECT_EQ(pane.capture(), panel);

  // None of the overlay's keys reached the program: the first key it reads
  // is the next one typed.
  pane.send({"x"});
  EXPECT_TRUE(pane.screen_holds("key 78h (1)"));
  pane.send({"C-c"});
  EXPECT_TRUE(wait_until([&] { return read_file(box.path("status")) == "130\n"; }, 5000));
}

}  // namespace
