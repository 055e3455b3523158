// Folder indexes for the case-insensitive look-up.
//
// A watched index holds until a report of its folder's watch says that an
// entry appeared, went or was renamed other than by the machine's own
// changes, which it expects: each own change notes the report it will cause
// (kind and name), and a report that matches a note only uses it up. The
// reports come in the order of the changes, so one from outside before the
// machine's own is never hidden by it. A report of the folder itself going
// away, and a queue that overflowed, drop the index too.
//
// A stamped index is trusted while the folder's identity and its change and
// modification times are what they were when it was read (or when the
// machine last changed the folder itself). The times are taken before the
// folder is read, so a change made while it is read shows at the next
// look-up. A change of the machine's own is taken in only when the index was
// checked in the same DOS call, just before the change; otherwise the index
// is dropped and read again at its next use. What no time stamp can show is
// an outside change within the same clock tick as the machine's own reading
// or change of that folder; it is seen at the folder's next change.
#include "platform/dos/dirindex.h"

#include <dirent.h>
#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/base/names.h"
#include "platform/base/resets.h"
#include "platform/bios/keyboard.h"
#include "platform/dos/dirshare.h"
#include "platform/dos/watchready.h"

namespace {

// At most this many folders are indexed; the one used longest ago goes.
const size_t kMaxFolders = 256;
const uint32_t kNameReports = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
// Folders of fewer names are read by a child itself: cheaper than sharing.
const size_t kShareFrom = 64;

struct Stamp {
  dev_t dev = 0;
  ino_t ino = 0;
  struct timespec mtime = {}, ctime = {};
};

using Entry = DirShareEntry;

struct Index {
  int wd = -1;             // watched: its watch; -1: stamped
  bool built = false;      // stamped: read, and `stamp` is its folder's
  Stamp stamp;
  // Case-folded DOS name -> the entries of that DOS name, in byte order.
  std::unordered_map<std::string, std::vector<Entry>> names;
  // Watched: the reports that the machine's own changes are still to cause.
  std::vector<std::pair<uint32_t, std::string>> own;
  uint64_t used = 0;       // the look-up clock at its last use
  uint64_t checked = 0;    // stamped: the operation in which it was last checked
  // Watched, in a child: the parent's snapshot holds the folder's entries,
  // `names` only what was made since, `gone` the snapshot's names removed.
  bool shared = false;
  std::unordered_set<std::string> gone;
  // Watched, in the parent: its table as handed to children, and the names
  // changed since it was last brought up to date.
  DirShareFolder* table = nullptr;
  std::unordered_set<std::string> table_stale;
};

std::unordered_map<std::string, Index> g_indexes;
// The index that the last index_of found: the look-ups of one path ask for
// the same folder again and again. Cleared when an index goes.
const std::string* g_last_folder = nullptr;
Index* g_last_index = nullptr;
bool g_recording = false;                  // the machine's own changes are kept for the parent
std::vector<DirChange> g_changes;          //   and these are they
std::unordered_map<int, std::string> g_watched;   // watch -> folder
int g_inotify = -1;
bool g_no_watches = false;   // the host gives no inotify instance
bool g_watching = true;      // dirindex_set_watching
uint64_t g_clock = 0;
uint64_t g_operation = 1;
uint64_t g_synced = 0;       // the operation whose look took in the watches' reports
bool g_in_operation = false; // between dirindex_begin_operation and dirindex_end_operation
uint64_t g_synced_keys = 0;  // keyboard_taken() at that look

bool same(const Stamp& a, const Stamp& b) {
  return a.dev == b.dev && a.ino == b.ino && a.mtime.tv_sec == b.mtime.tv_sec &&
         a.mtime.tv_nsec == b.mtime.tv_nsec && a.ctime.tv_sec == b.ctime.tv_sec &&
         a.ctime.tv_nsec == b.ctime.tv_nsec;
}

bool stamp_of(const std::string& folder, Stamp* s) {
  struct stat st;
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  s->dev = st.st_dev;
  s->ino = st.st_ino;
  s->mtime = st.st_mtim;
  s->ctime = st.st_ctim;
  return true;
}

// The folded DOS name of a host name; false when it has no DOS name.
bool key_of(const std::string& name, std::string* key) {
  std::string dos;
  if (!host_name_to_dos(name, &dos)) return false;
  *key = dos_fold_case(dos);
  return true;
}

void insert(Index* index, const std::string& name, unsigned char type) {
  std::string key;
  if (!key_of(name, &key)) return;
  if (index->table) index->table_stale.insert(key);
  std::vector<Entry>& v = index->names[key];
  auto at = std::lower_bound(v.begin(), v.end(), name,
                             [](const Entry& e, const std::string& n) { return e.name < n; });
  if (at != v.end() && at->name == name)
    at->type = type;
  else
    v.insert(at, Entry{name, type});
  index->gone.erase(name);
}

void erase(Index* index, const std::string& name) {
  std::string key;
  if (!key_of(name, &key)) return;
  if (index->shared) index->gone.insert(name);
  if (index->table) index->table_stale.insert(key);
  auto it = index->names.find(key);
  if (it == index->names.end()) return;
  std::vector<Entry>& v = it->second;
  v.erase(std::remove_if(v.begin(), v.end(), [&](const Entry& e) { return e.name == name; }),
          v.end());
  if (v.empty()) index->names.erase(it);
}

// Reads the folder's entries into the index; false when it cannot be read.
bool read_folder(const std::string& folder, Index* index) {
  DIR* d = opendir(folder.c_str());
  if (!d) return false;
  index->names.clear();
  dirshare_folder_free(index->table);   // read anew: so is its table
  index->table = nullptr;
  index->table_stale.clear();
  while (struct dirent* e = readdir(d)) {
    const char* name = e->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    insert(index, name, e->d_type);
  }
  closedir(d);
  return true;
}

void drop(std::unordered_map<std::string, Index>::iterator it, bool watch_gone) {
  if (it->second.shared) dirshare_give_up(it->first);
  dirshare_folder_free(it->second.table);
  if (it->second.wd >= 0) {
    g_watched.erase(it->second.wd);
    if (!watch_gone) inotify_rm_watch(g_inotify, it->second.wd);
  }
  g_last_folder = nullptr;
  g_last_index = nullptr;
  g_indexes.erase(it);
}

void drop_folder(const std::string& folder, bool watch_gone = false) {
  auto it = g_indexes.find(folder);
  if (it != g_indexes.end()) drop(it, watch_gone);
}

void drop_all_watched() {
  for (auto it = g_indexes.begin(); it != g_indexes.end();) {
    auto next = std::next(it);
    if (it->second.wd >= 0) drop(it, false);
    it = next;
  }
}

void make_room() {
  if (g_indexes.size() < kMaxFolders) return;
  auto oldest = g_indexes.begin();
  for (auto it = g_indexes.begin(); it != g_indexes.end(); ++it)
    if (it->second.used < oldest->second.used) oldest = it;
  drop(oldest, false);
}

// A watch on the folder, or -1 (no instance, the host's limit, a file
// system whose changes a watch may not see, the folder's inode watched under
// another path already).
int watch(const std::string& folder) {
  if (!g_watching || !dirindex_can_watch(folder)) return -1;
  if (g_inotify < 0 && !g_no_watches) {
    g_inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (g_inotify < 0) g_no_watches = true;
  }
  if (g_inotify < 0) return -1;
  uint32_t mask = kNameReports | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;
#ifdef IN_MASK_CREATE
  mask |= IN_MASK_CREATE;
#endif
  const int wd = inotify_add_watch(g_inotify, folder.c_str(), mask);
  if (wd < 0) return -1;
  if (g_watched.count(wd)) return -1;   // the same folder under another path: stamped
  return wd;
}

// The index of a folder, made when there is none: watched when a watch can
// be had, else stamped (read at its first check).
Index* index_of(const std::string& folder) {
  if (g_last_folder && *g_last_folder == folder) {
    g_last_index->used = ++g_clock;
    return g_last_index;
  }
  auto it = g_indexes.find(folder);
  if (it == g_indexes.end()) {
    make_room();
    Index index;
    const int wd = watch(folder);
    if (wd >= 0) {
      // Watched before it is read: a change while it is read is reported.
      // A folder that the parent's snapshot holds is not read at all.
      if (dirshare_has(folder)) {
        index.shared = true;
      } else if (!read_folder(folder, &index)) {
        inotify_rm_watch(g_inotify, wd);
        return nullptr;
      }
      index.wd = wd;
      g_watched[wd] = folder;
    }
    it = g_indexes.emplace(folder, std::move(index)).first;
  }
  it->second.used = ++g_clock;
  g_last_folder = &it->first;
  g_last_index = &it->second;
  return &it->second;
}

// The stamped index of a folder as it is now, or nullptr when it cannot be
// read.
Index* current_stamped(const std::string& folder) {
  Index* index = index_of(folder);
  if (!index || index->wd >= 0) return index;
  Stamp now;
  if (!stamp_of(folder, &now)) {
    drop_folder(folder);
    return nullptr;
  }
  if (!index->built || !same(index->stamp, now)) {
    if (!read_folder(folder, index)) {
      drop_folder(folder);
      return nullptr;
    }
    index->stamp = now;
    index->built = true;
  }
  index->checked = g_operation;
  return index;
}

// Takes in a change of the machine's own: a watched index expects its
// reports; a stamped one takes it only when checked in this DOS call (see
// above), else it is dropped.
template <typename F>
void own_change(const std::string& folder, F change) {
  auto it = g_indexes.find(folder);
  if (it == g_indexes.end()) return;
  Index& index = it->second;
  if (index.wd >= 0) {
    change(&index, true);
    return;
  }
  Stamp now;
  if (!index.built || index.checked != g_operation || !stamp_of(folder, &now)) {
    drop(it, false);
    return;
  }
  change(&index, false);
  index.stamp = now;
}

void split(const std::string& host_path, std::string* folder, std::string* name) {
  const size_t slash = host_path.rfind('/');
  if (slash == std::string::npos) {
    folder->clear();
    *name = host_path;
    return;
  }
  *folder = slash == 0 ? "/" : host_path.substr(0, slash);
  *name = host_path.substr(slash + 1);
}

// One report of a watch.
void take_report(const struct inotify_event* ev) {
  if (ev->mask & IN_Q_OVERFLOW) {
    drop_all_watched();
    return;
  }
  auto w = g_watched.find(ev->wd);
  if (w == g_watched.end()) return;   // a watch given back already
  const std::string folder = w->second;
  if (ev->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
    drop_folder(folder, (ev->mask & IN_IGNORED) != 0);
    return;
  }
  auto it = g_indexes.find(folder);
  if (it == g_indexes.end()) return;
  const uint32_t kind = ev->mask & kNameReports;
  const std::string name = ev->len ? std::string(ev->name) : std::string();
  std::vector<std::pair<uint32_t, std::string>>& own = it->second.own;
  for (auto o = own.begin(); o != own.end(); ++o) {
    if (o->first == kind && o->second == name) {
      own.erase(o);
      return;
    }
  }
  drop(it, false);   // a change from outside
}

}  // namespace

bool dirindex_can_watch(const std::string& folder) {
  struct statfs fs;
  if (statfs(folder.c_str(), &fs) != 0) return false;
  // Changes made on another host, or by a file system's own server, are
  // not reported to watches here.
  switch (static_cast<unsigned long>(fs.f_type)) {
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case CIFS_SUPER_MAGIC:
    case SMB2_SUPER_MAGIC:
    case FUSE_SUPER_MAGIC:
    case V9FS_MAGIC:
    case CODA_SUPER_MAGIC:
    case AFS_SUPER_MAGIC:
    case AFS_FS_MAGIC:
    case 0x00c36400:   // ceph
    case 0x47504653:   // gpfs
    case 0x013111a8:   // ibrix
    case 0x0bd00bd0:   // lustre
    case 0x7461636f:   // ocfs2
      return false;
    default:
      return true;
  }
}

void dirindex_sync() {
  if (g_inotify < 0 || g_watched.empty()) return;
  // One look a DOS call: its later look-ups see what its first one saw,
  // unless the user answered something meanwhile (a critical error's Retry).
  if (g_in_operation && g_synced == g_operation && g_synced_keys == keyboard_taken()) return;
  g_synced = g_operation;
  g_synced_keys = keyboard_taken();
  // Nothing queued since the last read took all there was.
  if (!watchready_pending(g_inotify)) return;
  alignas(struct inotify_event) char buf[8192];
  for (;;) {
    const ssize_t n = read(g_inotify, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    if (n <= 0) {
      // The instance broke: nothing watched can be trusted any longer.
      drop_all_watched();
      watchready_forget(g_inotify);
      close(g_inotify);
      g_inotify = -1;
      g_no_watches = true;
      return;
    }
    for (ssize_t at = 0; at < n;) {
      const struct inotify_event* ev = reinterpret_cast<const struct inotify_event*>(buf + at);
      take_report(ev);
      at += ssize_t(sizeof(struct inotify_event) + ev->len);
    }
    // A read gives every report that fits: one with room left for the
    // longest report took all there were, and a second read would find
    // nothing.
    if (size_t(n) + sizeof(struct inotify_event) + NAME_MAX + 1 <= sizeof buf) return;
  }
}

int dirindex_lookup(const std::string& folder, const std::string& mapped,
                    const std::string& folded, std::string* entry, unsigned char* type) {
  Index* index = index_of(folder);
  if (!index || index->wd < 0) return -1;
  auto it = index->names.find(folded);
  if (index->shared) {
    // The snapshot's entries less those removed since, and those made since.
    std::vector<Entry> all;
    dirshare_lookup(folder, folded, &all);
    all.erase(std::remove_if(all.begin(), all.end(), [&](const Entry& x) { return index->gone.count(x.name); }),
              all.end());
    if (it != index->names.end())
      for (const Entry& x : it->second)
        if (std::none_of(all.begin(), all.end(), [&](const Entry& y) { return y.name == x.name; }))
          all.push_back(x);
    if (all.empty()) return 0;
    std::sort(all.begin(), all.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    const Entry* e = &all.front();
    for (const Entry& x : all)
      if (x.name == mapped) e = &x;
    *entry = e->name;
    *type = e->type;
    return 1;
  }
  if (it == index->names.end() || it->second.empty()) return 0;
  const Entry* e = &it->second.front();
  for (const Entry& x : it->second)
    if (x.name == mapped) e = &x;
  *entry = e->name;
  *type = e->type;
  return 1;
}

int dirindex_find(const std::string& folder, const std::string& folded, std::string* entry) {
  Index* index = current_stamped(folder);
  if (!index) return -1;
  auto it = index->names.find(folded);
  if (it == index->names.end() || it->second.empty()) return 0;
  *entry = it->second.front().name;
  return 1;
}

void dirindex_begin_operation() {
  g_operation++;
  g_in_operation = true;
}

void dirindex_end_operation() { g_in_operation = false; }

void dirindex_added(const std::string& folder, const std::string& name, bool is_dir) {
  own_change(folder, [&](Index* index, bool watched) {
    insert(index, name, is_dir ? DT_DIR : DT_REG);
    if (watched) index->own.emplace_back(IN_CREATE, name);
  });
}

void dirindex_removed(const std::string& folder, const std::string& name, bool is_dir) {
  own_change(folder, [&](Index* index, bool watched) {
    erase(index, name);
    if (watched) index->own.emplace_back(IN_DELETE, name);
  });
  (void)is_dir;
}

void dirindex_path_added(const std::string& host_path, bool is_dir) {
  if (g_recording) g_changes.push_back({DIRCHANGE_MADE, host_path, "", is_dir});
  std::string folder, name;
  split(host_path, &folder, &name);
  if (!folder.empty()) dirindex_added(folder, name, is_dir);
}

void dirindex_path_removed(const std::string& host_path, bool is_dir) {
  if (g_recording) g_changes.push_back({DIRCHANGE_GONE, host_path, "", is_dir});
  std::string folder, name;
  split(host_path, &folder, &name);
  if (!folder.empty()) dirindex_removed(folder, name, is_dir);
  // A removed folder's own index goes with it.
  if (is_dir) drop_folder(host_path);
}

void dirindex_path_renamed(const std::string& from, const std::string& to, bool is_dir) {
  if (g_recording) g_changes.push_back({DIRCHANGE_MOVED, from, to, is_dir});
  std::string from_folder, from_name, to_folder, to_name;
  split(from, &from_folder, &from_name);
  split(to, &to_folder, &to_name);
  if (from_folder.empty() || to_folder.empty()) return;
  // A renamed folder's index, and those below it, are under their old paths.
  if (is_dir) {
    for (auto it = g_indexes.begin(); it != g_indexes.end();) {
      auto next = std::next(it);
      if (it->first == from || it->first.compare(0, from.size() + 1, from + "/") == 0)
        drop(it, false);
      it = next;
    }
  }
  const unsigned char type = is_dir ? DT_DIR : DT_REG;
  if (from_folder != to_folder) {
    own_change(from_folder, [&](Index* index, bool watched) {
      erase(index, from_name);
      if (watched) index->own.emplace_back(IN_MOVED_FROM, from_name);
    });
    own_change(to_folder, [&](Index* index, bool watched) {
      insert(index, to_name, type);
      if (watched) index->own.emplace_back(IN_MOVED_TO, to_name);
    });
    return;
  }
  own_change(to_folder, [&](Index* index, bool watched) {
    erase(index, from_name);
    insert(index, to_name, type);
    if (watched) {
      index->own.emplace_back(IN_MOVED_FROM, from_name);
      index->own.emplace_back(IN_MOVED_TO, to_name);
    }
  });
}

void dirindex_record_changes(bool on) {
  g_recording = on;
  g_changes.clear();
}

void dirindex_take_changes(std::vector<DirChange>* out) {
  out->swap(g_changes);
  g_changes.clear();
}

void dirindex_apply_changes(const std::vector<DirChange>& changes) {
  for (const DirChange& c : changes) {
    if (c.kind == DIRCHANGE_MADE) dirindex_path_added(c.path, c.is_dir);
    else if (c.kind == DIRCHANGE_GONE) dirindex_path_removed(c.path, c.is_dir);
    else if (c.kind == DIRCHANGE_MOVED) dirindex_path_renamed(c.path, c.to, c.is_dir);
  }
}

std::string dirindex_share() {
  dirindex_sync();
  std::vector<std::pair<std::string, DirShareFolder*>> folders;
  for (auto& [folder, index] : g_indexes) {
    if (index.wd < 0 || index.shared || index.names.size() < kShareFrom) continue;
    // Brought up to date by the names changed since; made anew when it
    // cannot be.
    bool fresh = index.table != nullptr;
    static const std::vector<Entry> kNone;
    for (const std::string& key : index.table_stale) {
      if (!fresh) break;
      auto it = index.names.find(key);
      fresh = dirshare_folder_update(index.table, key, it == index.names.end() ? kNone : it->second);
    }
    index.table_stale.clear();
    if (!fresh) {
      dirshare_folder_free(index.table);
      std::vector<DirShareKey> keys;
      keys.reserve(index.names.size());
      for (const auto& [key, entries] : index.names) keys.push_back({&key, &entries});
      index.table = dirshare_folder_new(keys);
    }
    if (index.table) folders.emplace_back(folder, index.table);
  }
  if (folders.empty()) return "";
  return dirshare_publish(folders);
}

void dirindex_set_watching(bool on) {
  for (auto it = g_indexes.begin(); it != g_indexes.end();) {
    auto next = std::next(it);
    drop(it, false);
    it = next;
  }
  g_watching = on;
}

void dirindex_reset_state() {
  for (auto& [folder, index] : g_indexes) dirshare_folder_free(index.table);
  g_watching = true;
  g_recording = false;
  g_changes.clear();
  dirshare_reset_state();
  g_last_folder = nullptr;
  g_last_index = nullptr;
  g_indexes.clear();
  g_watched.clear();
  if (g_inotify >= 0) {
    watchready_forget(g_inotify);
    close(g_inotify);
  }
  g_inotify = -1;
  g_no_watches = false;
  g_clock = 0;
  g_operation = 1;
  g_synced = 0;
  g_in_operation = false;
  g_synced_keys = 0;
}

RESET_REGISTER(dirindex_reset_state, RESET_STAGE_MACHINE);
