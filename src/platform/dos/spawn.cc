// Child programs: resolution, the argument vector, the environment, the
// working folder, the child's output on the emulated screen or the terminal,
// and the budgets of `free =` drives after the child.
#include "platform/dos/spawn.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/base/hooks.h"
#include "platform/base/hostlang.h"
#include "platform/bios/text.h"
#include "platform/dos/dirindex.h"
#include "platform/dos/dirshare.h"
#include "platform/dos/diskshare.h"
#include "platform/dos/dos.h"
#include "platform/dos/hostpath.h"
#include "platform/dos/imagedrive.h"
#include "platform/dos/imageshare.h"
#include "platform/dos/tempfiles.h"
#include "platform/dos/lharesults.h"
#include "platform/dos/program.h"
#include "platform/dos/salvage.h"
#include "platform/dos/state.h"
#include "platform/dos/tempjournal.h"
#include "platform/machine/diskhand.h"
#include "platform/machine/machine.h"

extern char** environ;

namespace {

// How often the wait for a child looks whether it ended while something
// else (a background job of it) keeps its output open.
const int kChildPollMs = 200;

// What one child is started with.
struct ChildSpec {
  std::string path;                // the host file to run
  bool search = false;             // path is a bare name: look it up along the host PATH
  std::vector<std::string> argv;
  std::vector<std::string> env;
  std::string cwd;                 // "" : VELKO's own folder
  bool console_output = true;      // stdout/stderr into a pipe to the console driver
  std::string lha_mode;            // velko-lha: "LHA" or "LFD"
};

int errno_to_code(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR: return SPAWN_NOT_FOUND;
    case E2BIG: return SPAWN_TAIL_TOO_LONG;
    case ENOMEM:
    case EAGAIN: return SPAWN_NO_MEMORY;
    case EMFILE:
    case ENFILE: return SPAWN_TOO_MANY_FILES;
    default: return SPAWN_NOT_RUNNABLE;
  }
}

bool starts_with(const char* entry, const char* name) {
  const size_t n = std::strlen(name);
  return std::strncmp(entry, name, n) == 0 && entry[n] == '=';
}

// The host environment with the machine's variables put in.
std::vector<std::string> child_environment(bool console_output, const std::string& lha_mode,
                                           const std::string& results_file,
                                           const std::string& salvage_folder) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; e++) {
    if (starts_with(*e, "VELKO_MACHINE") || starts_with(*e, "VELKO_STATE") ||
        starts_with(*e, "VELKO_CONSOLE") || starts_with(*e, "VELKO_LHA_MODE") ||
        starts_with(*e, kLhaResultsVariable) || starts_with(*e, kDirShareVariable) ||
        starts_with(*e, kDiskHandVariable) || starts_with(*e, kTempSweptVariable) ||
        starts_with(*e, kLhaSalvageVariable) || starts_with(*e, kImageShareVariable))
      continue;
    env.emplace_back(*e);
  }
  env.push_back("VELKO_MACHINE=" + machine.source);
  env.push_back("VELKO_STATE=" + machine_state_encode());
  if (console_output) env.push_back("VELKO_CONSOLE=1");
  if (!lha_mode.empty()) {
    env.push_back("VELKO_LHA_MODE=" + lha_mode);
    // The journal of temporary files is swept once for the run, not by
    // every child.
    temp_sweep_once();
    env.push_back(std::string(kTempSweptVariable) + "=1");
  }
  if (!results_file.empty()) env.push_back(std::string(kLhaResultsVariable) + "=" + results_file);
  if (!salvage_folder.empty())
    env.push_back(std::string(kLhaSalvageVariable) + "=" + salvage_folder);
  return env;
}

// The host folder of the DOS current directory, "" when it has none.
std::string current_host_folder() {
  const char drive = host_path_current_drive();
  const std::string dir = std::string(1, drive) + ":" + host_path_current_dir(drive);
  HostPath hp;
  if (host_path_resolve_dir(dir.c_str(), &hp) != 0 || hp.host_path.empty()) return "";
  return hp.host_path;
}

// Bytes held by the regular files below a folder (symlinks not followed).
uint64_t tree_bytes(int dirfd) {
  uint64_t total = 0;
  DIR* d = fdopendir(dirfd);
  if (!d) {
    close(dirfd);
    return 0;
  }
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    struct stat st;
    if (fstatat(dirfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(st.st_mode)) {
      total += uint64_t(st.st_size);
    } else if (S_ISDIR(st.st_mode)) {
      const int sub = openat(dirfd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) total += tree_bytes(sub);
    }
  }
  closedir(d);
  return total;
}

uint64_t folder_bytes(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return fd < 0 ? 0 : tree_bytes(fd);
}

// The usage of every `free =` drive, to settle its budget after a child.
struct BudgetWatch {
  bool watched[26] = {};
  uint64_t before[26] = {};

  void start() {
    for (int i = 0; i < 26; i++) {
      const DriveConfig& d = machine.drives[i];
      watched[i] = d.kind == DRIVE_DIR && d.has_free;
      if (watched[i]) before[i] = folder_bytes(d.dir);
    }
  }
  void settle() {
    for (int i = 0; i < 26; i++) {
      if (!watched[i]) continue;
      const char letter = char('A' + i);
      const uint64_t after = folder_bytes(machine.drives[i].dir);
      const uint64_t budget = dos_drive_budget(letter);
      if (after > before[i]) {
        const uint64_t used = after - before[i];
        dos_set_drive_budget(letter, used > budget ? 0 : budget - used);
      } else {
        dos_set_drive_budget(letter, budget + (before[i] - after));
      }
    }
  }
};

int wait_status_code(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 255;
}

struct CStrings {
  std::vector<std::string> keep;
  std::vector<char*> ptrs;
  explicit CStrings(const std::vector<std::string>& v) : keep(v) {
    for (std::string& s : keep) ptrs.push_back(s.data());
    ptrs.push_back(nullptr);
  }
};

// The spawn attributes every child gets: the signals VELKO catches or
// ignores back at their defaults, nothing blocked; a new session when it is
// to take a pseudo-terminal as its controlling terminal. Other children
// stay in VELKO's process group, so that they remain in the terminal's
// foreground (a child that opens the terminal is not stopped).
void init_attributes(posix_spawnattr_t* attr, bool new_session) {
  posix_spawnattr_init(attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGWINCH, SIGTSTP, SIGTTIN, SIGTTOU})
    sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(attr, &none);
  posix_spawnattr_setsigdefault(attr, &defaults);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (new_session) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(attr, flags);
}

int start_child(const ChildSpec& spec, posix_spawn_file_actions_t* actions,
                posix_spawnattr_t* attr, pid_t* pid) {
  if (!spec.cwd.empty()) posix_spawn_file_actions_addchdir_np(actions, spec.cwd.c_str());
  CStrings argv(spec.argv), envp(spec.env);
  // This process writes nothing to the journal while the child runs.
  temp_journal_let_go();
  return spec.search
             ? posix_spawnp(pid, spec.path.c_str(), actions, attr, argv.ptrs.data(), envp.ptrs.data())
             : posix_spawn(pid, spec.path.c_str(), actions, attr, argv.ptrs.data(), envp.ptrs.data());
}

// Waits for the child while what it writes to `out` goes to the console
// driver. A signal that VELKO caught meanwhile ends the child, then VELKO.
int relay_to_console(int out, pid_t pid) {
  char buf[4096];
  bool reaped = false, eof = false;
  int status = 0;
  while (!eof) {
    pollfd fds[2] = {{out, POLLIN, 0}, {frontend_signal_fd(), POLLIN, 0}};
    const nfds_t n = fds[1].fd >= 0 ? 2 : 1;
    const int rc = poll(fds, n, reaped ? 0 : kChildPollMs);
    if (rc < 0 && errno != EINTR) break;
    if (!reaped && n == 2 && (fds[1].revents & POLLIN)) {
      spawn_end_child(pid, SIGTERM, &status);
      // What the child finished before it was ended is on disk: its
      // results are read before the run ends, so the report tells it.
      lha_results_collect();
      frontend_check_signal();
      reaped = true;
    }
    if (rc > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      const ssize_t got = read(out, buf, sizeof buf);
      if (got > 0) {
        console_driver_write(buf, size_t(got));
        frontend_child_output();
        continue;
      }
      if (got == 0 || (errno != EINTR && errno != EAGAIN)) eof = true;
    }
    if (reaped && rc == 0) break;   // ended, and nothing more is there for now
    // A quiet child: the display still follows the terminal (its size).
    if (rc == 0) frontend_child_output();
    if (!reaped && waitpid(pid, &status, WNOHANG) == pid) reaped = true;
  }
  if (!reaped) {
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  return status;
}

// Runs a child with its output on the emulated screen.
int run_with_console(const ChildSpec& spec, int* status) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return errno;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  posix_spawnattr_t attr;
  init_attributes(&attr, false);
  pid_t pid = -1;
  const int rc = start_child(spec, &actions, &attr, &pid);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  close(fds[1]);
  if (rc == 0) *status = relay_to_console(fds[0], pid);
  close(fds[0]);
  return rc;
}

// Starts the child on the pseudo-terminal's slave (frontend_run_on_terminal).
int start_on_pty(const char* slave, void* context, pid_t* pid) {
  const ChildSpec& spec = *static_cast<const ChildSpec*>(context);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Opened after setsid (the spawn attributes act before the file actions),
  // the slave becomes the child's controlling terminal.
  posix_spawn_file_actions_addopen(&actions, 0, slave, O_RDWR, 0);
  posix_spawn_file_actions_adddup2(&actions, 0, 1);
  posix_spawn_file_actions_adddup2(&actions, 0, 2);
  posix_spawnattr_t attr;
  init_attributes(&attr, true);
  const int rc = start_child(spec, &actions, &attr, pid);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return rc;
}

std::string folder_of_executable() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string path(buf, size_t(n));
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

void spawn_end_child(pid_t pid, int sig, int* status) {
  kill(-pid, sig);   // the group it leads, if any (the shell's session)
  kill(pid, sig);
  kill(pid, SIGCONT);
  for (int i = 0; i < 100; i++) {
    const pid_t r = waitpid(pid, status, WNOHANG);
    if (r == pid || (r < 0 && errno == ECHILD)) return;
    usleep(20000);
  }
  kill(pid, SIGKILL);
  while (waitpid(pid, status, 0) < 0 && errno == EINTR) {
  }
}

std::vector<std::string> spawn_tail_words(const std::string& tail) {
  std::vector<std::string> words;
  std::string rest = !tail.empty() && tail[0] == ' ' ? tail.substr(1) : tail;
  if (rest.empty()) return words;
  size_t at = 0;
  for (;;) {
    const size_t blank = rest.find(' ', at);
    words.push_back(rest.substr(at, blank == std::string::npos ? std::string::npos : blank - at));
    if (blank == std::string::npos) break;
    at = blank + 1;
  }
  return words;
}

std::string spawn_lha_path() {
  const char* env = std::getenv("VELKO_LHA");
  if (env && *env) return env;
  return folder_of_executable() + "/velko-lha";
}

int dos_exec(const char* program, const char* tail, int output, int* exit_code) {
  const std::string tail_text = tail ? tail : "";
  if (tail_text.size() > SPAWN_TAIL_MAX) return SPAWN_TAIL_TOO_LONG;
  ResolvedProgram resolved;
  if (resolve_program(program, &resolved) != 0) return SPAWN_NOT_FOUND;
  const std::vector<std::string> words = spawn_tail_words(tail_text);

  const bool on_pty = output == SPAWN_OUTPUT_TERMINAL && frontend_on_terminal();
  ChildSpec spec;
  spec.console_output = !on_pty;
  switch (resolved.kind) {
    case PROGRAM_HOST:
      spec.path = resolved.host_path;
      spec.argv.push_back(resolved.host_path);
      break;
    case PROGRAM_LHA:
    case PROGRAM_LFD:
      spec.path = spawn_lha_path();
      spec.argv.push_back(spec.path);
      spec.lha_mode = resolved.kind == PROGRAM_LFD ? "LFD" : "LHA";
      break;
    case PROGRAM_COMMAND: {
      // DOS commands cannot be handed to the host shell as they are.
      if (!words.empty()) return SPAWN_NOT_RUNNABLE;
      const char* shell = std::getenv("SHELL");
      spec.path = shell && *shell ? shell : "/bin/sh";
      spec.search = spec.path.find('/') == std::string::npos;
      spec.argv = {spec.path, "-i"};
      break;
    }
    default: return SPAWN_NOT_RUNNABLE;
  }
  if (resolved.kind != PROGRAM_COMMAND)
    spec.argv.insert(spec.argv.end(), words.begin(), words.end());
  // The machine's LHA writes how each member went to a file of the run's own.
  lha_results_forget();
  const std::string results_file = spec.lha_mode.empty() ? "" : lha_results_make_file();
  // With --salvage it keeps what can be trusted of a failed member in a
  // folder of the run's own, taken in when it has ended.
  const std::string salvage = results_file.empty() ? "" : salvage_lha_begin();
  spec.env = child_environment(spec.console_output, spec.lha_mode, results_file, salvage);
  // The machine's LHA gets the large folder indexes, and reads them, the
  // listings of the floppy drives, which it does not make again, and the
  // bytes of the images in the slots, which it does not read again.
  if (!results_file.empty()) {
    const std::string shared = dirindex_share();
    if (!shared.empty()) spec.env.push_back(shared);
    const std::string disks = diskshare_publish();
    if (!disks.empty()) spec.env.push_back(disks);
    const std::string images = imagedrive_share();
    if (!images.empty()) spec.env.push_back(images);
  }
  spec.cwd = current_host_folder();

  BudgetWatch budgets;
  budgets.start();
  int status = 0, rc;
  if (on_pty) {
    rc = frontend_run_on_terminal(start_on_pty, &spec, &status);
  } else {
    rc = run_with_console(spec, &status);
  }
  budgets.settle();
  dirshare_unpublish();
  diskshare_unpublish();
  imageshare_unpublish();
  if (rc != 0)
    lha_results_discard();
  else if (!results_file.empty())
    lha_results_collect();
  salvage_lha_collect();
  dos_files_changed();
  frontend_check_signal();
  if (rc != 0) {
    if (!frontend_on_terminal())
      std::fprintf(stderr, "velko: %s\n",
                   htextf("cannot run %s: %s", host_shown_name(spec.path).c_str(),
                          std::strerror(rc))
                       .c_str());
    return errno_to_code(rc);
  }
  if (exit_code) *exit_code = wait_status_code(status);
  return SPAWN_OK;
}
