#include "platform/disk/image_bytes.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {

const int kSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;

// Copies the rest of `in` into `out` with plain reads and writes (where the
// kernel cannot send a file into a memory file): the bytes copied, -1 on an
// error (errno).
long long copy_plainly(int in, int out, size_t limit, size_t done) {
  char buf[65536];
  while (done < limit) {
    const ssize_t got = read(in, buf, std::min(sizeof buf, limit - done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    for (ssize_t put = 0; put < got;) {
      const ssize_t n = write(out, buf + put, size_t(got - put));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return -1;
      put += n;
    }
    done += size_t(got);
  }
  return (long long)done;
}

}  // namespace

ImageMapping::~ImageMapping() {
  if (data) munmap(const_cast<uint8_t*>(data), size);
  if (fd >= 0) close(fd);
}

ImageFileId image_file_id(const struct stat& st) {
  ImageFileId id;
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  id.size = static_cast<unsigned long long>(st.st_size);
  id.mtime = st.st_mtim.tv_sec;
  id.mtime_ns = st.st_mtim.tv_nsec;
  return id;
}

int image_map_sealed(int fd, size_t size, const ImageFileId& file, std::shared_ptr<const ImageMapping>* out) {
  struct stat st;
  const int seals = fcntl(fd, F_GET_SEALS);
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || seals < 0 || (seals & kSeals) != kSeals ||
      uint64_t(st.st_size) != size || size == 0)
    return IMAGE_MAP_NOT_SEALED;
  void* p = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (p == MAP_FAILED) return IMAGE_MAP_FAILED;
  auto m = std::make_shared<ImageMapping>();
  m->data = static_cast<const uint8_t*>(p);
  m->size = size;
  m->fd = fd;
  m->file = file;
  *out = std::move(m);
  return IMAGE_MAP_OK;
}

int image_seal_file(int fd, const ImageFileId& file, size_t cap, std::shared_ptr<const ImageMapping>* out) {
  const int mem = memfd_create("velko-image", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (mem < 0) return IMAGE_SEAL_UNAVAILABLE;
  // The file is sent into the memory file inside the kernel: no buffer of
  // ours is filled or copied.
  const size_t limit = cap + 1;
  size_t done = 0;
  bool plain = false;
  while (done < limit) {
    const ssize_t n = sendfile(mem, fd, nullptr, limit - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && done == 0 && (errno == EINVAL || errno == ENOSYS)) {
      plain = true;
      break;
    }
    if (n < 0) {
      const int e = errno;
      close(mem);
      errno = e;
      return IMAGE_SEAL_READ_ERROR;
    }
    if (n == 0) break;
    done += size_t(n);
  }
  if (plain) {
    const long long got = copy_plainly(fd, mem, limit, 0);
    if (got < 0) {
      const int e = errno;
      close(mem);
      errno = e;
      return IMAGE_SEAL_READ_ERROR;
    }
    done = size_t(got);
  }
  // The file as it is after the read: a change while it was read leaves no
  // identity to check a later open against.
  struct stat after;
  ImageFileId kept = file;
  if (fstat(fd, &after) != 0 || !(image_file_id(after) == file) || done != file.size) kept = ImageFileId();
  if (done == 0 || fcntl(mem, F_ADD_SEALS, kSeals | F_SEAL_SEAL) != 0 ||
      image_map_sealed(mem, done, kept, out) != IMAGE_MAP_OK) {
    close(mem);
    return IMAGE_SEAL_UNAVAILABLE;
  }
  return IMAGE_SEAL_OK;
}

void ImageBytes::view(std::shared_ptr<const ImageMapping> mapping) {
  owned_ = std::vector<uint8_t>();
  data_ = mapping->data;
  size_ = mapping->size;
  map_ = std::move(mapping);
}

std::vector<uint8_t>& ImageBytes::owned() {
  if (map_) {
    owned_.assign(data_, data_ + size_);
    map_.reset();
    data_ = nullptr;
    size_ = 0;
  }
  return owned_;
}

void ImageBytes::cut(size_t start, size_t n) {
  if (map_) {
    data_ += start;
    size_ = n;
    return;
  }
  owned_.erase(owned_.begin() + long(start + n), owned_.end());
  owned_.erase(owned_.begin(), owned_.begin() + long(start));
}
