/*
 * Recovers what it can of a damaged DOS file and stores it in a host folder, one subfolder per
 * drive letter. salvage_read_file fills a SalvageData with the bytes and the unreadable ranges,
 * and salvage_write puts such data below the folder held in g_folder, which must be set first. The
 * lha functions carry files between two processes through a temporary folder: the parent calls
 * begin, the child puts files there under names it reports, and the parent then collects them into
 * g_lha_files and takes them by name. The reset clears this shared state between runs.
 */
#include "platform/dos/salvage.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "platform/base/doserror.h"
#include "platform/base/fdwrite.h"
#include "platform/base/hostlang.h"
#include "platform/base/resets.h"
#include "platform/dos/dos.h"
#include "platform/dos/hostpath.h"
#include "platform/dos/imagedrive.h"

const char kLhaSalvageVariable[] = "VELKO_LHA_SALVAGE";

namespace {

const uint32_t kFolderUnit = 1024;     // a 2HD sector: the unit of a folder disk's reads
const uint32_t kChunk = 65536;         // read at once while nothing fails
const char kNoPlace[] = htext_noop("the path has no place in the salvage folder");

std::string g_folder;                            // absolute; "" off
// Non-empty only from a successful salvage_lha_begin to the next collect, which uses it to tell
// whether there is a folder to empty and remove.
std::string g_lha_folder;                        // velko-lha's folder while its run lasts
std::map<std::string, std::string> g_lha_files;  // what it left there

std::string absolute(const std::string& path) {
  // An empty path must stay empty, because "" means salvage is off; joining it to the working
  // folder would turn salvage on.
  if (path.empty() || path[0] == '/') return path;
  char* cwd = getcwd(nullptr, 0);
  std::string s = cwd ? cwd : ".";
  std::free(cwd);
  return s + "/" + path;
}

// A file opened for the salvage's reads, in units of its disk's sector.
struct Source {
  int handle = -1;
  uint64_t size = 0;
  uint32_t unit = kFolderUnit;
  // The destructor is the only place that closes the handle, so open_source can return early after
  // a successful dos_open without leaking it.
  ~Source() {
    if (handle >= 0) dos_close(handle);
  }
  // [offset, offset + count) read whole: true.
  bool read(uint64_t offset, char* out, uint32_t count) const {
    uint32_t got = 0;
    // A short read counts as a failure too, though part of the buffer may already have been
    // written.
    return dos_read_at_quietly(handle, offset, out, count, &got) == 0 && got == count;
  }
};

int open_source(const char* dos_path, Source* s) {
  HostPath hp;
  if (host_path_resolve(dos_path, &hp) != DOSERR_NONE || !hp.exists || hp.is_dir) return -1;
  uint32_t end = 0;
  if (dos_open(hp.dos_path.c_str(), DOS_OPEN_READ, &s->handle) != 0 ||
      dos_seek(s->handle, 0, DOS_SEEK_END, &end) != 0)
    return -1;
  s->size = end;
  // An image disk's own sector; a disk folder reads in 2HD sectors.
  const uint32_t sector = imagedrive_mounted(hp.drive) ? imagedrive_sector_size(hp.drive) : 0;
  if (sector > 0) s->unit = sector;
  return 0;
}

bool fail(std::string* error, const std::string& text) {
  *error = text;
  return false;
}

// The salvage file's host path below DIR/X for `rest` (the listed path
// without its drive), its directories made on the way through the
// containment routine.
bool place(const std::string& root, char drive, const std::string& rest, std::string* host,
           std::string* error) {
  std::vector<std::string> names;
  // Settling resolves "." and ".." before anything touches the host: "\..\..\B.TXT" becomes the
  // single name B.TXT, directly below the drive's folder.
  if (!host_path_settle(rest, &names)) return fail(error, htext(kNoPlace));
  std::string prefix;
  for (size_t i = 0; i < names.size(); i++) {
    prefix += "\\" + names[i];
    HostPath hp;
    // The growing prefix is resolved anew at each level, so a symlink already in the salvage
    // folder is checked before a directory is made or a file written beyond it.
    const int rc = host_path_resolve_below(root, drive, prefix, &hp);
    if (rc != DOSERR_NONE) return fail(error, htext(kNoPlace));
    if (i + 1 == names.size()) {
      if (hp.exists && hp.is_dir) return fail(error, htextf("%s is a folder", hp.host_path.c_str()));
      *host = hp.host_path;
      return true;
    }
    if (!hp.exists && mkdir(hp.host_path.c_str(), 0777) != 0)
      return fail(error, htextf("cannot make %1$s: %2$s", hp.host_path.c_str(), std::strerror(errno)));
    if (hp.exists && !hp.is_dir) return fail(error, htextf("%s is no folder", hp.host_path.c_str()));
  }
  // Reached only when settling leaves no names, as for "C:\..": there is no file name to write to.
  return fail(error, htext(kNoPlace));
}

}  // namespace

void salvage_set_folder(const std::string& folder) { g_folder = absolute(folder); }
const std::string& salvage_folder() { return g_folder; }
bool salvage_on() { return !g_folder.empty(); }

int salvage_make_folder(std::string* error) {
  // The access check also refuses a folder that exists but in which no entry can be created.
  if (host_make_folders(g_folder, 0777) && access(g_folder.c_str(), W_OK | X_OK) == 0) return 0;
  *error = "velko: " + htextf("cannot make the salvage folder %1$s: %2$s", g_folder.c_str(),
                             std::strerror(errno ? errno : ENOTDIR));
  return -1;
}

void salvage_add_range(std::vector<SalvageRange>* ranges, uint64_t first, uint64_t last) {
  // The + 1 joins ranges that touch without overlapping: 1024-2047 followed by 2048-3071 becomes
  // 1024-3071. Only the last range is looked at, so callers must add ranges in ascending order.
  if (!ranges->empty() && ranges->back().last + 1 >= first) {
    ranges->back().last = std::max(ranges->back().last, last);
    return;
  }
  SalvageRange r;
  r.first = first;
  r.last = last;
  ranges->push_back(r);
}

std::string salvage_ranges_text(const std::vector<SalvageRange>& ranges) {
  std::string out;
  for (const SalvageRange& r : ranges) {
    if (!out.empty()) out += ", ";
    out += std::to_string(r.first) + "-" + std::to_string(r.last);
  }
  return out;
}

std::string salvage_what(const SalvageData& data) {
  // Unreadable ranges take precedence over a wrong CRC, since they say where the damage is.
  if (!data.unreadable.empty())
    return htextf("bytes %s unreadable", salvage_ranges_text(data.unreadable).c_str());
  if (data.crc_wrong) return htext("CRC wrong, content unverified");
  return htext("every byte read");
}

int salvage_read_file(const char* dos_path, SalvageData* out) {
  *out = SalvageData();
  Source s;
  if (open_source(dos_path, &s) != 0) return SALVAGE_READ_NO_FILE;
  out->bytes.assign(s.size, '\0');
  // The largest whole number of units that fits in kChunk, but at least one unit. Chunks thus
  // start on unit boundaries, and so do the units tried after a failure. With 1024-byte units a
  // chunk is 64 units.
  const uint32_t chunk = std::max<uint32_t>(s.unit, kChunk / s.unit * s.unit);
  for (uint64_t at = 0; at < s.size; at += chunk) {
    const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(chunk, s.size - at));
    if (s.read(at, &out->bytes[at], count)) continue;
    // Narrowed down to the units of the failed read.
    for (uint64_t u = at; u < at + count; u += s.unit) {
      // The last unit may be short: in a 5000-byte file the unit at 4096 has 904 bytes, and if it
      // fails the range is 4096-4999.
      const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(s.unit, at + count - u));
      if (s.read(u, &out->bytes[u], n)) continue;
      // The buffer began as zeros, but the failed chunk or unit read may have left bytes here, so
      // they are cleared again.
      std::fill(out->bytes.begin() + static_cast<std::ptrdiff_t>(u),
                out->bytes.begin() + static_cast<std::ptrdiff_t>(u + n), '\0');
      salvage_add_range(&out->unreadable, u, u + n - 1);
    }
  }
  return out->unreadable.empty() ? SALVAGE_READ_WHOLE : SALVAGE_READ_DAMAGED;
}

int salvage_write(const std::string& listed_path, char drive, const SalvageData& data,
                  uint16_t dos_date, uint16_t dos_time, uint8_t attributes,
                  std::string* host_path, std::string* error) {
  error->clear();
  std::string rest = listed_path;
  // A drive letter in the listed path overrides the argument. It is cut off because the rest is
  // resolved below that drive's own folder.
  if (rest.size() >= 2 && rest[1] == ':') {
    drive = rest[0];
    rest.erase(0, 2);
  }
  if (drive >= 'a' && drive <= 'z') drive = char(drive - 'a' + 'A');
  if (drive < 'A' || drive > 'Z' || g_folder.empty()) {
    *error = htext(kNoPlace);
    return -1;
  }
  const std::string root = g_folder + "/" + drive;
  if (!host_make_folders(root, 0777)) {
    *error = htextf("cannot make %1$s: %2$s", root.c_str(), std::strerror(errno));
    return -1;
  }
  std::string host;
  if (!place(root, drive, rest, &host, error)) return -1;
  // An earlier salvage file of the name (read-only, perhaps) goes first.
  unlink(host.c_str());
  // With the old name unlinked, O_EXCL insists on a new file, so neither a leftover file nor a
  // link put at that name is written through.
  const int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    *error = htextf("cannot write %1$s: %2$s", host.c_str(), std::strerror(errno));
    return -1;
  }
  const bool ok = fd_write_all(fd, data.bytes);
  // Saved at once, because close may overwrite errno before the write's error is reported.
  const int err = errno;
  // close comes first in the condition so that it runs even after a failed write; a partial file
  // is then removed.
  if (close(fd) != 0 || !ok) {
    *error = htextf("cannot write %1$s: %2$s", host.c_str(), std::strerror(ok ? errno : err));
    unlink(host.c_str());
    return -1;
  }
  const int64_t when = dos_time_to_host(dos_date, dos_time);
  struct timeval times[2];
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(when);
  times[0].tv_usec = times[1].tv_usec = 0;
  // The times are set after the last write, which would otherwise replace them with the current
  // time.
  lutimes(host.c_str(), times);
  dos_host_set_attributes(host, attributes);
  *host_path = host;
  return 0;
}

std::string salvage_lha_begin() {
  // Collecting first removes a folder left by an earlier run; the clear after it drops those
  // files, so names from two runs cannot mix.
  salvage_lha_collect();
  g_lha_files.clear();
  if (!salvage_on()) return "";
  const char* tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/velko-lha-salvage-XXXXXX";
  // mkdtemp replaces the X's in place, so path then holds the real folder name.
  if (!mkdtemp(path.data())) return "";
  g_lha_folder = path;
  return path;
}

void salvage_lha_collect() {
  if (g_lha_folder.empty()) return;
  if (DIR* dir = opendir(g_lha_folder.c_str())) {
    while (dirent* e = readdir(dir)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      const std::string path = g_lha_folder + "/" + name;
      // O_NOFOLLOW makes a symlink fail to open, and O_NONBLOCK keeps a FIFO from blocking the
      // open. Only regular files are kept, but the unlink below is tried on other entries too.
      const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
      struct stat st;
      if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        std::string bytes;
        char buf[65536];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0) bytes.append(buf, static_cast<size_t>(n));
        // n is 0 only at the end of the file; after a read error it is negative and the partial
        // content is dropped.
        if (n == 0) g_lha_files[name] = bytes;
      }
      if (fd >= 0) close(fd);
      unlink(path.c_str());
    }
    closedir(dir);
  }
  rmdir(g_lha_folder.c_str());
  g_lha_folder.clear();
}

bool salvage_lha_take(const std::string& name, std::string* bytes) {
  auto it = g_lha_files.find(name);
  if (it == g_lha_files.end()) return false;
  *bytes = std::move(it->second);
  // Erasing the entry makes a second take of the same name return false.
  g_lha_files.erase(it);
  return true;
}

bool salvage_lha_asked() {
  const char* folder = std::getenv(kLhaSalvageVariable);
  return folder && *folder;
}

int salvage_lha_put(const std::string& bytes, std::string* name) {
  const char* folder = std::getenv(kLhaSalvageVariable);
  if (!folder || !*folder) return -1;
  // O_EXCL claims a name in one step: if m1 and m2 exist, the file becomes m3. Only an existing
  // name moves on to the next number; other errors end the attempt.
  for (int n = 1; n < 100000; n++) {
    const std::string file = "m" + std::to_string(n);
    const std::string path = std::string(folder) + "/" + file;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return -1;
    const bool ok = fd_write_all(fd, bytes);
    if (close(fd) != 0 || !ok) {
      unlink(path.c_str());
      return -1;
    }
    *name = file;
    return 0;
  }
  return -1;
}

void salvage_reset_state() {
  // Collect must come before the clear, as it adds files to the map while emptying the folder.
  salvage_lha_collect();
  g_lha_files.clear();
  g_folder.clear();
}
RESET_REGISTER(salvage_reset_state, RESET_STAGE_MACHINE);
