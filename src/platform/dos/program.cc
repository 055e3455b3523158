// Finding the program a DOS command names, as COMMAND.COM and EXEC do it,
// and telling which of the machine's ways of running it applies.
#include "platform/dos/program.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/base/names.h"
#include "platform/base/sjis.h"
#include "platform/dos/dos.h"
#include "platform/dos/hostpath.h"
#include "platform/machine/machine.h"

namespace {

// Index just past the last path separator ('\' or '/', never the trail byte
// of a double-byte character), or after "X:", or 0.
size_t final_component_start(const std::string& path) {
  size_t start = 0;
  size_t i = 0;
  if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':')
    start = i = 2;
  while (i < path.size()) {
    unsigned char c = static_cast<unsigned char>(path[i]);
    if (sjis_lead(c) && i + 1 < path.size()) {
      i += 2;
      continue;
    }
    ++i;
    if (c == '\\' || c == '/') start = i;
  }
  return start;
}

// True when the text ends with a path separator (not a trail byte 5Ch).
bool ends_with_separator(const std::string& path) {
  return !path.empty() && final_component_start(path) == path.size() &&
         (path.back() == '\\' || path.back() == '/');
}

// The PATH variable's entries in order, each ready to take a file name.
std::vector<std::string> path_entries() {
  std::vector<std::string> dirs;
  const char* path = dos_getenv("PATH");
  if (!path) return dirs;
  std::string all = path;
  size_t at = 0;
  while (at <= all.size()) {
    size_t end = all.find(';', at);
    if (end == std::string::npos) end = all.size();
    std::string dir = all.substr(at, end - at);
    at = end + 1;
    while (!dir.empty() && dir.front() == ' ') dir.erase(0, 1);
    while (!dir.empty() && dir.back() == ' ') dir.pop_back();
    if (dir.empty()) continue;
    // "C:" alone is the current directory of C:, as COMMAND.COM takes it.
    bool bare_drive = dir.size() == 2 && dir[1] == ':';
    if (!bare_drive && !ends_with_separator(dir)) dir += '\\';
    dirs.push_back(dir);
  }
  return dirs;
}

// The start of a host file that exists: "\x7fELF" or "#!" with a run bit.
// A symlink is read only when its target stays inside the drive folder.
bool is_host_executable(const HostPath& hp) {
  std::string path = hp.host_path;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return false;
  if (S_ISLNK(st.st_mode)) {
    char* real = realpath(path.c_str(), nullptr);
    char* root = realpath(hp.drive_root.c_str(), nullptr);
    bool inside = false;
    if (real && root) {
      std::string r = real, d = root;
      inside = d == "/" || (r.size() > d.size() && r.compare(0, d.size(), d) == 0 &&
                            r[d.size()] == '/');
      path = r;
    }
    std::free(real);
    std::free(root);
    if (!inside || stat(path.c_str(), &st) != 0) return false;
  }
  if (!S_ISREG(st.st_mode) || !(st.st_mode & 0111)) return false;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
  if (fd < 0) return false;
  char head[4] = {0, 0, 0, 0};
  ssize_t n = read(fd, head, sizeof head);
  close(fd);
  if (n >= 4 && std::memcmp(head, "\x7f" "ELF", 4) == 0) return true;
  return n >= 2 && head[0] == '#' && head[1] == '!';
}

// A host program is run only from a fixed drive, the user's own folders. A
// file on a floppy disk comes from the backup set, and what a set holds is
// never run on the host: there only the machine's own LHA and LFD (by their
// names) and the error of a program that cannot run apply.
bool on_fixed_drive(const HostPath& hp) {
  return hp.drive >= 'A' && hp.drive <= 'Z' && machine.drives[hp.drive - 'A'].kind == DRIVE_DIR;
}

ProgramKind kind_of(const HostPath& hp) {
  if (!hp.host_path.empty() && on_fixed_drive(hp) && is_host_executable(hp)) return PROGRAM_HOST;
  std::string file = hp.dos_path.substr(final_component_start(hp.dos_path));
  std::string base = dos_fold_case(file.substr(0, file.find('.')));
  if (base == "LHA") return PROGRAM_LHA;
  if (base == "LFD") return PROGRAM_LFD;
  if (base == "COMMAND") return PROGRAM_COMMAND;
  return PROGRAM_FOREIGN;
}

bool found(const HostPath& hp) { return hp.exists && !hp.is_dir && !hp.is_root; }

}  // namespace

int resolve_program(const char* name, ResolvedProgram* out) {
  if (!name || !*name) return DOSERR_FILE_NOT_FOUND;
  std::string given = name;
  size_t file_at = final_component_start(given);
  std::string file = given.substr(file_at);
  if (file.empty() || file == "." || file == "..") return DOSERR_FILE_NOT_FOUND;
  bool qualified = file_at > 0;
  std::vector<std::string> names;
  if (file.find('.') != std::string::npos) {
    names.push_back(given);
  } else {
    for (const char* ext : {".COM", ".EXE", ".BAT"}) names.push_back(given + ext);
  }

  HostPath hp;
  if (qualified) {
    // Looked for there only; the directory's errors are the answer.
    int last = DOSERR_FILE_NOT_FOUND;
    for (const std::string& n : names) {
      int rc = dos_resolve(n.c_str(), false, &hp);
      if (rc == 0 && found(hp)) {
        out->dos_path = hp.dos_path;
        out->host_path = hp.host_path;
        out->kind = kind_of(hp);
        return 0;
      }
      if (rc == DOSERR_FAIL_ON_INT24) return rc;
      if (rc != 0 && rc != DOSERR_FILE_NOT_FOUND) last = rc;
    }
    return last;
  }
  // A bare name: the current directory, then each PATH entry. A directory that
  // cannot be searched (missing, unknown drive, empty slot) is passed over.
  std::vector<std::string> dirs = {""};
  for (const std::string& d : path_entries()) dirs.push_back(d);
  for (size_t i = 0; i < dirs.size(); ++i) {
    for (const std::string& n : names) {
      std::string candidate = dirs[i] + n;
      int rc = i == 0 ? dos_resolve(candidate.c_str(), false, &hp)
                      : host_path_resolve(candidate.c_str(), &hp);
      if (rc == 0 && found(hp)) {
        out->dos_path = hp.dos_path;
        out->host_path = hp.host_path;
        out->kind = kind_of(hp);
        return 0;
      }
      hp = HostPath();
    }
  }
  return DOSERR_FILE_NOT_FOUND;
}
