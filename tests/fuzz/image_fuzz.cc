// libFuzzer target for the disk image reader: any bytes, under any of the
// image names, are opened, every sector read, the file system mounted, and
// its tree walked and read, with a path taken from the input looked up.
// The first input byte chooses the file name (and so the extension), and
// its top bits which disk of a file of several is opened.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/disk/fat.h"

namespace {

uint32_t touch(const uint8_t* p, size_t n) {
  uint32_t sum = 0;
  for (size_t i = 0; i < n; i += 61) sum += p[i];
  return sum + (n ? p[n - 1] : 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const kNames[] = {"a.hdm", "a.fdi", "a.d88", "a.nfd", "a.fdd", "a", "a.dcp", "a.dim"};
  if (size == 0) return 0;
  FatVolume v;
  if (image_open_bytes_disk(data + 1, size - 1, kNames[data[0] % 8], (data[0] >> 6) % 3, &v.image) != IMAGE_OK) return 0;
  image_disk_count_bytes(data + 1, size - 1);
  image_unreadable_sectors(&v.image);
  volatile uint32_t sink = 0;
  for (uint32_t lba = 0; lba < image_sector_count(&v.image); lba++) {
    const uint8_t* s;
    if (image_read_sector(&v.image, lba, &s) == IMAGE_OK) sink = sink + touch(s, v.image.geometry.sector_size);
  }
  image_description(&v.image);
  if (fat_mount(&v) != FAT_OK) return 0;
  fat_total_bytes(&v);

  // Breadth first, at most 64 directories and 4 MB read in all.
  std::vector<std::string> todo = {""};
  std::vector<uint8_t> buf(65536);
  uint64_t budget = 4u << 20;
  for (size_t k = 0; k < todo.size() && k < 64; k++) {
    FatEntry dir;
    if (fat_lookup(&v, todo[k].data(), todo[k].size(), &dir) != FAT_OK) continue;
    std::vector<FatEntry> list;
    fat_list(&v, &dir, &list);
    for (const FatEntry& e : list) {
      char name[13];
      fat_entry_name(&e, name);
      std::string path = todo[k] + (todo[k].empty() ? "" : "\\") + name;
      if (e.attr & 0x10) {
        if (name[0] != '.' && todo.size() < 64) todo.push_back(path);
        continue;
      }
      FatEntry file;
      if (fat_lookup(&v, path.data(), path.size(), &file) != FAT_OK) continue;
      for (uint32_t at = 0; at < file.size && budget > 0; at += uint32_t(buf.size())) {
        uint32_t done = 0;
        if (fat_read(&v, &file, at, buf.data(), uint32_t(buf.size()), &done) != FAT_OK) break;
        budget -= std::min<uint64_t>(budget, buf.size());
        sink = sink + touch(buf.data(), done);
      }
      uint32_t done;
      fat_read(&v, &file, file.size / 2, buf.data(), 3000, &done);
    }
  }
  // The input's last bytes as a path.
  size_t n = std::min<size_t>(size - 1, 24);
  FatEntry e;
  fat_lookup(&v, reinterpret_cast<const char*>(data + size - n), n, &e);
  return 0;
}
