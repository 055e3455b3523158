// Spare copies of one disk at the sector level.
#include "platform/disk/image_spare.h"

uint32_t image_fill_from_spare(DiskImage* disk, const DiskImage& spare) {
  if (disk->geometry.sector_size != spare.geometry.sector_size) return 0;
  const uint32_t size = disk->geometry.sector_size;
  uint32_t filled = 0;
  for (uint32_t lba = 0; lba < disk->sectors.size() && lba < spare.sectors.size(); lba++) {
    ImageSector& s = disk->sectors[lba];
    const ImageSector& t = spare.sectors[lba];
    if (s.status == IMAGE_SECTOR_GOOD || t.status != IMAGE_SECTOR_GOOD) continue;
    if (s.status != IMAGE_SECTOR_MISSING && (s.c != t.c || s.h != t.h || s.r != t.r || s.n != t.n))
      continue;
    if (t.offset == IMAGE_NO_SECTOR || uint64_t(t.offset) + size > spare.bytes.size()) continue;
    std::vector<uint8_t>& own = disk->bytes.owned();
    s.offset = uint32_t(own.size());
    own.insert(own.end(), spare.bytes.begin() + t.offset, spare.bytes.begin() + t.offset + size);
    s.c = t.c;
    s.h = t.h;
    s.r = t.r;
    s.n = t.n;
    s.status = IMAGE_SECTOR_GOOD;
    filled++;
  }
  return filled;
}
