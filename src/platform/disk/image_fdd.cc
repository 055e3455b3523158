// FDD (Virtual98) images: a fixed table of 160 x 26 sector IDs, each placed
// by its own C*2+H and R, each pointing at its data or standing for a
// sector of fill bytes.
#include <cstring>
#include <map>

#include "platform/base/hostlang.h"
#include "platform/disk/image_tracks.h"

namespace {
const uint32_t kIds = 0xDC, kIdCount = 160 * 26, kDataStart = 50172;
}

bool fdd_signature(const ImageBytes& b) {
  return b.size() >= 8 && (memcmp(b.data(), "VFD1.00", 8) == 0 || memcmp(b.data(), "VFD1.01", 8) == 0);
}

int open_fdd(DiskImage* image) {
  if (image->bytes.size() < kDataStart) return image_fail(image, htext("shorter than an FDD header"));
  const uint64_t file_size = image->bytes.size();
  Tracks tracks(2 * 255);
  std::map<std::pair<uint32_t, uint8_t>, uint32_t> fills;   // (size, byte) -> its block
  for (uint32_t i = 0; i < kIdCount; i++) {
    uint8_t s[12];   // a copy: a fill block appended to the bytes moves them
    memcpy(s, &image->bytes[kIds + 12 * i], sizeof s);
    if (s[0] == 0xFF) continue;
    if (s[3] > 7) return image_fail(image, htextf("FDD sector size code %s is too large", image_num(s[3]).c_str()));
    if (s[1] > 1) continue;   // no head this drive has: no place for it
    uint32_t size = 128u << s[3], at = le32(s + 8);
    TrackSector sector{s[0], s[1], s[2], s[3], IMAGE_SECTOR_GOOD, at};
    if (at == 0 || at == 0xFFFFFFFFu) {
      auto it = fills.find({size, s[4]});
      if (it == fills.end()) {
        const uint32_t block = image_fill_block(image, size, s[4]);
        it = fills.emplace(std::make_pair(size, s[4]), block).first;
      }
      sector.offset = it->second;
    } else if (at < kDataStart || uint64_t(at) + size > file_size) {
      return image_fail(image, htextf("FDD sector C%s H%s R%s points at %s, outside the file's data",
                                      image_num(s[0]).c_str(), image_num(s[1]).c_str(),
                                      image_num(s[2]).c_str(), image_num(at).c_str()));
    }
    tracks[s[0] * 2 + s[1]].push_back(sector);
  }
  image->protect_flag = le16(&image->bytes[0x88]) != 0;
  return image_index_tracks(image, tracks, 2, IMAGE_KIND_FDD);
}
