// The disk listing handed from a parent to its child: its text form, the
// child's checks of it, and the memory file it comes in.
#include "platform/machine/diskhand.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/base/resets.h"
#include "platform/machine/state_text.h"

// Names the environment variable that holds the memory file's path, in the form "/proc/self/fd/N".
const char kDiskHandVariable[] = "VELKO_DISKSCAN";

namespace {

// diskhand_parse compares the whole first line with this, so a text with any other head is refused
// as malformed.
const char kHead[] = "VDSK 1";
// The limits are 1048576 disks for a drive and 268435456 bytes of text; they bound the memory that
// a damaged hand-over can take.
const unsigned long long kMaxDisks = 1u << 20;
const size_t kMaxText = size_t(256) << 20;

bool g_read = false;     // the child: the memory file was looked at
std::string g_text;      // ... and what it held ("" none)

// The leading '=' makes an empty string the word "=", so that it still counts as a field when the
// line is split at spaces.
std::string text_field(const std::string& s) { return "=" + state_escape(s); }

// A NUL is refused because C calls would stop at it and use a shorter name than the one checked
// here.
bool get_text(const std::string& field, std::string* out) {
  return !field.empty() && field[0] == '=' && state_unescape(field.substr(1), out) &&
         out->find('\0') == std::string::npos;
}

bool get_number(const std::string& field, long long* out) {
  const bool negative = !field.empty() && field[0] == '-';
  const std::string digits = negative ? field.substr(1) : field;
  // 18 digits stay below 10^18 and so fit a signed 64-bit number with either sign.
  if (!state_all_digits(digits) || digits.size() > 18) return false;
  *out = std::strtoll(digits.c_str(), nullptr, 10) * (negative ? -1 : 1);
  return true;
}

bool get_count(const std::string& field, unsigned long long* out) {
  long long v = 0;
  if (field.empty() || field[0] == '-' || !get_number(field, &v)) return false;
  *out = static_cast<unsigned long long>(v);
  return true;
}

// Every single space separates, so a doubled one gives an empty word. The callers' exact word
// counts then refuse the line. An empty line gives one empty word.
std::vector<std::string> words_of(const std::string& line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i <= line.size()) {
    size_t j = line.find(' ', i);
    if (j == std::string::npos) j = line.size();
    words.push_back(line.substr(i, j - i));
    i = j + 1;
  }
  return words;
}

// One entry of a host folder: not empty, no '/', not "." or "..".
bool one_entry(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// A disk's host name below the drive's folder: one entry, or one entry of a
// folder of disks ("box/fd07").
bool host_name_below(const std::string& name) {
  // Only the first '/' splits. A second one ends up in the rest, where one_entry refuses it:
  // "box/fd07" passes, "a/b/c" and "../x" do not.
  const size_t slash = name.find('/');
  if (slash == std::string::npos) return one_entry(name);
  return one_entry(name.substr(0, slash)) && one_entry(name.substr(slash + 1));
}

// One disk line, checked: false when it is malformed or leads outside.
bool parse_disk(const std::vector<std::string>& w, const std::string& path, bool archive_drive,
                std::string* name, uint32_t* part, DiskSource* source) {
  // The seven words are "disk", name, part, archive, member, folder flag and no_disk, in the order
  // diskhand_block writes them.
  if (w.size() != 7 || w[0] != "disk") return false;
  unsigned long long p = 0, folder = 0;
  if (!get_text(w[1], name) || name->empty() || !get_count(w[2], &p) || p > 0xFFFFFFFFull ||
      !get_text(w[3], &source->archive) || !get_text(w[4], &source->member) || !get_count(w[5], &folder) ||
      folder > 1 || !get_text(w[6], &source->no_disk))
    return false;
  *part = uint32_t(p);
  source->folder = folder == 1;
  if (source->archive.empty()) {
    // A host entry of the folder: the drive's path and this name make its
    // host path (machine_disk_path).
    if (archive_drive || !source->member.empty() || source->folder || !source->no_disk.empty()) return false;
    std::string entry = *name;
    // A part above 0 must also show in the name: with part 2, "x.img#2" passes and "x.img" is then
    // checked as the host entry. A bare "#2" is too short.
    if (*part > 0) {
      const std::string suffix = "#" + std::to_string(*part);
      if (entry.size() <= suffix.size() || entry.compare(entry.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
      entry.erase(entry.size() - suffix.size());
    }
    return host_name_below(entry);
  }
  // A disk of an archive: the drive's own, or an archive in its folder.
  if (*part != 0) return false;
  // An archive must be the drive's path itself or stand directly in its folder. For "/d",
  // "/d/a.zip" passes, while "/dx/a.zip" and "/d/s/a.zip" fail.
  if (archive_drive ? source->archive != path
                    : source->archive.size() <= path.size() + 1 ||
                          source->archive.compare(0, path.size() + 1, path + "/") != 0 ||
                          !one_entry(source->archive.substr(path.size() + 1)))
    return false;
  // An entry with a no_disk text must have neither a member nor the folder flag; one without it
  // must name its member.
  return source->no_disk.empty() ? !source->member.empty() : source->member.empty() && !source->folder;
}

bool read_all(int fd, std::string* out) {
  out->clear();
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n == 0) return true;
    if (n < 0) return false;
    out->append(buf, size_t(n));
    // Checked after each block, so the text grows past the limit by no more than one block before
    // the read is given up.
    if (out->size() > kMaxText) return false;
  }
}

// The child: the text of the memory file VELKO_DISKSCAN names, once.
const std::string& handed_text() {
  if (g_read) return g_text;
  // Set before the checks, so that a failed attempt is not repeated for the next drive.
  g_read = true;
  const char* name = std::getenv(kDiskHandVariable);
  const char prefix[] = "/proc/self/fd/";
  // Only the prefix followed by digits is taken, so the variable cannot point at a path elsewhere.
  // The - 1 leaves out the prefix's closing NUL.
  if (!name || std::strncmp(name, prefix, sizeof prefix - 1) != 0 ||
      !state_all_digits(name + sizeof prefix - 1))
    return g_text;
  // O_NONBLOCK keeps the open from waiting on a pipe, which the S_ISREG test then turns away. The
  // descriptor is a new one, so closing it leaves the inherited one open.
  const int fd = open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return g_text;
  // A memory file (a regular file) only, read from its start whatever the
  // inherited descriptor's offset: never a terminal or a pipe to wait on.
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || lseek(fd, 0, SEEK_SET) != 0 || !read_all(fd, &g_text))
    g_text.clear();
  close(fd);
  return g_text;
}

}  // namespace

bool diskhand_stamp(const std::string& path, DiskHandStamp* stamp) {
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0) return false;
  stamp->dev = st.st_dev;
  stamp->ino = st.st_ino;
  stamp->mode = st.st_mode;
  // The size of a directory depends on the file system, so it is left out and the times have to
  // show a change.
  stamp->size = S_ISDIR(st.st_mode) ? 0 : static_cast<unsigned long long>(st.st_size);
  stamp->mtime = st.st_mtim.tv_sec;
  stamp->mtime_ns = st.st_mtim.tv_nsec;
  stamp->ctime = st.st_ctim.tv_sec;
  stamp->ctime_ns = st.st_ctim.tv_nsec;
  return true;
}

std::string diskhand_head() { return std::string(kHead) + "\n"; }

// Writes one "drive" line of 13 words and then one line for each disk. diskhand_parse reads the
// words by position, so both must change together.
std::string diskhand_block(const std::string& path, bool archive, const DiskHandStamp& stamp,
                           const DriveConfig& d) {
  std::string out = "drive " + text_field(path) + (archive ? " archive " : " folder ");
  for (unsigned long long v : {stamp.dev, stamp.ino, stamp.mode, stamp.size}) out += std::to_string(v) + " ";
  for (long long v : {stamp.mtime, stamp.mtime_ns, stamp.ctime, stamp.ctime_ns}) out += std::to_string(v) + " ";
  out += std::to_string(d.other_files) + " " + std::to_string(d.disks.size()) + "\n";
  for (size_t k = 0; k < d.disks.size(); k++) {
    // `sources` and `disk_part` may be shorter than `disks`; a missing entry is written as an
    // empty source and part 0.
    const DiskSource s = k < d.sources.size() ? d.sources[k] : DiskSource();
    out += "disk " + text_field(d.disks[k]) + " " + std::to_string(k < d.disk_part.size() ? d.disk_part[k] : 0) +
           " " + text_field(s.archive) + " " + text_field(s.member) + (s.folder ? " 1 " : " 0 ") +
           text_field(s.no_disk) + "\n";
  }
  return out;
}

// Searches the blocks for the one of `path`. `d` is written only when that block is well formed
// and its stamp still matches; every other result leaves it alone.
int diskhand_parse(const std::string& text, const std::string& path, DriveConfig* d) {
  size_t at = text.find('\n');
  if (at == std::string::npos || text.compare(0, at, kHead) != 0) return DISKHAND_MALFORMED;
  at++;
  auto next_line = [&](std::string* line) {
    if (at >= text.size()) return false;
    size_t end = text.find('\n', at);
    if (end == std::string::npos) return false;   // every line ends in '\n'
    *line = text.substr(at, end - at);
    at = end + 1;
    return true;
  };
  std::string line;
  while (next_line(&line)) {
    const std::vector<std::string> w = words_of(line);
    std::string drive_path;
    if (w.empty() || w[0] != "drive") return DISKHAND_MALFORMED;
    if (w.size() != 13 || !get_text(w[1], &drive_path) || (w[2] != "folder" && w[2] != "archive"))
      return DISKHAND_MALFORMED;
    DiskHandStamp stamp;
    long long times[4];
    unsigned long long others = 0, count = 0;
    // `others` stays below 2^30 so that it fits the int it is stored in later.
    bool ok = get_count(w[3], &stamp.dev) && get_count(w[4], &stamp.ino) && get_count(w[5], &stamp.mode) &&
              get_count(w[6], &stamp.size) && get_count(w[11], &others) && others < (1u << 30) &&
              get_count(w[12], &count) && count <= kMaxDisks;
    for (int i = 0; ok && i < 4; i++) ok = get_number(w[7 + i], &times[i]);
    if (!ok) return DISKHAND_MALFORMED;
    stamp.mtime = times[0];
    stamp.mtime_ns = times[1];
    stamp.ctime = times[2];
    stamp.ctime_ns = times[3];
    const bool mine = drive_path == path;
    DriveConfig got;
    for (unsigned long long k = 0; k < count; k++) {
      std::string name;
      uint32_t part = 0;
      DiskSource source;
      if (!next_line(&line)) return DISKHAND_MALFORMED;
      // The disk lines of other drives are read but not checked, just to reach the next "drive"
      // line.
      if (!mine) continue;
      if (!parse_disk(words_of(line), path, w[2] == "archive", &name, &part, &source)) return DISKHAND_MALFORMED;
      got.disks.push_back(std::move(name));
      got.disk_part.push_back(part);
      got.sources.push_back(std::move(source));
    }
    if (!mine) continue;
    // The stamp is taken again now: if the folder or archive has changed since the parent looked,
    // its list is stale.
    DiskHandStamp now;
    if (!diskhand_stamp(path, &now) || !(now == stamp) || S_ISDIR(now.mode) != (w[2] == "folder"))
      return DISKHAND_STALE;
    d->disks = std::move(got.disks);
    d->disk_part = std::move(got.disk_part);
    d->sources = std::move(got.sources);
    d->other_files = int(others);
    return DISKHAND_OK;
  }
  return DISKHAND_NONE;
}

// Malformed, stale and absent listings all give false here, with `d` unchanged.
bool diskhand_take(const std::string& path, DriveConfig* d) {
  const std::string& text = handed_text();
  return !text.empty() && diskhand_parse(text, path, d) == DISKHAND_OK;
}

// The next diskhand_take looks at the environment variable and its file again.
void diskhand_reset_state() {
  g_read = false;
  g_text.clear();
}

RESET_REGISTER(diskhand_reset_state, RESET_STAGE_BASE);
