// The bytes of a disk image: either memory of the image's own, or a view of
// an image file's bytes as one read of it saw them (ImageFileBytes), shared
// by every image opened from that read and never changed. The container
// readers only read them; whatever changes them (filler sectors appended, a
// spare's sectors added) asks for owned(), which copies a view into memory
// of the image's own first, so that a reader never tells the two apart and
// the file's bytes stay as they were read.
//
// A file's bytes are read into memory, or mapped read-only from a sealed
// memory file that another process put them into (image_seal_bytes,
// image_map_sealed): nobody can shrink, grow or write a sealed memory file,
// so a mapping of it reads the same bytes for as long as it lives, whatever
// becomes of the image file they were read from.
#pragma once
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// What an image file was when its bytes were read: its identity, size and
// modification time, the same before and after the read.
struct ImageFileId {
  unsigned long long dev = 0, ino = 0, size = 0;
  long long mtime = 0, mtime_ns = 0;
  bool operator==(const ImageFileId& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime == o.mtime && mtime_ns == o.mtime_ns;
  }
};
// A file's ImageFileId from its status.
ImageFileId image_file_id(const struct stat& st);

// An image file's bytes as one read saw them.
struct ImageFileBytes {
  std::vector<uint8_t> memory;     // read into memory of our own, or ...
  const uint8_t* map = nullptr;    // ... mapped from a sealed memory file
  size_t map_size = 0;
  int fd = -1;                     // that memory file (close-on-exec)
  // The regular file they were read from, as it was then; all zero when it
  // changed while it was read (or is a device).
  ImageFileId file;
  const uint8_t* data() const { return map ? map : memory.data(); }
  size_t size() const { return map ? map_size : memory.size(); }
  ImageFileBytes() = default;
  ImageFileBytes(const ImageFileBytes&) = delete;
  ImageFileBytes& operator=(const ImageFileBytes&) = delete;
  ~ImageFileBytes();   // unmaps and closes a mapping
};

enum {
  IMAGE_MAP_OK = 0,         // mapped; the mapping owns fd from then on
  IMAGE_MAP_NOT_SEALED = 1, // fd is no memory file sealed against every change, of this size
  IMAGE_MAP_FAILED = 2,     // the mapping could not be made
};
// Maps the sealed memory file `fd` of `size` bytes (sealed against
// shrinking, growing and writing) as the bytes of `file`. IMAGE_MAP_*; on a
// failure fd stays the caller's.
int image_map_sealed(int fd, size_t size, const ImageFileId& file, std::shared_ptr<const ImageFileBytes>* out);
// A new memory file holding these bytes, sealed against every change
// (close-on-exec): its descriptor, or -1 when none can be made.
int image_seal_bytes(const uint8_t* data, size_t size);

class ImageBytes {
 public:
  size_t size() const { return shared_ ? size_ : owned_.size(); }
  bool empty() const { return size() == 0; }
  const uint8_t* data() const { return shared_ ? data_ : owned_.data(); }
  const uint8_t& operator[](size_t i) const { return data()[i]; }
  const uint8_t* begin() const { return data(); }
  const uint8_t* end() const { return data() + size(); }

  // All of a file's bytes, read where they lie.
  void view(std::shared_ptr<const ImageFileBytes> file);
  // The bytes as memory of the image's own (a view's copied in first), for
  // any change.
  std::vector<uint8_t>& owned();
  // Keeps only the `n` bytes from `start` on (a view: without a copy).
  void cut(size_t start, size_t n);

 private:
  std::vector<uint8_t> owned_;
  std::shared_ptr<const ImageFileBytes> shared_;   // set: the bytes are data_[0, size_) of it
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};
