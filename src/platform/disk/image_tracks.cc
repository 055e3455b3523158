// The sector index the containers share, and the D88 reader (one disk or a
// chain of them in one file).
#include "platform/base/hostlang.h"
#include "platform/disk/image_tracks.h"

#include <algorithm>
#include <cstring>
#include <map>

// Works in two passes: the first lets each track vote for a shape and fixes the geometry, the
// second fills one slot per (c, h, r) of that geometry. The slot of a sector is t * sectors + r -
// 1, the same order that image_index_flat_tracks uses.
int image_index_tracks(DiskImage* image, const Tracks& tracks, uint32_t heads, int kind) {
  std::map<std::pair<int, int>, int> shapes;   // (size code, sectors) -> tracks
  std::pair<int, int> best{-1, 0};
  int best_count = 0, last = -1;
  for (size_t t = 0; t < tracks.size(); t++) {
    if (tracks[t].empty()) continue;
    // Taken before the size code is checked, so a track whose first sector has an unusable code
    // still counts towards the cylinders. With two heads, a last track of 153 gives 153 / 2 + 1 =
    // 77 cylinders.
    last = int(t);
    int n = tracks[t][0].n;
    if (n > 7) continue;
    int k = int(std::count_if(tracks[t].begin(), tracks[t].end(),
                              [n](const TrackSector& s) { return s.n == n; }));
    int seen = ++shapes[{n, k}];
    // The strict comparison leaves a tie with the shape that reached the count first. If 150
    // tracks vote {3, 8} and 4 vote {1, 26}, the geometry becomes 8 sectors of 128 << 3 = 1024
    // bytes.
    if (seen > best_count) best_count = seen, best = {n, k};
  }
  if (best.first < 0) return image_fail(image, htext("no track holds sectors of a size this reader knows"));
  ImageGeometry& g = image->geometry;
  g = {uint32_t(last) / heads + 1, heads, uint32_t(best.second), 128u << best.first};
  if (g.cylinders > 255) return image_fail(image, htextf("its tracks reach cylinder %s", image_num(g.cylinders - 1).c_str()));
  // A sector number is one byte, so a track of more than 255 sectors of one
  // size cannot be addressed by its IDs.
  if (g.sectors > 255) return image_fail(image, htextf("a track holds %s sectors", image_num(g.sectors).c_str()));
  image->kind = kind;
  image->sectors.assign(g.cylinders * g.heads * g.sectors, ImageSector());
  for (uint32_t c = 0; c < g.cylinders; c++) {
    for (uint32_t h = 0; h < heads; h++) {
      uint32_t t = c * heads + h;
      // Indexed by the whole range of the R byte, so no ID can fall outside it; it starts empty
      // again for each track.
      const TrackSector* by_r[256] = {};
      if (t < tracks.size()) {
        for (size_t i = tracks[t].size(); i-- > 0;) {   // the first of duplicate IDs wins
          const TrackSector& s = tracks[t][i];
          if (s.c == c && s.h == h && s.n == best.first) by_r[s.r] = &s;
        }
      }
      // Only R from 1 to the sector count has a slot: with 8 sectors, an ID with R 0 or 9 is
      // collected above but never indexed. A slot without a match gets its ID here and keeps the
      // default status and offset.
      for (uint32_t r = 1; r <= g.sectors; r++) {
        ImageSector& out = image->sectors[t * g.sectors + r - 1];
        out.c = uint8_t(c), out.h = uint8_t(h), out.r = uint8_t(r), out.n = uint8_t(best.first);
        if (by_r[r]) out.status = by_r[r]->status, out.offset = by_r[r]->offset;
      }
    }
  }
  return IMAGE_OK;
}

// The geometry must be set before the call. Each entry of track_at has to leave room for a whole
// track, since offsets are computed from it without a look at the size of the bytes.
void image_index_flat_tracks(DiskImage* image, const std::vector<uint32_t>& track_at, int fill) {
  const ImageGeometry& g = image->geometry;
  uint8_t n = 0;
  while ((128u << n) < g.sector_size && n < 7) n++;
  // One block serves every sector of every absent track, so they all share a single offset. It is
  // appended even when no track turns out to be absent.
  uint32_t blank = fill >= 0 ? image_fill_block(image, g.sector_size, uint8_t(fill)) : IMAGE_NO_SECTOR;
  image->sectors.assign(g.cylinders * g.heads * g.sectors, ImageSector());
  for (uint32_t t = 0; t < g.cylinders * g.heads; t++) {
    uint32_t at = t < track_at.size() ? track_at[t] : IMAGE_NO_SECTOR;
    for (uint32_t r = 0; r < g.sectors; r++) {
      ImageSector& s = image->sectors[t * g.sectors + r];
      s.c = uint8_t(t / g.heads), s.h = uint8_t(t % g.heads), s.r = uint8_t(r + 1), s.n = n;
      if (at != IMAGE_NO_SECTOR) {
        s.status = IMAGE_SECTOR_GOOD, s.offset = at + r * g.sector_size;
      } else if (fill >= 0) {
        s.status = IMAGE_SECTOR_GOOD, s.offset = blank;
      }
    }
  }
}

// The old size is the offset of the new block. Offsets handed out earlier stay valid, but the
// insert may move the buffer, so pointers into the bytes must be taken again afterwards.
uint32_t image_fill_block(DiskImage* image, uint32_t size, uint8_t byte) {
  std::vector<uint8_t>& b = image->bytes.owned();
  size_t at = b.size();
  b.insert(b.end(), size, byte);
  return uint32_t(at);
}

// Needs the index built first, because it reads through the status and offset of each sector. The
// pattern is 16 characters, so a 1024-byte sector has to hold 64 copies in a row; one differing
// byte leaves it good.
void image_mark_filler(DiskImage* image) {
  static const char kFiller[] = "-=[BAD SECTOR]=-";
  const uint32_t size = image->geometry.sector_size;
  if (size % 16) return;
  for (ImageSector& s : image->sectors) {
    if (s.status != IMAGE_SECTOR_GOOD) continue;
    const uint8_t* p = image->bytes.data() + s.offset;
    bool filler = true;
    for (uint32_t i = 0; filler && i < size; i += 16) filler = memcmp(p + i, kFiller, 16) == 0;
    if (filler) s.status = IMAGE_SECTOR_FILLER;
  }
}

// Reads up to byte 1Fh of the header. The sum is done in 64 bits, so a large size cannot wrap
// around and appear to fit.
bool d88_header_ok(const uint8_t* h, uint64_t start, uint64_t file_size) {
  uint8_t protect = h[0x1A], media = h[0x1B];
  bool media_known = media == 0x00 || media == 0x10 || media == 0x20 || media == 0x30 || media == 0x40;
  uint32_t size = le32(h + 0x1C);
  return (protect == 0x00 || protect == 0x10) && media_known && size >= 0x2A0 && start + size <= file_size;
}

std::vector<D88Part> d88_chain(const ImageBytes& b) {
  std::vector<D88Part> parts;
  uint64_t pos = 0;
  // The first test keeps the header read inside the file. An accepted size is at least 2A0h, so
  // every round moves forward and the loop ends.
  while (pos + 0x2A0 <= b.size() && d88_header_ok(&b[pos], pos, b.size())) {
    uint32_t size = le32(&b[pos + 0x1C]);
    parts.push_back({pos, size});
    pos += size;
  }
  return parts;
}

// Each accepted part already fits in the file, so comparing the end of the last one is enough.
// Even one byte left over after the chain makes this false.
bool d88_strong(const ImageBytes& b) {
  std::vector<D88Part> parts = d88_chain(b);
  return !parts.empty() && parts.back().start + parts.back().size == b.size();
}

// D88: the disk is the first `disk size` bytes (for a later disk of a file
// of several, the caller has cut its part out first).
int open_d88(DiskImage* image) {
  const ImageBytes& b = image->bytes;
  uint64_t n = b.size();
  if (n < 0x2A0) return image_fail(image, htext("shorter than a D88 header"));
  uint32_t disk = le32(&b[0x1C]);
  // Once this has passed, disk is at most the file size, so the later checks against disk also
  // keep every read inside the file.
  if (disk > n) {
    return image_fail(image, htextf("the file is shorter than its D88 header says (%s of %s bytes)",
                                    image_num(n).c_str(), image_num(disk).c_str()));
  }
  if (disk < 0x2A0) return image_fail(image, htextf("D88 disk size %s is smaller than its header", image_num(disk).c_str()));
  // The smallest track offset ends the table: 2B0h (164 tracks), in some files 2A0h (160).
  uint32_t header_end = 0x2B0;
  Tracks tracks(164);
  for (uint32_t i = 0; i < 164; i++) {
    uint32_t pos = 0x20 + 4 * i;
    // The table may end early: an offset of 2A0h lowers header_end, and the loop stops at entry
    // 160, because 20h + 4 * 160 = 2A0h. The second test covers a disk that is shorter than the
    // full table.
    if (pos >= header_end || pos + 4 > disk) break;
    uint32_t off = le32(&b[pos]);
    if (off == 0) continue;
    const std::string track = image_num(i);
    // The second test matters for entries from 160 on: entry 160 lies at 2A0h, so an offset of
    // 2A0h there would point at the entry itself.
    if (off < 0x2A0 || off < pos + 4)
      return image_fail(image, htextf("D88 track %s offset %s is inside the header", track.c_str(),
                                      image_num(off).c_str()));
    if (off >= disk)
      return image_fail(image, htextf("D88 track %s offset %s is past the end of the disk",
                                      track.c_str(), image_num(off).c_str()));
    header_end = std::min(header_end, off);
    uint64_t p = off;
    // Starts at 1 only to reach the first sector header, which then supplies the real count for
    // the track.
    uint32_t count = 1;
    for (uint32_t k = 0; k < count; k++) {
      if (p + 16 > disk)
        return image_fail(image, htextf("D88 track %s: a sector header is past the end of the disk",
                                        track.c_str()));
      const uint8_t* s = &b[p];
      if (k == 0) {
        count = le16(s + 4);
        if (count > 255)
          return image_fail(image, htextf("D88 track %s claims %s sectors", track.c_str(),
                                          image_num(count).c_str()));
        if (count == 0) break;
      }
      uint32_t size = le16(s + 14);
      if (p + 16 + size > disk)
        return image_fail(image, htextf("D88 track %s: sector data past the end of the disk",
                                        track.c_str()));
      // The size code is tested before the shift, which would be undefined for large codes. A
      // sector with code 2 (512 bytes) but only 256 stored is marked bad; it still joins the track
      // and the vote on the geometry.
      bool ok = (s[8] == 0x00 || s[8] == 0x10) && s[3] <= 7 && size >= (128u << s[3]);
      tracks[i].push_back({s[0], s[1], s[2], s[3], uint8_t(ok ? IMAGE_SECTOR_GOOD : IMAGE_SECTOR_MARKED_BAD),
                           uint32_t(p + 16)});
      // Steps by the stored size and not by the size code, so the next header is found even when
      // the two disagree.
      p += 16 + size;
    }
  }
  image->protect_flag = b[0x1A] != 0;
  return image_index_tracks(image, tracks, 2, IMAGE_KIND_D88);
}
