#include "platform/dos/imageshare.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/base/resets.h"
#include "platform/machine/state_text.h"

const char kImageShareVariable[] = "VELKO_DISKIMAGE";

namespace {

// A handed image as the child reads it from its word.
struct Handed {
  int fd = -1;
  uint32_t disk_in_file = 0;
  ImageFileId file;
  std::string path;
};

// The parent: a memory file made of a file's bytes, kept while they are
// handed.
struct Sealed {
  std::shared_ptr<const ImageFileBytes> bytes;
  int fd = -1;
};
std::vector<Sealed> g_sealed;                                   // the parent: the memory files of the last hand-over
std::vector<int> g_published;                                   //   those handed to the running child

void set_inherited(int fd, bool on) {
  const int flags = fcntl(fd, F_GETFD);
  if (flags >= 0) fcntl(fd, F_SETFD, on ? flags & ~FD_CLOEXEC : flags | FD_CLOEXEC);
}

bool number(const std::string& s, unsigned long long* out) {
  if (!state_all_digits(s) || s.size() > 18) return false;
  *out = std::strtoull(s.c_str(), nullptr, 10);
  return true;
}

// One word: false when it is not of the form.
bool parse_word(const std::string& word, Handed* h) {
  unsigned long long v[7];
  size_t at = 0;
  for (unsigned long long& n : v) {
    const size_t comma = word.find(',', at);
    if (comma == std::string::npos || !number(word.substr(at, comma - at), &n)) return false;
    at = comma + 1;
  }
  if (v[0] > 0x7FFFFFFF || v[1] > 0xFFFFFFFFull || v[5] > 0x7FFFFFFFFFFFFFFFull || v[6] > 999999999 ||
      !state_unescape(word.substr(at), &h->path) || h->path.empty() || h->path[0] != '/')
    return false;
  h->fd = int(v[0]);
  h->disk_in_file = uint32_t(v[1]);
  h->file.dev = v[2];
  h->file.ino = v[3];
  h->file.size = v[4];
  h->file.mtime = (long long)v[5];
  h->file.mtime_ns = (long long)v[6];
  return h->file.size > 0;
}

// The child: the images its variable names (none when a word of it is
// malformed). Each descriptor that is a sealed memory file is made
// close-on-exec, so that it goes no further.
std::vector<Handed> handed() {
  std::vector<Handed> out;
  const char* text = std::getenv(kImageShareVariable);
  if (!text) return out;
  const std::string all = text;
  for (size_t at = 0; at < all.size();) {
    size_t end = all.find(' ', at);
    if (end == std::string::npos) end = all.size();
    Handed h;
    if (!parse_word(all.substr(at, end - at), &h)) return {};
    out.push_back(h);
    at = end + 1;
  }
  for (const Handed& h : out)
    if (fcntl(h.fd, F_GET_SEALS) >= 0) set_inherited(h.fd, false);
  return out;
}

// The memory file of these bytes, made at their first hand-over (-1: none
// can be made); kept in `kept`.
int sealed_fd(const std::shared_ptr<const ImageFileBytes>& bytes, std::vector<Sealed>* kept) {
  if (bytes->fd >= 0) return bytes->fd;   // mapped from one
  for (Sealed& s : g_sealed) {
    if (s.bytes == bytes && s.fd >= 0) {
      kept->push_back(s);
      s.fd = -1;
      return kept->back().fd;
    }
  }
  const int fd = image_seal_bytes(bytes->data(), bytes->size());
  if (fd >= 0) kept->push_back({bytes, fd});
  return fd;
}

}  // namespace

std::string imageshare_publish(const std::vector<ImageShareDisk>& disks) {
  imageshare_unpublish();
  std::vector<Sealed> kept;
  std::string word;
  for (const ImageShareDisk& d : disks) {
    const ImageFileBytes* b = d.bytes.get();
    // Bytes whose file changed while they were read have no identity the
    // child could check.
    if (!b || b->file.size == 0 || b->file.size != b->size() || b->file.mtime < 0 || b->file.mtime_ns < 0 ||
        d.path.empty() || d.path[0] != '/')
      continue;
    const int fd = sealed_fd(d.bytes, &kept);
    if (fd < 0) continue;
    set_inherited(fd, true);
    g_published.push_back(fd);
    word += word.empty() ? "=" : " ";
    word += std::to_string(fd) + "," + std::to_string(d.disk_in_file) + "," + std::to_string(b->file.dev) + "," +
            std::to_string(b->file.ino) + "," + std::to_string(b->file.size) + "," + std::to_string(b->file.mtime) +
            "," + std::to_string(b->file.mtime_ns) + "," + state_escape(d.path);
  }
  // The memory files of disks no longer in a slot go.
  for (const Sealed& s : g_sealed)
    if (s.fd >= 0) close(s.fd);
  g_sealed = std::move(kept);
  return word.empty() ? "" : kImageShareVariable + word;
}

void imageshare_unpublish() {
  for (int fd : g_published) set_inherited(fd, false);
  g_published.clear();
}

bool imageshare_open(const std::string& path, uint32_t index, DiskImage* image) {
  for (const Handed& h : handed()) {
    if (h.path != path || h.disk_in_file != index) continue;
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !(image_file_id(st) == h.file)) return false;
    return image_open_sealed(h.fd, h.file, path.c_str(), index, image) != IMAGE_NOT_SEALED;
  }
  return false;
}

void imageshare_reset_state() {
  imageshare_unpublish();
  for (const Sealed& s : g_sealed)
    if (s.fd >= 0) close(s.fd);
  g_sealed.clear();
}

RESET_REGISTER(imageshare_reset_state, RESET_STAGE_MACHINE);
