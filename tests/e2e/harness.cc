/*
 * Runs the built programs and helper tools as child processes and gathers what they leave for the
 * tests to compare. A run goes from a Child description through start_child and wait_exit, and
 * then the files the child wrote into the sandbox are read back. Their names are fixed, so a
 * second run in one sandbox overwrites the first one's output. TmuxPane sends its tmux commands
 * down the same path, but its start must come first, because that finds the tmux binary the other
 * calls use. The remaining functions cut output into lines, fields and screens, or build rows to
 * compare with them.
 */
#include "tests/e2e/harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

// POSIX leaves this declaration to the program; the array ends with a null pointer.
extern char** environ;

namespace e2e {

// An empty file and an unreadable one both give "", so a caller that must tell them apart has to
// check for the file itself.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A final line feed adds no empty line, but one in the middle does: "a\n\nb\n" gives "a", "" and
// "b". A carriage return stays at the end of its line.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::string find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // An empty entry between two colons of PATH means the current directory.
    const std::string full = (dir.empty() ? "." : dir) + "/" + name;
    if (access(full.c_str(), X_OK) == 0) return full;
  }
  return "";
}

std::string find_tool(const std::string& name) {
  std::string p = find_program(name);
  for (const char* dir : {"/usr/sbin/", "/sbin/"}) {
    // The test for an empty p lets the first hit win, so PATH goes before both folders and
    // /usr/sbin before /sbin.
    if (p.empty() && access((dir + name).c_str(), X_OK) == 0) p = dir + name;
  }
  return p;
}

bool write_program(const Sandbox& box, const std::string& rel, const std::string& text) {
  box.write(rel, text);
  return chmod(box.path(rel).c_str(), 0755) == 0;
}

namespace {

// A state home of the test process's own, so that the restore reports of
// the runs land there and not in the user's ~/.local/state; it goes with
// the process.
struct StateHome {
  std::string dir;
  StateHome() {
    const char* tmp = std::getenv("TMPDIR");
    std::string t = std::string(tmp && *tmp ? tmp : "/tmp") + "/velko-test-state-XXXXXX";
    // mkdtemp writes the chosen name over the X's in t itself. When it fails, dir stays empty and
    // the destructor has nothing to remove.
    if (mkdtemp(t.data())) dir = t;
  }
  ~StateHome() {
    if (!dir.empty()) std::filesystem::remove_all(dir);
  }
};

std::string state_home_entry() {
  // Made at the first call and shared by later ones, so the runs of one test process use the same
  // folder. The destructor runs when the process exits normally.
  static StateHome home;
  return "XDG_STATE_HOME=" + home.dir;
}

// Whether both entries set the same variable. The comparison takes in the '=', so "LANG=C" does
// not match "LANGUAGE=en". An entry without '=' gives npos for eq, which no size exceeds, and so
// matches nothing.
bool named(const std::string& var, const std::string& entry) {
  const size_t eq = entry.find('=');
  return var.size() > eq && var.compare(0, eq + 1, entry, 0, eq + 1) == 0;
}

}  // namespace

std::vector<std::string> host_environment(const std::vector<std::string>& set) {
  // The test's own state home first; `set` may name another one. Of two
  // entries of one name in `set` the later counts.
  // The host's language is English unless `set` says otherwise: the
  // caller's locale variables do not reach the child.
  std::vector<std::string> given = {state_home_entry(), "LANG=C.UTF-8"};
  given.insert(given.end(), set.begin(), set.end());
  std::vector<std::string> env;
  for (char** e = environ; *e; e++) {
    const std::string var = *e;
    // This drops inherited variables alone; VELKO_ entries in `set` are in `given` and still reach
    // the child.
    if (var.compare(0, 6, "VELKO_") == 0) continue;
    if (var.compare(0, 3, "LC_") == 0 || var.compare(0, 9, "LANGUAGE=") == 0) continue;
    bool replaced = false;
    for (const std::string& s : given) replaced |= named(var, s);
    if (!replaced) env.push_back(var);
  }
  // An entry is kept when no later one has its name. With LANG=ja_JP.UTF-8 in `set`, the default
  // LANG=C.UTF-8 at index 1 finds it further on and is left out.
  for (size_t i = 0; i < given.size(); i++) {
    bool later = false;
    for (size_t k = i + 1; k < given.size(); k++) later |= named(given[i], given[k]);
    if (!later) env.push_back(given[i]);
  }
  return env;
}

std::vector<std::string> base_environment() {
  const char* path = std::getenv("PATH");
  const char* home = std::getenv("HOME");
  // getenv gives null for an unset variable, and a std::string cannot be built from null, hence
  // the fallbacks.
  return {std::string("PATH=") + (path ? path : "/usr/bin:/bin"),
          std::string("HOME=") + (home ? home : "/tmp"), "LANG=C.UTF-8", "TERM=xterm-256color",
          state_home_entry()};
}

namespace {

// Standard stream `fd` of the child from `path` ("" /dev/null, "-" left).
void redirect(posix_spawn_file_actions_t* fa, int fd, const std::string& path) {
  if (path == "-") return;
  // Truncating keeps a short output from being followed by the rest of an earlier, longer one.
  // Each stream gets an open file of its own, so one path given for both out and err would make
  // them write over each other.
  posix_spawn_file_actions_addopen(fa, fd, path.empty() ? "/dev/null" : path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
}

}  // namespace

pid_t start_child(const Child& child) {
  if (child.argv.empty()) {
    ADD_FAILURE() << "no program to start";
    return -1;
  }
  // posix_spawn takes arrays of non-const char pointers ended by a null. The copies supply
  // writable strings and must live until the spawn call has returned.
  std::vector<std::string> a = child.argv, e = child.env;
  std::vector<char*> argv, envp;
  for (std::string& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (std::string& s : e) envp.push_back(s.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (child.stdin_fd >= 0)
    posix_spawn_file_actions_adddup2(&fa, child.stdin_fd, 0);
  else
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  redirect(&fa, 1, child.out);
  redirect(&fa, 2, child.err);
  // File actions run in the order they were added. With the change of folder last, relative out
  // and err paths are still taken from the test's own folder, while a relative program path is
  // looked up from the new one.
  if (!child.dir.empty()) posix_spawn_file_actions_addchdir_np(&fa, child.dir.c_str());
  pid_t pid = -1;
  const int rc = child.search_path
                     ? posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data())
                     : posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  // posix_spawn returns the error number instead of setting errno, so rc is what strerror gets.
  if (rc != 0) {
    ADD_FAILURE() << "cannot start " << child.argv[0] << ": " << std::strerror(rc);
    return -1;
  }
  return pid;
}

// A child ended by a signal gives -1, the same as a timeout or a failed wait, so -1 does not tell
// these apart.
int wait_exit(pid_t pid, int timeout_ms) {
  int status = 0;
  if (timeout_ms < 0) {
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // The steady clock keeps the limit right when the system's time of day is changed during the
  // wait.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // With WNOHANG the result is 0 while the child still runs. Asking before looking at the clock
    // means that even a timeout of 0 notices a child that has already ended.
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (r < 0) return -1;
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      // The killed child must still be waited for, or it would remain as a zombie. Its status is
      // ignored.
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

int run_child(const Child& child) {
  const pid_t pid = start_child(child);
  // A pid of -1 must not reach wait_exit, because waitpid takes it to mean whichever child ends
  // first.
  return pid < 0 ? -1 : wait_exit(pid);
}

namespace {

// run_in's run, into *result; false when the program could not be started
// (nothing is read then).
bool run_into(const Sandbox& box, const std::string& program, const std::vector<std::string>& args,
              const std::vector<std::string>& env, ProgramRun* result) {
  Child child;
  child.argv = {program};
  child.argv.insert(child.argv.end(), args.begin(), args.end());
  child.env = host_environment(env);
  child.dir = box.root;
  child.out = box.path("stdout.txt");
  child.err = box.path("stderr.txt");
  const pid_t pid = start_child(child);
  // stdout.txt and stderr.txt may still hold an earlier run's text here, which must not pass for
  // this one's.
  if (pid < 0) return false;
  result->status = wait_exit(pid);
  result->out = read_file(child.out);
  result->err = read_file(child.err);
  return true;
}

}  // namespace

ProgramRun run_in(const Sandbox& box, const std::string& program, const std::vector<std::string>& args,
           const std::vector<std::string>& env) {
  ProgramRun result;
  // The result can be dropped: after a failed start the ProgramRun keeps its status of -1 and
  // empty texts.
  run_into(box, program, args, env, &result);
  return result;
}

ProgramRun run_velko(const Sandbox& box, const std::vector<std::string>& args, const std::string& keys,
              const std::vector<std::string>& env) {
  std::vector<std::string> all = {"VELKO_DISPLAY=headless", "VELKO_MACHINE=" + box.path("velko.toml"),
                                  "VELKO_TRANSCRIPT=" + box.path("transcript.txt"),
                                  "VELKO_KEYS=" + keys};
  // The caller's entries come last, so through host_environment's rule for repeated names they
  // override the four above.
  all.insert(all.end(), env.begin(), env.end());
  ProgramRun result;
  if (run_into(box, kVelko, args, all, &result))
    result.transcript = read_file(box.path("transcript.txt"));
  return result;
}

ProgramRun make_set(const Sandbox& box, const std::string& manifest,
                    const std::vector<std::string>& env) {
  box.write("set.toml", manifest);
  return run_in(box, kMkset, {box.path("set.toml"), box.path("disks")}, env);
}

void write_kolma_cfg(const Sandbox& box, const std::vector<std::string>& lines) {
  std::string text = "; test machine\r\n";
  for (const std::string& l : lines) text += l + "\r\n";
  box.write("c/KOLMA/KOLMA.CFG", text);
}

// A line with n tabs gives n + 1 fields, empty ones included: "a\t\tb" gives "a", "" and "b", and
// an empty line gives one empty field. Column numbers therefore stay fixed when a field is blank.
std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> out;
  size_t at = 0;
  for (;;) {
    const size_t tab = line.find('\t', at);
    out.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
    if (tab == std::string::npos) return out;
    at = tab + 1;
  }
}

std::string summary_of(const std::string& err) {
  // Overwritten at each match, which leaves the last one.
  std::string found;
  for (const std::string& l : split_lines(err))
    if (l.rfind("velko: ", 0) == 0 && l.find("; report: ") != std::string::npos) found = l;
  return found;
}

time_t mtime_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mtime : -1;
}

// timegm reads the fields as UTC whatever the TZ of the test. tm counts years from 1900 and months
// from 0, so March 1994 becomes 94 and 2.
time_t utc(int y, int mo, int d, int h, int mi, int s) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  return timegm(&tm);
}

int dos_attributes(const std::string& path) {
  char buf[32] = {};
  // getxattr adds no terminating zero; the zeroed buffer and the byte held back supply it for
  // strtol. In base 16 strtol also accepts a 0x prefix, so "0x21" gives 33.
  const ssize_t n = getxattr(path.c_str(), "user.DOSATTRIB", buf, sizeof buf - 1);
  if (n > 0) return int(std::strtol(buf, nullptr, 16));
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return -1;
  // Without a stored attribute, a file that nobody may write counts as read-only, bit 1: mode 0444
  // gives 1 and 0644 gives 0.
  return (st.st_mode & 0222) == 0 ? 1 : 0;
}

// The text must lie within one row; a message wrapped over two rows is not found.
bool Screen::shows(const std::string& text) const {
  for (const std::string& r : rows)
    if (r.find(text) != std::string::npos) return true;
  return false;
}

std::vector<Screen> screens(const std::string& transcript, size_t rows_each) {
  std::vector<Screen> out;
  // Lines before the first header are dropped, and so are those past rows_each until the next
  // header.
  for (const std::string& line : split_lines(transcript)) {
    if (line.rfind("=== ", 0) == 0)
      out.push_back({line, {}});
    else if (!out.empty() && out.back().rows.size() < rows_each)
      out.back().rows.push_back(line);
  }
  return out;
}

// text[i] must be the first byte of a complete UTF-8 character. The frame character │ would count
// as two columns here, so measure the text between the frames and not a whole row.
int char_columns(const std::string& text, size_t i, size_t* length) {
  const unsigned char c = static_cast<unsigned char>(text[i]);
  if (c < 0x80) {
    *length = 1;
    return 1;
  }
  *length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
  uint32_t cp = c & (c >= 0xF0 ? 0x07 : c >= 0xE0 ? 0x0F : 0x1F);
  // Each following byte adds six bits. For EF BD B1 the code point grows from F to 3FD to FF71,
  // which lies in the half-width range and takes one column.
  for (size_t k = 1; k < *length; k++) cp = cp << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  return (cp >= 0xFF61 && cp <= 0xFF9F) ? 1 : 2;
}

int columns(const std::string& text) {
  int n = 0;
  for (size_t i = 0, len = 0; i < text.size(); i += len) n += char_columns(text, i, &len);
  return n;
}

// The text may take at most 64 columns; a wider one makes the padding count negative, which turns
// into a huge size_t. "ABC" is followed by 61 spaces.
std::string panel_row(const std::string& text) {
  return "      │ " + text + std::string(size_t(64 - columns(text)), ' ') + "│";
}

// Like panel_row, with a limit of 76 columns for the text.
std::string detailed_row(const std::string& text) {
  return "│ " + text + std::string(size_t(76 - columns(text)), ' ') + "│";
}

// The sandbox is held by reference and must outlive the pane, since the destructor still runs tmux
// on the socket inside it.
TmuxPane::TmuxPane(const Sandbox& box) : box_(box), socket_(box.path("tmux.sock")) {}

TmuxPane::~TmuxPane() {
  if (started_) run({"kill-server"});
}

bool TmuxPane::start(const std::string& program, const std::vector<std::string>& env,
                     int columns, int rows) {
  tmux_ = find_program("tmux");
  // No test failure is recorded here, so the caller can skip the test where tmux is missing.
  if (tmux_.empty()) return false;
  program_ = program;
  // tmux runs its command through the shell: it is built from fixed parts
  // and paths of the build and the sandbox only, each quoted.
  const std::string status = box_.path("status"), stty = box_.path("stty.txt");
  // A single quote in a path would end the quoting in the shell command built below.
  for (const std::string& p : {program, status, stty})
    if (p.find('\'') != std::string::npos) ADD_FAILURE() << "quote in " << p;
  // The pane's shell stays (tmux would write a line at the bottom of a dead
  // pane, scrolling the window).
  const std::string command = "'" + program + "'; echo $? > '" + status + "'; stty -a > '" +
                              stty + "'; exec sleep 3600";
  std::vector<std::string> args = {"new-session", "-d", "-s", "velko",
                                   "-x", std::to_string(columns), "-y", std::to_string(rows),
                                   "-c", box_.root};
  for (const std::string& e : env) {
    // tmux gives the pane its default terminal type, whatever -e says.
    if (e.rfind("TERM=", 0) == 0) {
      // The type has to be set before new-session creates the pane, so these commands go in front,
      // with start-server first because the option needs a running server. The ";" arguments
      // separate commands for tmux itself; no shell sees them.
      args.insert(args.begin(), {"start-server", ";", "set-option", "-g", "default-terminal",
                                 e.substr(5), ";"});
      continue;
    }
    args.push_back("-e");
    args.push_back(e);
  }
  // The command must follow the -e pairs as the last argument of new-session.
  args.insert(args.end(), {command, ";", "set-option", "-t", "velko", "remain-on-exit", "on"});
  // Set before the attempt, so that the destructor also stops a server left by a start that failed
  // halfway.
  started_ = true;
  // The session is detached, so this returns while the program may still be starting; screen_holds
  // waits for what it draws.
  EXPECT_EQ(run(args), 0) << "tmux new-session";
  return true;
}

void TmuxPane::resize(int columns, int rows) {
  EXPECT_EQ(run({"resize-window", "-t", "velko", "-x", std::to_string(columns), "-y",
                 std::to_string(rows)}),
            0);
}

int TmuxPane::run(const std::vector<std::string>& args, std::string* out) {
  Child child;
  // The empty configuration and the private socket keep the user's tmux settings and server out of
  // the test; -u makes tmux use UTF-8.
  child.argv = {tmux_, "-u", "-f", "/dev/null", "-S", socket_};
  child.argv.insert(child.argv.end(), args.begin(), args.end());
  child.env = base_environment();
  if (out) child.out = box_.path("tmux-out.txt");
  const pid_t pid = start_child(child);
  if (pid < 0) return -1;
  // The limit of ten seconds keeps a hanging tmux from stopping the whole test run.
  const int status = wait_exit(pid, 10000);
  if (out) *out = read_file(child.out);
  return status;
}

// A failed command is not reported here; it shows as missing rows, which screen_holds treats as
// text that has not appeared yet.
std::vector<std::string> TmuxPane::capture(bool with_colours) {
  std::string out;
  if (with_colours)
    run({"capture-pane", "-p", "-e", "-t", "velko"}, &out);
  else
    run({"capture-pane", "-p", "-t", "velko"}, &out);
  return split_lines(out);
}

bool TmuxPane::screen_holds(const std::string& text, int timeout_ms) {
  return wait_until(
      [&] {
        // Each poll takes a fresh capture. The time limit is looked at between polls, so a slow
        // tmux call can overrun it.
        for (const std::string& line : capture())
          if (line.find(text) != std::string::npos) return true;
        return false;
      },
      timeout_ms);
}

// tmux reads each element as a key name such as Enter where it knows one, and otherwise types it
// as text.
void TmuxPane::send(const std::vector<std::string>& keys) {
  std::vector<std::string> args = {"send-keys", "-t", "velko"};
  args.insert(args.end(), keys.begin(), keys.end());
  EXPECT_EQ(run(args), 0);
}

pid_t TmuxPane::program_pid() {
  std::string out;
  run({"display-message", "-p", "-t", "velko", "#{pane_pid}"}, &out);
  const pid_t shell = pid_t(std::atol(out.c_str()));
  if (shell <= 0) return -1;
  // The exe link gives the resolved path of the running file, so the program given to start must
  // be an absolute path without symbolic links to match. readlink adds no terminating zero, hence
  // the length n.
  auto is_program = [&](pid_t pid) {
    char buf[4096];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
    return n > 0 && std::string(buf, size_t(n)) == program_;
  };
  if (is_program(shell)) return shell;
  // The kernel lists the direct children here as numbers separated by spaces. Once the program has
  // ended it is no longer among them, and the result is -1.
  const std::string children = read_file("/proc/" + std::to_string(shell) + "/task/" +
                                         std::to_string(shell) + "/children");
  std::istringstream in(children);
  pid_t child;
  while (in >> child)
    if (is_program(child)) return child;
  return -1;
}

std::string japanese_locale() {
  static std::string made;
  static bool tried = false;
  // A failed attempt is remembered too, so localedef runs at most once in a process.
  if (tried) return made;
  tried = true;
  const std::string folder = VELKO_BINARY_DIR "/test-locale";
  const std::string name = folder + "/ja_JP.UTF-8";
  struct stat st;
  // A locale made by an earlier run is used again.
  if (stat((name + "/LC_MESSAGES").c_str(), &st) == 0) return made = folder;
  const std::string localedef = find_program("localedef");
  if (localedef.empty()) return made;
  mkdir(folder.c_str(), 0755);
  // Made beside its place and renamed into it, so that tests running at the
  // same time never see half a locale.
  char temp[] = VELKO_BINARY_DIR "/test-locale/making-XXXXXX";
  if (!mkdtemp(temp)) return made;
  Child child;
  child.argv = {localedef, "-i", "ja_JP", "-f", "UTF-8", std::string(temp) + "/ja_JP.UTF-8"};
  child.env = host_environment();
  const int status = run_child(child);
  // localedef ends with 1 when it gave warnings but still wrote its output. If another process has
  // put its locale in place first, the rename fails on the filled folder; this copy is then
  // removed and the check below finds the other one.
  if (status == 0 || status == 1)
    rename((std::string(temp) + "/ja_JP.UTF-8").c_str(), name.c_str());
  std::filesystem::remove_all(temp);
  if (stat((name + "/LC_MESSAGES").c_str(), &st) == 0) made = folder;
  return made;
}

}  // namespace e2e
