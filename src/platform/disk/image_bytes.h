// The bytes of a disk image: either memory of the image's own, or a
// read-only mapping of a sealed memory file that holds an image file's
// bytes as one read of it saw them (image.h: image_open_disk_sealed). The
// container readers only read them; whatever changes them (filler sectors
// appended, a spare's sectors added) asks for owned(), which copies a
// mapping into memory of the image's own first, so that a mapping is never
// written and a reader never tells the two apart.
//
// A sealed memory file can be neither shrunk, grown nor written by anyone,
// so a mapping of it reads the same bytes for as long as it lives, whatever
// becomes of the image file it was read from.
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

// A sealed memory file mapped read-only: unmapped and closed with its last
// holder.
struct ImageMapping {
  const uint8_t* data = nullptr;
  size_t size = 0;
  int fd = -1;          // the memory file, close-on-exec (a parent hands it on)
  ImageFileId file;     // the file its bytes were read from, as it was then
  ImageMapping() = default;
  ImageMapping(const ImageMapping&) = delete;
  ImageMapping& operator=(const ImageMapping&) = delete;
  ~ImageMapping();
};

enum {
  IMAGE_MAP_OK = 0,        // mapped
  IMAGE_MAP_NOT_SEALED = 1,// the descriptor is no memory file sealed against every change of this size
  IMAGE_MAP_FAILED = 2,    // the mapping could not be made (errno)
};
// Maps the sealed memory file `fd` of `size` bytes (which must be sealed
// against shrinking, growing and writing): the mapping owns fd from then on
// (on a failure the caller keeps it). IMAGE_MAP_*.
int image_map_sealed(int fd, size_t size, const ImageFileId& file, std::shared_ptr<const ImageMapping>* out);

enum {
  IMAGE_SEAL_OK = 0,          // *out maps what was read
  IMAGE_SEAL_UNAVAILABLE = 1, // no sealed memory file could be made: read the file as usual
  IMAGE_SEAL_READ_ERROR = 2,  // reading the file failed (errno)
};
// Reads the regular file `fd` from its start to its end, at most `cap` + 1
// bytes (a larger file is for the caller to refuse), into a new memory file,
// seals it and maps it; `file` is what the file was before the read (its
// fstat), kept only when it is the same after, else zero. IMAGE_SEAL_*.
int image_seal_file(int fd, const ImageFileId& file, size_t cap, std::shared_ptr<const ImageMapping>* out);
// A file's ImageFileId from its status.
ImageFileId image_file_id(const struct stat& st);

class ImageBytes {
 public:
  size_t size() const { return map_ ? size_ : owned_.size(); }
  bool empty() const { return size() == 0; }
  const uint8_t* data() const { return map_ ? data_ : owned_.data(); }
  const uint8_t& operator[](size_t i) const { return data()[i]; }
  const uint8_t* begin() const { return data(); }
  const uint8_t* end() const { return data() + size(); }

  // The whole of a mapping, read where it lies.
  void view(std::shared_ptr<const ImageMapping> mapping);
  // The bytes as memory of the image's own (a mapping's copied in first),
  // for any change.
  std::vector<uint8_t>& owned();
  // Keeps only the `n` bytes from `start` on (a mapping: without a copy).
  void cut(size_t start, size_t n);
  // True while the bytes are read from a mapping.
  bool mapped() const { return map_ != nullptr; }

 private:
  std::vector<uint8_t> owned_;
  std::shared_ptr<const ImageMapping> map_;   // set: the bytes are data_[0, size_)
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};
