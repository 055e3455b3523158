// The one containment routine: DOS path -> host path below the drive folder.
//
// The DOS path is resolved lexically first (drive, current directory, `.`
// and `..`), so no `..` ever reaches the host. The resulting components are
// then looked up one by one below the drive folder's real path; a symlink is
// replaced by its real target, and only when that target lies inside the
// drive folder, so the host path handed out holds no symlink at all.
#include "platform/dos/hostpath.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/base/doserror.h"
#include "platform/base/names.h"
#include "platform/base/resets.h"
#include "platform/base/sjis.h"
#include "platform/dos/dirindex.h"
#include "platform/dos/drive.h"
#include "platform/dos/floppy.h"
#include "platform/machine/machine.h"

namespace {

const size_t DOS_PATH_MAX = 127;

char g_current_drive = 'C';
std::string g_current_dir[26];
// Drive folder (as configured) -> its real path.
std::unordered_map<std::string, std::string> g_roots;

bool is_sep(char c) { return c == '\\' || c == '/'; }

bool has_wildcard(const std::string& s) {
  for (size_t i = 0; i < s.size(); i++) {
    if (sjis_lead((unsigned char)s[i])) {
      i++;
      continue;
    }
    if (s[i] == '*' || s[i] == '?') return true;
  }
  return false;
}

bool inside(const std::string& path, const std::string& root) {
  if (root == "/") return true;
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
}

std::string real_path(const std::string& path) {
  char buf[PATH_MAX];
  if (!realpath(path.c_str(), buf)) return "";
  return buf;
}

// The real path of a drive folder, taken once ("" when it has none).
const std::string& drive_root(const std::string& folder) {
  auto it = g_roots.find(folder);
  if (it == g_roots.end() || it->second.empty())
    it = g_roots.insert_or_assign(folder, real_path(folder)).first;
  return it->second;
}

// Finds the host entry for one DOS component in the folder `dir`: the exact
// mapped name first, else the first entry in byte order whose DOS name
// equals the component case-insensitively. "" when there is none. *st is
// the entry's status; of a directory or file that the folder's watched
// index names, without `need_status`, only its type, with no host call.
std::string find_entry(const std::string& dir, const std::string& component,
                       const std::string& mapped, bool need_status, struct stat* st) {
  const std::string folded = dos_fold_case(component);
  std::string entry;
  unsigned char type = DT_UNKNOWN;
  const int known = dirindex_lookup(dir, mapped, folded, &entry, &type);
  if (known == 0) return "";
  if (known == 1) {
    if (!need_status && (type == DT_DIR || type == DT_REG)) {
      *st = {};
      st->st_mode = type == DT_DIR ? S_IFDIR : S_IFREG;
      return entry;
    }
    return lstat((dir + "/" + entry).c_str(), st) == 0 ? entry : "";
  }
  if (lstat((dir + "/" + mapped).c_str(), st) == 0) return mapped;
  if (dirindex_find(dir, folded, &entry) != 1) return "";
  if (lstat((dir + "/" + entry).c_str(), st) != 0) return "";
  return entry;
}

// The components of a path with "." and ".." resolved the DOS way (".." at
// the root stays there), moved out of `given`. False for an empty component
// or a wildcard before the last one.
bool settle_parts(std::vector<std::string>& given, std::vector<std::string>* parts,
                  bool* final_wildcard) {
  for (size_t i = 0; i < given.size(); i++) {
    std::string& p = given[i];
    if (p.empty()) return false;
    if (has_wildcard(p)) {
      if (i + 1 < given.size()) return false;
      *final_wildcard = true;
    }
    if (p == ".") continue;
    if (p == "..") {
      if (!parts->empty()) parts->pop_back();
      continue;
    }
    parts->push_back(std::move(p));
  }
  return true;
}

// The host walk below a folder's real path `root`: each component looked
// up as host_path_resolve says, out->dos_path given the drive's letter.
int walk_below(const std::string& root, char drive, const std::vector<std::string>& parts,
               bool final_wildcard, bool status, HostPath* out) {
  out->drive_root = root;
  dirindex_sync();

  std::string host = root;
  host.reserve(root.size() + 128);
  // The DOS path as the drive holds the names, built as they are found.
  std::string dos_path(1, drive);
  dos_path += ":\\";
  dos_path.reserve(3 + 13 * parts.size());
  bool first = true;
  const auto found = [&](const std::string& name) {
    if (!first) dos_path += '\\';
    dos_path += name;
    first = false;
  };
  for (size_t i = 0; i < parts.size(); i++) {
    const bool last = i + 1 == parts.size();
    const std::string mapped = dos_name_to_host(parts[i]);
    // Never true by the name mapping; kept as the last guard of the drive.
    if (mapped == "." || mapped == ".." || mapped.find('/') != std::string::npos)
      return DOSERR_PATH_NOT_FOUND;
    if (last && final_wildcard) {
      found(parts[i]);
      host += '/';
      host += mapped;
      break;
    }
    struct stat st;
    const std::string entry = find_entry(host, parts[i], mapped, last && status, &st);
    if (entry.empty()) {
      if (!last) return DOSERR_PATH_NOT_FOUND;
      found(parts[i]);
      host += '/';
      host += mapped;
      break;
    }
    // The exact host name is the component's own (the mapping goes both ways).
    std::string dos;
    found(entry == mapped || !host_name_to_dos(entry, &dos) ? parts[i] : dos);
    host += '/';
    host += entry;
    if (S_ISLNK(st.st_mode)) {
      // Followed only to a target inside the drive folder; dangling or
      // leading out of the drive, the path does not exist for DOS.
      host = real_path(host);
      if (host.empty() || !inside(host, root) || stat(host.c_str(), &st) != 0)
        return DOSERR_PATH_NOT_FOUND;
    }
    if (!last) {
      if (!S_ISDIR(st.st_mode)) return DOSERR_PATH_NOT_FOUND;
      continue;
    }
    // A pipe, socket or device file would hang or reach outside the drive
    // when opened: DOS may not touch it.
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) return DOSERR_ACCESS_DENIED;
    out->exists = true;
    out->is_dir = S_ISDIR(st.st_mode);
    out->st = st;
  }
  if (parts.empty()) {
    out->exists = out->is_dir = out->is_root = true;
  }
  out->host_path = std::move(host);
  out->dos_path = std::move(dos_path);
  return final_wildcard ? DOSERR_FILE_NOT_FOUND : DOSERR_NONE;
}

}  // namespace

int host_path_resolve(const char* dos_path, HostPath* out, bool status) {
  *out = HostPath();
  if (!dos_path) return DOSERR_PATH_NOT_FOUND;
  const size_t size = std::strlen(dos_path);
  if (size == 0 || size > DOS_PATH_MAX) return DOSERR_PATH_NOT_FOUND;

  // The drive.
  char drive = host_path_current_drive();
  const char* rest = dos_path;
  const unsigned char c0 = (unsigned char)dos_path[0];
  if (size >= 2 && dos_path[1] == ':' && ((c0 >= 'A' && c0 <= 'Z') || (c0 >= 'a' && c0 <= 'z'))) {
    drive = char(c0 & ~0x20);
    rest = dos_path + 2;
  } else if (size >= 2 && dos_path[1] == ':') {
    return DOSERR_INVALID_DRIVE;
  }
  const DriveConfig& cfg = machine.drives[drive - 'A'];
  if (cfg.kind != DRIVE_DIR && cfg.kind != DRIVE_FLOPPY && cfg.kind != DRIVE_SYSTEM)
    return DOSERR_INVALID_DRIVE;
  out->drive = drive;

  // The components, resolved lexically against the drive's current directory.
  std::vector<std::string> given;
  if (!*rest || !is_sep(rest[0])) {
    for (std::string& p : sjis_split_path(host_path_current_dir(drive)))
      if (!p.empty()) given.push_back(p);
  }
  if (*rest) {
    std::vector<std::string> tail = sjis_split_path(is_sep(rest[0]) ? rest + 1 : rest);
    // "C:\DOC\" names DOC: one trailing separator is dropped.
    if (tail.size() > 1 && tail.back().empty() && !tail[tail.size() - 2].empty()) tail.pop_back();
    if (tail.size() == 1 && tail[0].empty()) tail.clear();
    if (given.empty())
      given = std::move(tail);
    else
      given.insert(given.end(), std::make_move_iterator(tail.begin()), std::make_move_iterator(tail.end()));
  }
  std::vector<std::string> parts;
  parts.reserve(given.size());
  bool final_wildcard = false;
  if (!settle_parts(given, &parts, &final_wildcard)) return DOSERR_PATH_NOT_FOUND;
  // The length of the DOS path the walk gives: "C:\" and the components with
  // their separators.
  size_t joined = 3 + (parts.empty() ? 0 : parts.size() - 1);
  for (const std::string& p : parts) joined += p.size();
  if (joined > DOS_PATH_MAX) return DOSERR_PATH_NOT_FOUND;

  // The drive's own look up: a host folder, the disk image in the slot (the
  // disk's own directories, not the host's), Z:.
  return drive_ops_of(drive)->look_up(drive, parts, final_wildcard, status, out);
}

int host_path_walk(char drive, const std::vector<std::string>& parts, bool final_wildcard,
                   bool status, HostPath* out) {
  const DriveConfig& cfg = machine.drives[drive - 'A'];
  // The drive folder.
  const std::string inserted = cfg.kind == DRIVE_DIR ? std::string() : floppy_inserted_dir(drive);
  const std::string& folder = cfg.kind == DRIVE_DIR ? cfg.dir : inserted;
  if (cfg.kind == DRIVE_FLOPPY && folder.empty()) return DOSERR_NOT_READY;
  const std::string& root = drive_root(folder);
  if (root.empty()) return cfg.kind == DRIVE_FLOPPY ? DOSERR_NOT_READY : DOSERR_PATH_NOT_FOUND;
  return walk_below(root, drive, parts, final_wildcard, status, out);
}

int host_path_resolve_dir(const char* dos_path, HostPath* out) {
  // Only whether it is a directory: a watched index says so by itself.
  const int rc = host_path_resolve(dos_path, out, false);
  if (rc == DOSERR_INVALID_DRIVE || rc == DOSERR_NOT_READY || rc == DOSERR_CRC) return rc;
  if (rc != DOSERR_NONE || !out->exists || !out->is_dir) return DOSERR_PATH_NOT_FOUND;
  return DOSERR_NONE;
}

bool host_path_settle(const std::string& path, std::vector<std::string>* parts) {
  parts->clear();
  if (path.size() > DOS_PATH_MAX) return false;
  std::string rest = path;
  while (!rest.empty() && is_sep(rest[0])) rest.erase(0, 1);
  std::vector<std::string> given;
  if (!rest.empty()) given = sjis_split_path(rest);
  bool final_wildcard = false;
  return settle_parts(given, parts, &final_wildcard) && !final_wildcard;
}

int host_path_resolve_below(const std::string& folder, char drive, const std::string& path,
                            HostPath* out) {
  *out = HostPath();
  std::vector<std::string> parts;
  if (!host_path_settle(path, &parts) || parts.empty()) return DOSERR_PATH_NOT_FOUND;
  const std::string root = real_path(folder);
  if (root.empty()) return DOSERR_PATH_NOT_FOUND;
  out->drive = drive;
  return walk_below(root, drive, parts, false, true, out);
}

const std::string& host_path_current_dir(char drive) {
  static const std::string root = "\\";
  if (drive >= 'a' && drive <= 'z') drive = char(drive - 32);
  if (drive < 'A' || drive > 'Z') return root;
  std::string& d = g_current_dir[drive - 'A'];
  if (d.empty()) d = root;
  return d;
}

void host_path_set_current_dir(char drive, const std::string& dir) {
  if (drive >= 'a' && drive <= 'z') drive = char(drive - 32);
  if (drive < 'A' || drive > 'Z') return;
  g_current_dir[drive - 'A'] = dir.empty() ? "\\" : dir;
}

char host_path_current_drive() { return g_current_drive; }

void host_path_set_current_drive(char drive) {
  if (drive >= 'a' && drive <= 'z') drive = char(drive - 32);
  if (drive >= 'A' && drive <= 'Z') g_current_drive = drive;
}

void host_path_start() {
  g_roots.clear();
  for (const DriveConfig& d : machine.drives)
    if (d.kind == DRIVE_DIR) drive_root(d.dir);
}

void hostpath_reset_state() {
  g_roots.clear();
  g_current_drive = 'C';
  for (std::string& d : g_current_dir) d = "\\";
}

RESET_REGISTER(hostpath_reset_state, RESET_STAGE_MACHINE);
