// Support for the end-to-end tests: the built programs started with an
// argument vector (never through a shell), their status and output, the
// headless transcript cut into its screens, the panel's rows as they should
// read, and a tmux server of the test's own for runs in a real terminal.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/testutil.h"

namespace e2e {

// The built programs.
inline constexpr char kVelko[] = VELKO_BINARY_DIR "/velko";
inline constexpr char kPanelTool[] = VELKO_BINARY_DIR "/velko-panel-test";
inline constexpr char kLha[] = VELKO_BINARY_DIR "/velko-lha";
inline constexpr char kMkset[] = VELKO_BINARY_DIR "/mkset";

// The whole host file, "" when it cannot be read.
std::string read_file(const std::string& path);
// The text's lines, without their line feeds.
std::vector<std::string> split_lines(const std::string& text);
// The program's full path along PATH, "" when it is not there.
std::string find_program(const std::string& name);
// The same, also looking in /usr/sbin and /sbin (mkfs.fat, fsck.fat).
std::string find_tool(const std::string& name);
// Writes a file below the sandbox (a host script, say) and makes it
// executable; false when it cannot be made so.
bool write_program(const Sandbox& box, const std::string& rel, const std::string& text);

// The test's own environment without its VELKO_* variables and without the
// variables that `set` names, then `set` (NAME=VALUE each; of two of one
// name the later counts). LANG is C.UTF-8 and no LC_* or LANGUAGE of the
// caller's is passed on, unless `set` names them. XDG_STATE_HOME is a folder of the test process's
// own (removed with it) unless `set` names one, so that restore reports stay
// out of the user's home.
std::vector<std::string> host_environment(const std::vector<std::string>& set = {});
// A fixed environment that nothing of the caller's VELKO_* or tmux settings
// leaks into: PATH and HOME of the test, LANG=C.UTF-8, TERM=xterm-256color,
// the test process's own XDG_STATE_HOME.
std::vector<std::string> base_environment();

// A folder holding the locale ja_JP.UTF-8, made with localedef into the
// build tree once (no root needed), for LOCPATH; "" when it cannot be made.
std::string japanese_locale();

// A child process to start.
struct Child {
  std::vector<std::string> argv;   // argv[0]: the program's path (a name with search_path)
  std::vector<std::string> env;    // the whole environment
  std::string dir;                 // working directory; "": the test's own
  int stdin_fd = -1;               // standard input; -1: /dev/null
  std::string out, err;            // files (truncated); "": /dev/null, "-": the test's own
  bool search_path = false;        // argv[0] is looked for along PATH
};

// Starts the child: its pid, or -1 and a test failure when it cannot start.
pid_t start_child(const Child& child);
// Waits for a child: its exit status, or -1 when it did not exit by itself
// or not within timeout_ms (it is then killed); a negative timeout waits for
// as long as it takes.
int wait_exit(pid_t pid, int timeout_ms = -1);
// Starts the child and waits for its end: its exit status, -1 as above.
int run_child(const Child& child);

// Polls `pred` until it holds (true) or timeout_ms have gone by (false).
template <typename Pred>
bool wait_until(Pred pred, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// What a finished run left.
struct ProgramRun {
  int status = -1;          // host exit status, -1 when it did not exit
  std::string out;          // standard output
  std::string err;          // standard error
  std::string transcript;   // the headless display's transcript (run_velko)
};

// Runs the program with the arguments in the sandbox (its working
// directory): standard input /dev/null, standard output and error into
// stdout.txt and stderr.txt of the sandbox, the environment
// host_environment(env).
ProgramRun run_in(const Sandbox& box, const std::string& program, const std::vector<std::string>& args,
           const std::vector<std::string>& env = {});
// velko, as run_in runs it, headless on the sandbox's velko.toml with the
// key script; the transcript goes to transcript.txt of the sandbox.
ProgramRun run_velko(const Sandbox& box, const std::vector<std::string>& args = {},
              const std::string& keys = "", const std::vector<std::string>& env = {});

// Runs mkset on the manifest (written to set.toml of the sandbox) and
// writes the set's disks into disks/ of the sandbox, as run_in runs it.
ProgramRun make_set(const Sandbox& box, const std::string& manifest,
                    const std::vector<std::string>& env = {});
// Writes the environment file C:\KOLMA\KOLMA.CFG of the standard test
// machine (c/KOLMA/KOLMA.CFG of the sandbox): a comment line, then the
// lines, each ended by CR LF.
void write_kolma_cfg(const Sandbox& box, const std::vector<std::string>& lines);

// The fields of a TSV line (a report row), split at every tab.
std::vector<std::string> split_tabs(const std::string& line);
// velko's summary line on stderr: the last line that begins with "velko: "
// and holds "; report: " ("" when there is none).
std::string summary_of(const std::string& err);

// The modification time of a host file, -1 when it has none.
time_t mtime_of(const std::string& path);
// The epoch second of a UTC date and time.
time_t utc(int y, int mo, int d, int h, int mi, int s);
// The DOS attribute byte kept with a host file (read-only from its write
// bits when the file system keeps no extended attributes), -1 when the
// file is not there.
int dos_attributes(const std::string& path);

// A screen of the transcript: its header line and the rows under it.
struct Screen {
  std::string header;
  std::vector<std::string> rows;
  bool shows(const std::string& text) const;   // some row holds the text
};
// Every row under a header, however many there are.
inline constexpr size_t kEveryRow = static_cast<size_t>(-1);
// The transcript's screens: each "=== " line is a header, at most
// `rows_each` lines under it are its rows (a screen has 25).
std::vector<Screen> screens(const std::string& transcript, size_t rows_each = 25);

// Screen columns of the UTF-8 character at text[i], its length in bytes in
// *length: ASCII and half-width katakana take one, everything else in these
// texts two.
int char_columns(const std::string& text, size_t i, size_t* length);
// Screen columns of a UTF-8 text.
int columns(const std::string& text);
// A row of the standard panel's message area holding text from column 8.
std::string panel_row(const std::string& text);
// A row of the detailed panel's message area holding text from column 2.
std::string detailed_row(const std::string& text);

// A tmux server of the test's own (a private socket in the sandbox) with a
// program in a pane (80x25 unless told otherwise):
// `program; echo $? > status; stty -a > stty.txt`, after which the pane's
// shell waits without writing anything, so that the window stays as the
// program left it. The server goes with the object.
class TmuxPane {
 public:
  explicit TmuxPane(const Sandbox& box);
  ~TmuxPane();
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  // Starts the server with the program in the sandbox folder, `env` given to
  // the pane (NAME=VALUE each; TERM=TYPE becomes the pane's terminal type),
  // the window `columns` by `rows`; false when tmux is not installed.
  bool start(const std::string& program, const std::vector<std::string>& env, int columns = 80,
             int rows = 25);
  // Gives the window another size (the program gets SIGWINCH).
  void resize(int columns, int rows);
  // Runs one tmux command on the private server: its exit status. Its
  // standard output goes to `out` when given.
  int run(const std::vector<std::string>& args, std::string* out = nullptr);
  // The pane's rows as the window shows them (no scroll-back); with_colours:
  // with the escape sequences of their colours.
  std::vector<std::string> capture(bool with_colours = false);
  // Some row of the pane holds the text, within timeout_ms.
  bool screen_holds(const std::string& text, int timeout_ms = 5000);
  void send(const std::vector<std::string>& keys);
  // The process of the pane's program (the pane's shell runs it as its
  // child); -1 when it is not found.
  pid_t program_pid();

 private:
  const Sandbox& box_;
  std::string socket_;
  std::string tmux_;
  std::string program_;
  bool started_ = false;
};

}  // namespace e2e
