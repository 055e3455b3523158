/*
 * Seals bytes into a memory file, maps such a file back, and lets an image read the mapping or a
 * copy of its own. image_map_sealed accepts what image_seal_bytes makes, and ImageBytes::view
 * shares the result until owned() copies it. The last reference to go unmaps it and closes the
 * descriptor.
 */
#include "platform/disk/image_bytes.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

const int kSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;

}  // namespace

ImageFileBytes::~ImageFileBytes() {
  if (map) munmap(const_cast<uint8_t*>(map), map_size);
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

int image_map_sealed(int fd, size_t size, const ImageFileId& file, std::shared_ptr<const ImageFileBytes>* out) {
  struct stat st;
  const int seals = fcntl(fd, F_GET_SEALS);
  // F_GET_SEALS gives -1 for a file without seals; the sign is tested first because -1 has every
  // bit of the mask set.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || seals < 0 || (seals & kSeals) != kSeals ||
      uint64_t(st.st_size) != size || size == 0)
    return IMAGE_MAP_NOT_SEALED;
  void* p = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (p == MAP_FAILED) return IMAGE_MAP_FAILED;
  auto m = std::make_shared<ImageFileBytes>();
  m->map = static_cast<const uint8_t*>(p);
  m->map_size = size;
  m->fd = fd;
  m->file = file;
  *out = std::move(m);
  return IMAGE_MAP_OK;
}

int image_seal_bytes(const uint8_t* data, size_t size) {
  const int fd = memfd_create("velko-image", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  // Sealing follows the last write, which F_SEAL_WRITE would refuse.
  if (done != size || fcntl(fd, F_ADD_SEALS, kSeals | F_SEAL_SEAL) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void ImageBytes::view(std::shared_ptr<const ImageFileBytes> file) {
  owned_ = std::vector<uint8_t>();
  data_ = file->data();
  size_ = file->size();
  shared_ = std::move(file);
}

std::vector<uint8_t>& ImageBytes::owned() {
  if (shared_) {
    // Copied before the reset, which may drop the last reference and unmap data_.
    owned_.assign(data_, data_ + size_);
    shared_.reset();
    data_ = nullptr;
    size_ = 0;
  }
  return owned_;
}

void ImageBytes::cut(size_t start, size_t n) {
  if (shared_) {
    data_ += start;
    size_ = n;
    return;
  }
  // Tail first, while start + n still counts from the old beginning: of 10 bytes, cut(2, 5) drops
  // 7 to 9, then 0 and 1.
  owned_.erase(owned_.begin() + long(start + n), owned_.end());
  owned_.erase(owned_.begin(), owned_.begin() + long(start));
}
