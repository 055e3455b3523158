// The journal of our temporary files: its lines, the processes they name,
// and the sweep of what runs that are gone left behind.
#include "platform/dos/tempjournal.h"

#include <fcntl.h>
#include <pthread.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <unordered_map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/resets.h"
#include "platform/base/statehome.h"
#include "platform/dos/dirindex.h"
#include "platform/machine/machine.h"

namespace {

const char kJournalName[] = "temporary-files";

// The journal's path as taken by the last strike line made: written before
// a signal handler may read it, and fixed while a file is listed.
char g_journal[4096];

// This process as the journal names it ("" until first asked, and again
// in a child made by fork).
std::string g_self;
pid_t g_self_pid = 0;
volatile sig_atomic_t g_forked = 0;

// The journal kept open for this process's appends (-1 none), and the path
// it was opened by. A signal handler's append goes through the same open
// file. While g_locked is set the open file holds a shared lock: appends
// are single whole-line writes at the end (O_APPEND, which the kernel never
// interleaves), and the shared lock only keeps the sweep's rewrite, which
// takes the lock exclusively, from running between them.
volatile sig_atomic_t g_fd = -1;
volatile sig_atomic_t g_locked = 0;
char g_fd_path[4096];

// Strike lines held for the journal at g_journal, written with its next
// line (or by temp_journal_flush); a child made by fork starts without the
// parent's.
std::string g_held;
enum { kHeldMax = 16384 };

std::string read_first_line(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// The kernel's id of this boot: process ids and start times count from it.
std::string boot_id() {
  static const std::string id = read_first_line("/proc/sys/kernel/random/boot_id");
  return id.empty() ? "-" : id;
}

// The start time of a process (clock ticks after boot) and whether it is a
// zombie; false when there is no such process.
bool process_start(pid_t pid, std::string* start, bool* zombie) {
  const std::string line = read_first_line("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream fields(line.substr(close + 1));
  std::string field;
  // Field 3 is the state; field 22 the start time.
  for (int n = 3; n <= 22 && fields >> field; n++) {
    if (n == 3) *zombie = field == "Z";
    if (n == 22) {
      *start = field;
      return true;
    }
  }
  return false;
}

void on_fork_child() {
  g_forked = 1;
  g_fd = -1;   // the descriptor goes with the exec (close-on-exec); the child opens its own
  g_locked = 0;
  g_held.clear();
}

const std::string& self() {
  static const bool registered = pthread_atfork(nullptr, nullptr, on_fork_child) == 0;
  if (g_self.empty() || g_forked || !registered) {
    g_forked = 0;
    g_self_pid = getpid();
    std::string start = "0";
    bool zombie = false;
    process_start(g_self_pid, &start, &zombie);
    g_self = boot_id() + ":" + std::to_string(g_self_pid) + ":" + start;
  }
  return g_self;
}

// True while the process a journal line names runs (a zombie has ended).
bool process_alive(const std::string& proc) {
  if (proc == self()) return true;
  const size_t a = proc.find(':');
  const size_t b = proc.rfind(':');
  if (a == std::string::npos || b == a || proc.compare(0, a, boot_id()) != 0) return false;
  const long pid = std::strtol(proc.c_str() + a + 1, nullptr, 10);
  if (pid <= 0) return false;
  std::string start;
  bool zombie = false;
  if (!process_start(static_cast<pid_t>(pid), &start, &zombie)) return false;
  return !zombie && proc.compare(b + 1, std::string::npos, start) == 0;
}

// A host path in one field: bytes up to blank, DEL and '%' as %XX.
std::string escape(const std::string& path) {
  std::string out;
  out.reserve(path.size() + 8);
  size_t run = 0;   // the start of the bytes not yet copied
  for (size_t i = 0; i < path.size(); i++) {
    const unsigned char c = static_cast<unsigned char>(path[i]);
    if (c > 0x20 && c != 0x7F && c != '%') continue;
    static const char hex[] = "0123456789ABCDEF";
    out.append(path, run, i - run);
    out += '%';
    out += hex[c >> 4];
    out += hex[c & 15];
    run = i + 1;
  }
  out.append(path, run, path.size() - run);
  return out;
}

bool unescape(std::string_view field, std::string* path) {
  path->clear();
  size_t run = 0;   // the start of the bytes not yet copied
  for (size_t i = 0; i < field.size(); i++) {
    if (field[i] != '%') continue;
    if (i + 2 >= field.size()) return false;
    const std::string hex(field.substr(i + 1, 2));
    char* end = nullptr;
    const long c = std::strtol(hex.c_str(), &end, 16);
    if (hex.size() != 2 || *end != 0) return false;
    path->append(field.data() + run, i - run);
    *path += static_cast<char>(c);
    i += 2;
    run = i + 1;
  }
  path->append(field.data() + run, field.size() - run);
  return !path->empty() && (*path)[0] == '/';
}

void block_signals(sigset_t* old) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  sigprocmask(SIG_BLOCK, &set, old);
}

// Opens (and makes) the journal; -1 when it cannot.
int open_journal(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0 && errno == ENOENT) {
    // The state folder and its parents, as the report makes them.
    const std::string folder = path.substr(0, path.rfind('/'));
    for (size_t at = 1; at != std::string::npos; at = folder.find('/', at + 1))
      mkdir(folder.substr(0, folder.find('/', at + 1)).c_str(), 0700);
    fd = open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  }
  return fd;
}

// Writes a whole line through the descriptor kept open, its shared lock
// taken again first when it was let go. Nothing but flock and write: a
// signal handler may call it.
bool append_kept(const char* line, size_t length) {
  const int fd = g_fd;
  if (!g_locked) {
    if (flock(fd, LOCK_SH) != 0) return false;
    g_locked = 1;
  }
  return write(fd, line, length) == static_cast<ssize_t>(length);
}

// Writes a whole line through the descriptor kept open for that path, else
// through one opened for the line under a shared lock; the signals wait
// meanwhile, so that velko-lha's handler never meets a half-made descriptor.
bool append_line(const char* path, const char* line, size_t length) {
  if (g_fd >= 0 && std::strcmp(path, g_fd_path) == 0) return append_kept(line, length);
  sigset_t old;
  block_signals(&old);
  bool ok = false;
  const int fd = open(path, O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
  if (fd >= 0) {
    if (flock(fd, LOCK_SH) == 0) ok = write(fd, line, length) == static_cast<ssize_t>(length);
    close(fd);
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
  return ok;
}

// The descriptor kept open for the journal at `path`, opened (and made)
// when there is none for it; -1 when it cannot be.
int kept_journal(const std::string& path) {
  if (g_fd >= 0 && path == g_fd_path) return g_fd;
  const int fd = open_journal(path);
  if (fd < 0) return -1;
  if (path.size() >= sizeof g_fd_path) {
    close(fd);
    return -1;
  }
  // The handler sees the descriptor only once its path is in place.
  const int old = g_fd;
  g_fd = -1;
  g_locked = 0;
  if (old >= 0) close(old);
  std::memcpy(g_fd_path, path.c_str(), path.size() + 1);
  g_fd = fd;
  return fd;
}

// The journal's path for the current environment, worked out again only
// when XDG_STATE_HOME or HOME has changed since the last call (every entry
// and strike asks for it). Without either the state home follows the
// working folder, and the path is worked out at each call.
const std::string& journal_path() {
  static bool known = false;
  static std::string state, home, path;
  const char* s = std::getenv("XDG_STATE_HOME");
  const char* h = std::getenv("HOME");
  const bool by_env = (s && s[0] == '/') || (h && *h);
  if (!known || !by_env || state != (s ? s : "") || home != (h ? h : "")) {
    path = velko_state_folder() + "/" + kJournalName;
    state = s ? s : "";
    home = h ? h : "";
    known = by_env;
  }
  return path;
}

bool append(const std::string& line) {
  const std::string& path = journal_path();
  if (kept_journal(path) < 0) return false;
  if (!g_held.empty() && path == g_journal) {
    // The held strikes go first, in the same write: the lines keep their order.
    std::string both;
    both.swap(g_held);
    both += line;
    return append_line(path.c_str(), both.c_str(), both.size());
  }
  return append_line(path.c_str(), line.c_str(), line.size());
}

// One of our temporary names, letters in any case: LHA$nnnn.TMP, VELKnnnn.$$$.
bool is_temp_name(const std::string& name) {
  if (name.size() != 12) return false;
  std::string n;
  for (char c : name) n += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  for (size_t i = 4; i < 8; i++)
    if (n[i] < '0' || n[i] > '9') return false;
  return (n.compare(0, 4, "LHA$") == 0 && n.compare(8, 4, ".TMP") == 0) ||
         (n.compare(0, 4, "VELK") == 0 && n.compare(8, 4, ".$$$") == 0);
}

std::string real_path(const std::string& path) {
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

// True when the real folder lies inside one of the machine's fixed drives.
bool inside_fixed_drive(const std::string& folder) {
  if (folder.empty()) return false;
  for (const DriveConfig& d : machine.drives) {
    if (d.kind != DRIVE_DIR) continue;
    const std::string root = real_path(d.dir);
    if (root.empty()) continue;
    if (folder == root || (folder.compare(0, root.size(), root) == 0 &&
                           (root == "/" || folder[root.size()] == '/')))
      return true;
  }
  return false;
}

// An entry of the journal not struck yet.
struct Entry {
  std::string proc;
  std::string path;
  bool made = false;
  std::string file;   // "DEV:INO:BIRTH" (BIRTH 0 where the file system keeps none)
};

// The identity field of a journal line: device, inode and birth time.
std::string identity_text(unsigned long long dev, unsigned long long ino, bool has_birth, long long sec,
                          unsigned nsec) {
  // "%llu:%llu:%lld.%09u", or "%llu:%llu:0" without a birth time, written
  // without printf's machinery: the line is made for every file created.
  std::string s;
  s.reserve(72);
  char digits[24];
  s.append(digits, std::to_chars(digits, digits + sizeof digits, dev).ptr);
  s += ':';
  s.append(digits, std::to_chars(digits, digits + sizeof digits, ino).ptr);
  s += ':';
  if (!has_birth) return s + '0';
  s.append(digits, std::to_chars(digits, digits + sizeof digits, sec).ptr);
  s += '.';
  char* end = std::to_chars(digits, digits + sizeof digits, nsec).ptr;
  s.append(size_t(std::max<ptrdiff_t>(0, 9 - (end - digits))), '0');
  s.append(digits, size_t(end - digits));
  return s;
}

// The identity of a file at `at` (relative to the folder `dir`), as an
// entry holds it; "" when there is none or it is no regular file.
std::string identity(int dir, const char* at) {
  struct statx st;
  if (statx(dir, at, AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO | STATX_BTIME, &st) != 0 ||
      !S_ISREG(st.stx_mode))
    return "";
  return identity_text(makedev(st.stx_dev_major, st.stx_dev_minor), st.stx_ino, (st.stx_mask & STATX_BTIME) != 0,
                       st.stx_btime.tv_sec, st.stx_btime.tv_nsec);
}

enum Verdict { KEEP, STRIKE, REMOVED };

// What becomes of an entry whose process is gone.
Verdict settle(const Entry& e) {
  if (!e.made) return STRIKE;
  const size_t slash = e.path.rfind('/');
  const std::string name = e.path.substr(slash + 1);
  const std::string folder = real_path(slash == 0 ? "/" : e.path.substr(0, slash));
  if (!is_temp_name(name) || !inside_fixed_drive(folder)) return KEEP;
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (dir < 0) return errno == ENOENT ? STRIKE : KEEP;
  struct stat st;
  Verdict v = STRIKE;
  if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) v = KEEP;
  } else if (identity(dir, name.c_str()) == e.file && unlinkat(dir, name.c_str(), 0) == 0) {
    dirindex_path_removed(folder + "/" + name, false);
    v = REMOVED;
  }
  close(dir);
  return v;
}

void write_all(int fd, const std::string& text) {
  size_t at = 0;
  while (at < text.size()) {
    const ssize_t w = write(fd, text.data() + at, text.size() - at);
    if (w <= 0) break;
    at += static_cast<size_t>(w);
  }
}

std::string entry_lines(const Entry& e) {
  std::string s = "E\t" + e.proc + "\t" + escape(e.path) + "\n";
  if (e.made)
    s += "M\t" + e.proc + "\t" + e.file + "\t" + escape(e.path) + "\n";
  return s;
}

// The fields of one line split at its tabs (a tab that ends the line
// opens no field of its own).
void split_fields(const std::string& text, size_t from, size_t to, std::vector<std::string_view>* f) {
  f->clear();
  while (from < to) {
    size_t tab = text.find('\t', from);
    if (tab == std::string::npos || tab > to) tab = to;
    f->emplace_back(text.data() + from, tab - from);
    from = tab + 1;
  }
}

// The entries not struck, in the order they were entered. A journal that
// no sweep could rewrite (another run held it all along) holds the lines of
// many runs: each line is looked at once, by its process and path.
std::vector<Entry> parse(const std::string& text) {
  std::vector<Entry> entries;
  std::unordered_map<std::string, size_t> index;   // process, tab, path -> its entry
  std::vector<bool> struck;
  std::vector<std::string_view> f;   // the fields of a line, in the text
  std::string path, key;
  // A last line without its end is an append still being written.
  const size_t end = text.rfind('\n') + 1;
  for (size_t at = 0; at < end;) {
    const size_t nl = text.find('\n', at);
    split_fields(text, at, nl, &f);
    at = nl + 1;
    if (f.size() < 3 || f[0].size() != 1 || !unescape(f.back(), &path)) continue;
    key.assign(f[1]).append(1, '\t').append(path);
    const auto it = index.find(key);
    if (f[0] == "E" && f.size() == 3) {
      if (it != index.end()) {
        struck[it->second] = true;
        it->second = entries.size();
      } else {
        index.emplace(key, entries.size());
      }
      entries.push_back(Entry{std::string(f[1]), path, false, ""});
      struck.push_back(false);
    } else if (f[0] == "M" && f.size() == 4 && it != index.end()) {
      if (f[2].empty()) continue;
      Entry& e = entries[it->second];
      e.made = true;
      e.file = f[2];
    } else if (f[0] == "S" && f.size() == 3 && it != index.end()) {
      struck[it->second] = true;
      index.erase(it);
    }
  }
  std::vector<Entry> open;
  for (size_t i = 0; i < entries.size(); i++)
    if (!struck[i]) open.push_back(std::move(entries[i]));
  return open;
}

}  // namespace

std::string temp_journal_path() { return journal_path(); }

bool temp_journal_enter(const std::string& host_path) {
  return append("E\t" + self() + "\t" + escape(host_path) + "\n");
}

bool temp_journal_made(const std::string& host_path, const DosFileBirth& birth) {
  const std::string file = identity_text(birth.dev, birth.ino, birth.has_birth, birth.sec, birth.nsec);
  return append("M\t" + self() + "\t" + file + "\t" + escape(host_path) + "\n");
}

size_t temp_journal_strike_line(const std::string& host_path, char* line) {
  const std::string& path = journal_path();
  const std::string s = "S\t" + self() + "\t" + escape(host_path) + "\n";
  if (s.size() > TEMP_JOURNAL_LINE_MAX || path.size() >= sizeof g_journal) return 0;
  std::memcpy(g_journal, path.c_str(), path.size() + 1);
  std::memcpy(line, s.c_str(), s.size() + 1);
  return s.size();
}

void temp_journal_append(const char* line, size_t length) {
  if (g_journal[0] != 0 && length > 0) append_line(g_journal, line, length);
}

void temp_journal_append_later(const char* line, size_t length) {
  if (g_journal[0] == 0 || length == 0) return;
  static const bool at_exit = std::atexit(temp_journal_flush) == 0;
  (void)at_exit;
  g_held.append(line, length);
  if (g_held.size() >= kHeldMax) temp_journal_flush();
}

void temp_journal_flush() {
  if (g_held.empty() || g_journal[0] == 0) {
    g_held.clear();
    return;
  }
  std::string held;
  held.swap(g_held);
  append_line(g_journal, held.c_str(), held.size());
}

namespace {

// The sweep; with only_alone, nothing at all beside another run.
int sweep_journal(bool only_alone) {
  temp_journal_flush();
  sigset_t old;
  block_signals(&old);
  const int fd = kept_journal(temp_journal_path());
  int removed = -1;
  // Alone, the sweep rewrites the journal; beside a run that holds its
  // shared lock, it appends the strikes of what it settled instead.
  bool alone = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (fd >= 0 && !alone && only_alone) {
    g_locked = 0;   // a conversion that failed may have let the lock go
  } else if (fd >= 0 && (alone || flock(fd, LOCK_SH) == 0)) {
    g_locked = 1;
    std::string text;
    char buf[65536];
    ssize_t n;
    while ((n = pread(fd, buf, sizeof buf, static_cast<off_t>(text.size()))) > 0)
      text.append(buf, static_cast<size_t>(n));
    if (n == 0) {
      removed = 0;
      std::string kept, strikes;
      for (const Entry& e : parse(text)) {
        Verdict v = process_alive(e.proc) ? KEEP : settle(e);
        if (v == REMOVED) removed++;
        if (v == KEEP) kept += entry_lines(e);
        else strikes += "S\t" + e.proc + "\t" + escape(e.path) + "\n";
      }
      if (alone) {
        // Rewritten in place: an appender waits for its shared lock and
        // then writes at the new end of the same file.
        if (ftruncate(fd, 0) == 0) write_all(fd, kept);
      } else {
        write_all(fd, strikes);
      }
    }
    if (alone && flock(fd, LOCK_SH) != 0) g_locked = 0;
  } else if (fd >= 0) {
    g_locked = 0;   // a conversion that failed may have let the lock go
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
  return removed;
}

}  // namespace

int temp_journal_sweep() { return sweep_journal(false); }

int temp_journal_settle_at_end() {
  // Only the journal this process has open: none is made at the end.
  if (g_fd < 0 || temp_journal_path() != g_fd_path) return -1;
  return sweep_journal(true);
}

void temp_journal_let_go() {
  temp_journal_flush();
  if (g_fd >= 0 && g_locked) {
    g_locked = 0;
    flock(g_fd, LOCK_UN);
  }
}

void tempjournal_reset_state() {
  temp_journal_flush();
  g_journal[0] = 0;
  g_self.clear();
  g_self_pid = 0;
  const int fd = g_fd;
  g_fd = -1;
  g_locked = 0;
  g_fd_path[0] = 0;
  if (fd >= 0) close(fd);
}

RESET_REGISTER(tempjournal_reset_state, RESET_STAGE_MACHINE);
