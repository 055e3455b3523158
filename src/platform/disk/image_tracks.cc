#include "platform/disk/image_tracks.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace {

// One sector as its track holds it: the ID it answers to and where its data is.
struct TrackSector {
  uint8_t c, h, r, n;
  bool readable;
  uint32_t offset;
};
using Tracks = std::vector<std::vector<TrackSector>>;   // by physical track (cylinder * heads + head)

// The geometry is the shape most tracks share: the size code of their first
// sector and how many sectors of that size they hold. The logical sectors
// are then found by ID, as the disk controller finds them: sector (c, h, r)
// is the sector of physical track c * heads + h whose ID reads c, h, r and
// the geometry's size code; none, or one the container marks bad, is
// unreadable.
int index_tracks(DiskImage* image, const Tracks& tracks, uint32_t heads, int kind) {
  std::map<std::pair<int, int>, int> shapes;   // (size code, sectors) -> tracks
  std::pair<int, int> best{-1, 0};
  int best_count = 0, last = -1;
  for (size_t t = 0; t < tracks.size(); t++) {
    if (tracks[t].empty()) continue;
    last = int(t);
    int n = tracks[t][0].n;
    if (n > 7) continue;
    int k = int(std::count_if(tracks[t].begin(), tracks[t].end(),
                              [n](const TrackSector& s) { return s.n == n; }));
    int seen = ++shapes[{n, k}];
    if (seen > best_count) best_count = seen, best = {n, k};
  }
  if (best.first < 0) return image_fail(image, "no track holds sectors of a size this reader knows");
  ImageGeometry& g = image->geometry;
  g = {uint32_t(last) / heads + 1, heads, uint32_t(best.second), 128u << best.first};
  image->kind = kind;
  image->sector_at.assign(g.cylinders * g.heads * g.sectors, IMAGE_NO_SECTOR);
  for (uint32_t c = 0; c < g.cylinders; c++) {
    for (uint32_t h = 0; h < heads; h++) {
      uint32_t t = c * heads + h;
      if (t >= tracks.size()) continue;
      uint32_t by_r[256];
      std::fill(std::begin(by_r), std::end(by_r), IMAGE_NO_SECTOR);
      for (size_t i = tracks[t].size(); i-- > 0;) {   // the first of duplicate IDs wins
        const TrackSector& s = tracks[t][i];
        if (s.c == c && s.h == h && s.n == best.first) by_r[s.r] = s.readable ? s.offset : IMAGE_NO_SECTOR;
      }
      for (uint32_t r = 1; r <= g.sectors; r++) image->sector_at[t * g.sectors + r - 1] = by_r[r];
    }
  }
  return IMAGE_OK;
}

std::string num(uint64_t v) { return std::to_string(v); }

}  // namespace

int nfd_signature(const std::vector<uint8_t>& b) {
  if (b.size() < 16 || b[14] != 0 || memcmp(b.data(), "T98FDDIMAGE.R", 13) != 0) return -1;
  if (b[13] == '0') return 0;
  if (b[13] == '1') return 1;
  return -1;
}

bool d88_strong(const std::vector<uint8_t>& b) {
  if (b.size() < 0x2A0) return false;
  uint8_t protect = b[0x1A], media = b[0x1B];
  bool media_known = media == 0x00 || media == 0x10 || media == 0x20 || media == 0x30 || media == 0x40;
  return le32(&b[0x1C]) == b.size() && (protect == 0x00 || protect == 0x10) && media_known;
}

// D88: the disk is the first `disk size` bytes (several disks may follow in
// one file; only the first is read).
int open_d88(DiskImage* image) {
  const std::vector<uint8_t>& b = image->bytes;
  uint64_t n = b.size();
  if (n < 0x2A0) return image_fail(image, "shorter than a D88 header");
  uint32_t disk = le32(&b[0x1C]);
  if (disk > n) {
    return image_fail(image, "the file is shorter than its D88 header says (" + num(n) + " of " +
                                 num(disk) + " bytes)");
  }
  if (disk < 0x2A0) return image_fail(image, "D88 disk size " + num(disk) + " is smaller than its header");
  // The smallest track offset ends the table: 2B0h (164 tracks), in some files 2A0h (160).
  uint32_t header_end = 0x2B0;
  Tracks tracks(164);
  for (uint32_t i = 0; i < 164; i++) {
    uint32_t pos = 0x20 + 4 * i;
    if (pos >= header_end || pos + 4 > disk) break;
    uint32_t off = le32(&b[pos]);
    if (off == 0) continue;
    std::string track = "D88 track " + num(i);
    if (off < 0x2A0 || off < pos + 4) return image_fail(image, track + " offset " + num(off) + " is inside the header");
    if (off >= disk) return image_fail(image, track + " offset " + num(off) + " is past the end of the disk");
    header_end = std::min(header_end, off);
    uint64_t p = off;
    uint32_t count = 1;
    for (uint32_t k = 0; k < count; k++) {
      if (p + 16 > disk) return image_fail(image, track + ": a sector header is past the end of the disk");
      const uint8_t* s = &b[p];
      if (k == 0) {
        count = le16(s + 4);
        if (count > 255) return image_fail(image, track + " claims " + num(count) + " sectors");
        if (count == 0) break;
      }
      uint32_t size = le16(s + 14);
      if (p + 16 + size > disk) return image_fail(image, track + ": sector data past the end of the disk");
      bool ok = (s[8] == 0x00 || s[8] == 0x10) && s[3] <= 7 && size >= (128u << s[3]);
      tracks[i].push_back({s[0], s[1], s[2], s[3], ok, uint32_t(p + 16)});
      p += 16 + size;
    }
  }
  image->protect_flag = b[0x1A] != 0;
  return index_tracks(image, tracks, 2, IMAGE_KIND_D88);
}

int open_nfd0(DiskImage* image) {
  const std::vector<uint8_t>& b = image->bytes;
  const uint32_t ids = 0x120, track_count = 163, per_track = 26;
  const uint32_t table_end = ids + track_count * per_track * 16;
  uint64_t n = b.size();
  if (n < table_end) return image_fail(image, "shorter than an NFD header");
  uint32_t header = le32(&b[0x110]);
  if (header < table_end) return image_fail(image, "NFD header size " + num(header) + " is inside its sector table");
  if (header > n) return image_fail(image, "NFD header size " + num(header) + " is past the end of the file");
  uint32_t heads = b[0x115];
  if (heads < 1 || heads > 2) return image_fail(image, "NFD heads field " + num(heads) + " is not 1 or 2");
  Tracks tracks(track_count);
  uint64_t off = header;
  for (uint32_t t = 0; t < track_count; t++) {
    for (uint32_t k = 0; k < per_track; k++) {
      const uint8_t* s = &b[ids + (t * per_track + k) * 16];
      if (s[0] == 0xFF) continue;
      if (s[3] > 7) return image_fail(image, "NFD sector size code " + num(s[3]) + " is too large");
      uint32_t size = 128u << s[3];
      if (off + size > n) return image_fail(image, "the file is shorter than its NFD sectors need");
      tracks[t].push_back({s[0], s[1], s[2], s[3], true, uint32_t(off)});
      off += size;
    }
  }
  image->protect_flag = b[0x114] != 0;
  return index_tracks(image, tracks, heads, IMAGE_KIND_NFD0);
}
