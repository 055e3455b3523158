// Stale temporary files of ours beside a target, and velko-lha's removal of
// the one it writes when a signal (or its parent's end) stops it.
#include "platform/dos/tempfiles.h"

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/hostpath.h"
#include "platform/dos/unfinished.h"
#include "platform/machine/machine.h"
#include "platform/base/names.h"
#include "platform/base/sjis.h"

namespace {

// The host folders already cleared by this process.
std::set<std::string> g_cleared;

const int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The directory part of a DOS path: up to its last '\' or '/' (never the
// trail byte of a double-byte character) or its drive colon.
std::string directory_of(const std::string& path) {
  size_t end = 0;
  for (size_t i = 0; i < path.size(); i += sjis_char_size(path, i)) {
    const char c = path[i];
    if (c == '\\' || c == '/' || c == ':') end = i + 1;
  }
  return path.substr(0, end);
}

bool four_digits(const std::string& s, size_t at) {
  for (size_t i = at; i < at + 4; i++)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// LHA$nnnn.TMP or VELKnnnn.$$$, in any case.
bool is_temp_name(const std::string& dos_name) {
  const std::string n = dos_fold_case(dos_name);
  if (n.size() != 12 || !four_digits(n, 4)) return false;
  return (n.compare(0, 4, "LHA$") == 0 && n.compare(8, 4, ".TMP") == 0) ||
         (n.compare(0, 4, "VELK") == 0 && n.compare(8, 4, ".$$$") == 0);
}

// The DOS names of the files of ours in a host folder.
std::vector<std::string> temp_files_in(const std::string& folder) {
  std::vector<std::string> names;
  DIR* d = opendir(folder.c_str());
  if (d == nullptr) return names;
  while (dirent* e = readdir(d)) {
    std::string dos;
    if (!host_name_to_dos(e->d_name, &dos) || !is_temp_name(dos)) continue;
    struct stat st;
    if (lstat((folder + "/" + e->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
      names.push_back(dos);
  }
  closedir(d);
  return names;
}

void on_signal(int sig) {
  unfinished_remove_all();
  // The handler was reset to the default when it was entered: the signal,
  // sent again, ends the program once this handler returns.
  raise(sig);
}

void block_signals(sigset_t* old) {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kSignals) sigaddset(&set, sig);
  sigprocmask(SIG_BLOCK, &set, old);
}

}  // namespace

int temp_remove_stale(const char* target) {
  const std::string dir = directory_of(target ? target : "");
  HostPath hp;
  if (host_path_resolve_dir((dir + ".").c_str(), &hp) != 0 || hp.host_path.empty()) return 0;
  if (machine.drives[hp.drive - 'A'].kind != DRIVE_DIR) return 0;
  if (!g_cleared.insert(hp.host_path).second) return 0;
  int removed = 0;
  for (const std::string& name : temp_files_in(hp.host_path))
    if (dos_delete((dir + name).c_str()) == 0) removed++;
  return removed;
}

void temp_guard_install(bool watch_parent) {
  const pid_t parent = getppid();
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  for (int sig : kSignals) sigaddset(&sa.sa_mask, sig);
  sa.sa_flags = SA_RESETHAND;
  for (int sig : kSignals) sigaction(sig, &sa, nullptr);
  if (!watch_parent) return;
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  // A parent that ended before the request was made sends nothing: this
  // process was given to another parent meanwhile.
  if (getppid() != parent) raise(SIGTERM);
}

int temp_create_guarded(const char* path, int* handle) {
  sigset_t old;
  block_signals(&old);
  const int rc = dos_create_new(path, 0, handle);
  if (rc == 0) dos_unfinished_add(path);
  sigprocmask(SIG_SETMASK, &old, nullptr);
  return rc;
}

void tempfiles_reset_state() { g_cleared.clear(); }
