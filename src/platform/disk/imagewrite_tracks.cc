// The writers of NFD (r0, r1), FDD, DCP and DIM images around a flat image.
#include <algorithm>
#include <cstring>

#include "platform/disk/bytes.h"
#include "platform/disk/imagewrite.h"
#include "platform/disk/imagewrite_tracks.h"

namespace {

bool all_bytes(const uint8_t* p, size_t n, uint8_t v) {
  return std::all_of(p, p + n, [v](uint8_t b) { return b == v; });
}

// The sectors of track t to write, in file order: their R - 1.
std::vector<uint32_t> track_sectors(const ImageGeometry& g, uint32_t t, const std::vector<int>* status, bool reverse) {
  std::vector<uint32_t> rs;
  // A negative status drops the sector; without a status list all of them are kept.
  for (uint32_t r = 0; r < g.sectors; r++)
    if (!status || (*status)[t * g.sectors + r] >= 0) rs.push_back(r);
  if (reverse) std::reverse(rs.begin(), rs.end());
  return rs;
}

// Callers pass only sectors that track_sectors kept, so the -1 of a left-out sector does not reach
// an ID.
int status_byte(const std::vector<int>* status, uint32_t lba) { return status ? (*status)[lba] : 0; }

}  // namespace

int image_write_nfd0(const uint8_t* flat, size_t size, const ImageGeometry& g, bool reverse,
                     std::vector<uint8_t>* out) {
  NfdOptions options;
  options.revision = 0;
  options.reverse = reverse;
  return image_write_nfd(flat, size, g, options, out);
}

// Sector bytes gather in data while the IDs are built, and go out after the whole header. No ID
// records where its data lies, so data must grow in exactly the order of the IDs.
int image_write_nfd(const uint8_t* flat, size_t size, const ImageGeometry& g, const NfdOptions& o,
                    std::vector<uint8_t>* out) {
  const uint32_t tracks = g.cylinders * g.heads;
  const uint32_t sectors = tracks * g.sectors;
  if (!imagewrite_fits(size, g) || g.heads > 2 || g.sectors > 26 || tracks > (o.revision ? 164u : 163u)) return -1;
  if (o.status && o.status->size() != sectors) return -1;
  const uint8_t n = uint8_t(imagewrite_size_code(g.sector_size));
  std::vector<uint8_t> data;
  uint32_t header;
  if (o.revision == 0) {
    const uint32_t ids = 0x120, per_track = 26;
    // The table has a fixed size whatever the geometry: 288 + 163 * 26 * 16 + 16 = 68112 bytes.
    header = ids + 163 * per_track * 16 + 16;
    out->assign(header, 0);
    // Runs over all 163 rows; a track beyond the geometry has an empty list, so its 26 entries are
    // all marked unused.
    for (uint32_t t = 0; t < 163; t++) {
      std::vector<uint32_t> rs;
      if (t < tracks) rs = track_sectors(g, t, o.status, o.reverse);
      for (uint32_t k = 0; k < per_track; k++) {
        uint8_t* id = &(*out)[ids + (t * per_track + k) * 16];
        if (k >= rs.size()) {
          id[0] = 0xFF;   // unused
          continue;
        }
        const uint32_t lba = t * g.sectors + rs[k];
        id[0] = uint8_t(t / g.heads), id[1] = uint8_t(t % g.heads), id[2] = uint8_t(rs[k] + 1), id[3] = n;
        id[4] = 1;   // MFM
        id[6] = uint8_t(status_byte(o.status, lba));
        const uint8_t* d = flat + size_t(lba) * g.sector_size;
        data.insert(data.end(), d, d + g.sector_size);
      }
    }
  } else {
    // The fixed part, then each track's header and IDs.
    std::vector<uint8_t> heads;
    // An entry left at 0 means that the track has no header.
    std::vector<uint32_t> at(164, 0);
    const uint32_t fixed = 0x3C0;
    for (uint32_t t = 0; t < tracks; t++) {
      const std::vector<uint32_t> rs = track_sectors(g, t, o.status, o.reverse);
      if (rs.empty()) continue;   // unformatted: no track header
      // The headers are gathered apart from the fixed part, so its length is added to get a file
      // offset. With 8 sectors and no special read a header takes 16 + 8 * 16 = 144 bytes, which
      // puts track 1 at 960 + 144 = 1104.
      at[t] = fixed + uint32_t(heads.size());
      const uint32_t specials = o.special_reads ? 1 : 0;
      std::vector<uint8_t> th(16 + 16 * (rs.size() + specials), 0);
      put16(&th[0], uint32_t(rs.size()));
      put16(&th[2], specials);
      for (size_t k = 0; k < rs.size(); k++) {
        uint8_t* id = &th[16 + 16 * k];
        const uint32_t lba = t * g.sectors + rs[k];
        id[0] = uint8_t(t / g.heads), id[1] = uint8_t(t % g.heads), id[2] = uint8_t(rs[k] + 1), id[3] = n;
        id[4] = 1;   // MFM
        id[6] = uint8_t(status_byte(o.status, lba));
        id[10] = uint8_t(o.retries);
        const uint8_t* d = flat + size_t(lba) * g.sector_size;
        data.insert(data.end(), d, d + g.sector_size);
        for (uint32_t c = 0; c < o.retries; c++)
          for (uint32_t i = 0; i < g.sector_size; i++) data.push_back(uint8_t(~d[i]));
      }
      // The special read takes the row after the last ID, and its bytes follow all sector data of
      // the track. The length stored here must match the number of bytes appended.
      if (specials) {
        uint8_t* sp = &th[16 + 16 * rs.size()];
        sp[0] = 0x02;   // read diagnostic
        sp[1] = uint8_t(t / g.heads), sp[2] = uint8_t(t % g.heads), sp[3] = 1, sp[4] = n;
        put32(sp + 10, 64);
        data.insert(data.end(), 64, 0xAA);
      }
      heads.insert(heads.end(), th.begin(), th.end());
    }
    header = fixed + uint32_t(heads.size());
    out->assign(fixed, 0);
    for (uint32_t t = 0; t < 164; t++) put32(&(*out)[0x120 + 4 * t], at[t]);
    out->insert(out->end(), heads.begin(), heads.end());
  }
  memcpy(out->data(), o.revision ? "T98FDDIMAGE.R1" : "T98FDDIMAGE.R0", 14);
  // At this point the output is exactly header bytes long, so the field gives the offset where the
  // sector data begins.
  put32(&(*out)[0x110], header);
  (*out)[0x115] = uint8_t(g.heads);
  out->insert(out->end(), data.begin(), data.end());
  return 0;
}

// The ID table takes 160 * 26 rows of 12 bytes from DCh, ending at 220 + 49920 = 50140; the data
// starts 32 bytes later. Unlike the NFD IDs, each row holds the offset of its data.
int image_write_fdd(const uint8_t* flat, size_t size, const ImageGeometry& g, const FddOptions& o,
                    std::vector<uint8_t>* out) {
  const uint32_t ids = 0xDC, per_track = 26, data_start = 50172;
  const uint32_t tracks = g.cylinders * g.heads;
  if (!imagewrite_fits(size, g) || g.heads != 2 || g.sectors > per_track || tracks > 160) return -1;
  if (o.status && o.status->size() != tracks * g.sectors) return -1;
  out->assign(data_start, 0);
  memcpy(out->data(), "VFD1.00", 8);
  // Marks every row as empty first, so rows that no sector claims below need no further care.
  for (uint32_t i = 0; i < 160 * per_track; i++) (*out)[ids + 12 * i] = 0xFF;   // no sector
  const uint8_t n = uint8_t(imagewrite_size_code(g.sector_size));
  uint32_t fills = 0;
  for (uint32_t t = 0; t < tracks; t++) {
    const std::vector<uint32_t> rs = track_sectors(g, t, o.status, false);
    // Only the row moves, while the ID still names track t: with 160 tracks, the IDs of track 0
    // land in row 159.
    const uint32_t row = o.scramble ? tracks - 1 - t : t;
    for (size_t k = 0; k < rs.size(); k++) {
      uint8_t* id = &(*out)[ids + 12 * (row * per_track + k)];
      const uint8_t* d = flat + (size_t(t) * g.sectors + rs[k]) * g.sector_size;
      id[0] = uint8_t(t / 2), id[1] = uint8_t(t % 2), id[2] = uint8_t(rs[k] + 1), id[3] = n;
      id[6] = 1;                                // MF
      id[7] = g.sector_size == 1024 ? 1 : 0;    // HD
      // The fill value goes into the ID and no data is stored. The offset alternates between 0 for
      // the first such sector and FFFFFFFFh for the second.
      if (all_bytes(d, g.sector_size, d[0])) {
        id[4] = d[0];
        put32(id + 8, fills++ % 2 ? 0xFFFFFFFFu : 0);
      } else {
        // The offset must be written before the insert: the insert can move the buffer and leave
        // id dangling. The size at this moment is where the data will land.
        put32(id + 8, uint32_t(out->size()));
        out->insert(out->end(), d, d + g.sector_size);
      }
    }
  }
  return 0;
}

namespace {

// The DCP media byte of a geometry, or -1.
int dcp_media(const ImageGeometry& g) {
  // A geometry has to match a row in full: 80 cylinders, 9 sectors of 512 bytes and two heads give
  // 05h.
  static const struct {
    uint8_t media;
    uint32_t cylinders, sectors, size;
  } kMedia[] = {{0x01, 77, 8, 1024}, {0x02, 80, 15, 512}, {0x03, 80, 18, 512},
                {0x04, 80, 8, 512},  {0x05, 80, 9, 512},  {0x08, 77, 9, 1024}};
  for (const auto& m : kMedia)
    if (g.heads == 2 && g.cylinders == m.cylinders && g.sectors == m.sectors && g.sector_size == m.size) return m.media;
  return -1;
}

}  // namespace

int image_write_dcp(const uint8_t* flat, size_t size, const ImageGeometry& g, bool all_tracks,
                    std::vector<uint8_t>* out) {
  const int media = dcp_media(g);
  if (!imagewrite_fits(size, g) || media < 0) return -1;
  const uint32_t track = g.sectors * g.sector_size;
  out->assign(0xA2, 0);
  (*out)[0] = uint8_t(media);
  (*out)[0xA1] = all_tracks ? 1 : 0;
  for (uint32_t t = 0; t < g.cylinders * 2; t++) {
    const uint8_t* d = flat + size_t(t) * track;
    // A skipped track keeps a 0 in the map and takes no space, so later tracks move up. If only
    // track 1 is skipped, track 2 starts at A2h plus one track length.
    if (!all_tracks && all_bytes(d, track, 0xE5)) continue;
    (*out)[1 + t] = 1;
    out->insert(out->end(), d, d + track);
  }
  return 0;
}

int image_write_dim(const uint8_t* flat, size_t size, const ImageGeometry& g, bool sparse,
                    std::vector<uint8_t>* out) {
  int media = -1;
  // Any other sector count gives -1 and is refused below, as is 512 bytes with 9 sectors.
  if (g.sector_size == 1024) media = g.sectors == 8 ? 0 : g.sectors == 9 ? 1 : -1;
  if (g.sector_size == 512) media = g.sectors == 15 ? 2 : g.sectors == 18 ? 9 : -1;
  // The map runs from byte 1 up to the signature at ABh, which leaves room for 170 tracks, or 85
  // cylinders.
  if (!imagewrite_fits(size, g) || media < 0 || g.heads != 2 || g.cylinders * 2 > 0xAA) return -1;
  const uint32_t track = g.sectors * g.sector_size;
  out->assign(0x100, 0);
  (*out)[0] = uint8_t(media);
  memcpy(&(*out)[0xAB], "DIFC HEADER  ", 13);
  for (uint32_t t = 0; t < g.cylinders * 2; t++) {
    const uint8_t* d = flat + size_t(t) * track;
    // As in the DCP writer, a track left out closes up the file, and only the map tells which
    // tracks the data belongs to.
    if (sparse && all_bytes(d, track, 0xE5)) continue;
    (*out)[1 + t] = 1;
    out->insert(out->end(), d, d + track);
  }
  return 0;
}
