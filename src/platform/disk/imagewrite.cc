/*
 * Wraps a flat sector image in an FDI or D88 container, built in memory, and saves finished bytes
 * to a host file. Both writers check the geometry before they touch the output vector, so a
 * refused call leaves it as it was. The size code and fit checks also serve the writers in
 * imagewrite_tracks.cc.
 */
#include "platform/disk/imagewrite.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/disk/bytes.h"
#include "platform/disk/imagewrite_tracks.h"

// Accepts the powers of two from 128 to 16384; 1024 gives 3.
int imagewrite_size_code(uint32_t sector_size) {
  for (int n = 0; n <= 7; n++) {
    if (128u << n == sector_size) return n;
  }
  return -1;
}

// The product is taken in 64 bits. For example, 77 * 2 * 8 * 1024 must equal a size of 1261568.
bool imagewrite_fits(size_t size, const ImageGeometry& g) {
  return imagewrite_size_code(g.sector_size) >= 0 && g.sectors >= 1 && g.heads >= 1 && g.cylinders >= 1 &&
         uint64_t(g.cylinders) * g.heads * g.sectors * g.sector_size == size;
}

int image_write_fdi(const uint8_t* flat, size_t size, const ImageGeometry& g, std::vector<uint8_t>* out) {
  if (!imagewrite_fits(size, g)) return -1;
  const uint32_t header = 4096;
  out->assign(header, 0);
  // The drive type other readers expect: 90h 2HD, 30h 1.44 MB, 10h 2DD.
  uint32_t type = g.sector_size == 1024 ? 0x90 : g.sectors >= 18 ? 0x30 : 0x10;
  put32(&(*out)[4], type);
  put32(&(*out)[8], header);
  put32(&(*out)[12], uint32_t(size));
  put32(&(*out)[16], g.sector_size);
  put32(&(*out)[20], g.sectors);
  put32(&(*out)[24], g.heads);
  put32(&(*out)[28], g.cylinders);
  out->insert(out->end(), flat, flat + size);
  return 0;
}

int image_write_d88(const uint8_t* flat, size_t size, const ImageGeometry& g, const D88Options& options,
                    std::vector<uint8_t>* out) {
  // 82 cylinders of two heads fill the 164 table entries between 20h and 2B0h exactly; one more
  // would write past the header.
  if (!imagewrite_fits(size, g) || g.heads != 2 || g.cylinders > 82 || g.sectors > 255) return -1;
  uint32_t sectors = g.cylinders * g.heads * g.sectors;
  if (options.status && options.status->size() != sectors) return -1;
  const uint32_t header = 0x2B0;
  out->assign(header, 0);
  memcpy(out->data(), options.name.data(), std::min<size_t>(options.name.size(), 16));
  (*out)[0x1B] = g.sector_size * g.sectors >= 7680 ? 0x20 : 0x10;   // 2HD : 2DD
  uint8_t n = uint8_t(imagewrite_size_code(g.sector_size));
  for (uint32_t t = 0; t < g.cylinders * g.heads; t++) {
    put32(&(*out)[0x20 + 4 * t], uint32_t(out->size()));
    std::vector<uint32_t> present;
    for (uint32_t r = 0; r < g.sectors; r++) {
      uint32_t lba = t * g.sectors + r;
      if (!options.status || (*options.status)[lba] >= 0) present.push_back(r);
    }
    if (options.reverse) std::reverse(present.begin(), present.end());
    for (uint32_t r : present) {
      uint32_t lba = t * g.sectors + r;
      uint8_t id[16] = {uint8_t(t / 2), uint8_t(t % 2), uint8_t(r + 1), n};
      // Each header of the track carries the number of sectors really written, which is below
      // g.sectors when some are left out.
      put16(id + 4, uint32_t(present.size()));
      id[8] = options.status ? uint8_t((*options.status)[lba]) : 0;
      put16(id + 14, g.sector_size);
      out->insert(out->end(), id, id + 16);
      // Found by logical sector, so reversing changes the order in the file but not which data
      // belongs to which ID.
      const uint8_t* data = flat + size_t(lba) * g.sector_size;
      out->insert(out->end(), data, data + g.sector_size);
    }
  }
  put32(&(*out)[0x1C], uint32_t(out->size()));
  return 0;
}

// A write may take only part of the bytes, so the loop resumes at done. A failed save can leave a
// shortened file behind.
int image_save(const char* host_path, const std::vector<uint8_t>& bytes) {
  int fd = open(host_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close(fd);
      return -1;
    }
    done += size_t(n);
  }
  // Some hosts report a write error only at close, so its result counts too.
  return close(fd) == 0 ? 0 : -1;
}
