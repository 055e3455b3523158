// libFuzzer target for the archives of disks: any bytes, as a zip, 7z, lzh,
// tar, tar.gz or bare .gz of the floppy folder, are listed by libarchive,
// their names cleaned and sorted into disks (images, disk folders, folders
// of disks), and each image member read and opened as a disk. The first
// input byte chooses the archive's name.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/disk/archive.h"
#include "platform/disk/image.h"
#include "platform/machine/diskscan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const kNames[] = {"a.zip", "a.7z", "a.lzh", "a.tar", "a.tar.gz", "a.d88.gz"};
  if (size == 0) return 0;
  const std::string name = kNames[data[0] % 6];
  DriveConfig d;
  diskscan_archive_bytes(data + 1, size - 1, name, &d);
  // The members the disks name, read as a mount reads them.
  for (size_t k = 0; k < d.sources.size(); k++) {
    const DiskSource& s = d.sources[k];
    if (s.folder || !s.no_disk.empty()) continue;
    std::vector<ArchiveMember> m;
    std::string why;
    archive_members_bytes(data + 1, size - 1, name, [&](const ArchiveMember& a) { return a.path == s.member; },
                          1u << 20, &m, &why);
    for (const ArchiveMember& a : m) {
      DiskImage image;
      if (a.read) image_open_bytes(a.bytes.data(), a.bytes.size(), a.path.c_str(), &image);
    }
  }
  return 0;
}
