// NFD (T98-Next) images: r0, a fixed table of sector IDs, and r1, a header
// per track. In both a sector whose status byte is not 0 is unreadable.
#include <cstring>

#include "platform/base/hostlang.h"
#include "platform/disk/image_tracks.h"

namespace {

uint8_t nfd_status(const uint8_t* id) { return id[6] == 0 ? IMAGE_SECTOR_GOOD : IMAGE_SECTOR_MARKED_BAD; }

// The header fields r0 and r1 share: the header size (where the data
// starts) and the heads. 0, or IMAGE_NO_DISK.
int nfd_header(DiskImage* image, uint32_t table_end, uint32_t* header, uint32_t* heads) {
  const ImageBytes& b = image->bytes;
  if (b.size() < table_end) return image_fail(image, htext("shorter than an NFD header"));
  *header = le32(&b[0x110]);
  if (*header < table_end) return image_fail(image, htextf("NFD header size %s is inside its sector table", image_num(*header).c_str()));
  if (*header > b.size()) return image_fail(image, htextf("NFD header size %s is past the end of the file", image_num(*header).c_str()));
  *heads = b[0x115];
  if (*heads < 1 || *heads > 2) return image_fail(image, htextf("NFD heads field %s is not 1 or 2", image_num(*heads).c_str()));
  return IMAGE_OK;
}

}  // namespace

int nfd_signature(const ImageBytes& b) {
  if (b.size() < 16 || b[14] != 0 || memcmp(b.data(), "T98FDDIMAGE.R", 13) != 0) return -1;
  if (b[13] == '0') return 0;
  if (b[13] == '1') return 1;
  return -1;
}

int open_nfd0(DiskImage* image) {
  const ImageBytes& b = image->bytes;
  const uint32_t ids = 0x120, track_count = 163, per_track = 26;
  uint32_t header, heads;
  if (nfd_header(image, ids + track_count * per_track * 16, &header, &heads) != IMAGE_OK) return IMAGE_NO_DISK;
  Tracks tracks(track_count);
  uint64_t off = header, n = b.size();
  for (uint32_t t = 0; t < track_count; t++) {
    for (uint32_t k = 0; k < per_track; k++) {
      const uint8_t* s = &b[ids + (t * per_track + k) * 16];
      if (s[0] == 0xFF) continue;
      if (s[3] > 7) return image_fail(image, htextf("NFD sector size code %s is too large", image_num(s[3]).c_str()));
      uint32_t size = 128u << s[3];
      if (off + size > n) return image_fail(image, htext("the file is shorter than its NFD sectors need"));
      tracks[t].push_back({s[0], s[1], s[2], s[3], nfd_status(s), uint32_t(off)});
      off += size;
    }
  }
  image->protect_flag = b[0x114] != 0;
  return image_index_tracks(image, tracks, heads, IMAGE_KIND_NFD0);
}

// r1: the track headers lie between the fixed part (3C0h bytes) and the
// header size; the data follows in track order, each sector's data followed
// by its retry copies, then each special read's data times (1 + retries).
int open_nfd1(DiskImage* image) {
  const ImageBytes& b = image->bytes;
  const uint32_t fixed = 0x3C0, track_count = 164;
  uint32_t header, heads;
  if (nfd_header(image, fixed, &header, &heads) != IMAGE_OK) return IMAGE_NO_DISK;
  Tracks tracks(track_count);
  uint64_t off = header, n = b.size();
  for (uint32_t t = 0; t < track_count; t++) {
    uint32_t at = le32(&b[0x120 + 4 * t]);
    if (at == 0) continue;   // no track (unformatted)
    if (at < fixed || uint64_t(at) + 16 > header)
      return image_fail(image, htextf("NFD track %s header at %s is outside the header",
                                      image_num(t).c_str(), image_num(at).c_str()));
    uint32_t count = le16(&b[at]), specials = le16(&b[at + 2]);
    if (uint64_t(at) + 16 + 16 * uint64_t(count + specials) > header) {
      return image_fail(image, htextf("NFD track %s: its %s sector IDs run past the header",
                                      image_num(t).c_str(), image_num(count).c_str()));
    }
    const uint8_t* s = &b[at + 16];
    for (uint32_t k = 0; k < count; k++, s += 16) {
      if (s[3] > 7) return image_fail(image, htextf("NFD sector size code %s is too large", image_num(s[3]).c_str()));
      uint64_t size = 128u << s[3];
      if (off + size * (1 + s[10]) > n) return image_fail(image, htext("the file is shorter than its NFD sectors need"));
      tracks[t].push_back({s[0], s[1], s[2], s[3], nfd_status(s), uint32_t(off)});
      off += size * (1 + s[10]);   // the retry copies are passed over
    }
    for (uint32_t k = 0; k < specials; k++, s += 16) {
      off += uint64_t(le32(s + 10)) * (1 + s[9]);
      if (off > n) return image_fail(image, htext("the file is shorter than its NFD special reads need"));
    }
  }
  image->protect_flag = b[0x114] != 0;
  return image_index_tracks(image, tracks, heads, IMAGE_KIND_NFD1);
}
