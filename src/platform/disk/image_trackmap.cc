// The containers of whole tracks behind a map of the tracks stored: DCP/DCU
// and DIM. Neither has a sector ID; the media byte gives the track's shape,
// and the map and the file's size together say which tracks the data holds.
#include <algorithm>
#include <cstring>

#include "platform/base/hostlang.h"
#include "platform/disk/image_tracks.h"

namespace {

struct Media {
  uint8_t byte;
  uint32_t cylinders, sectors, sector_size;
};
// DCP media bytes.
const Media kDcpMedia[] = {
    {0x01, 77, 8, 1024}, {0x02, 80, 15, 512}, {0x03, 80, 18, 512},
    {0x04, 80, 8, 512},  {0x05, 80, 9, 512},  {0x08, 77, 9, 1024},
};
// DIM media bytes, with the cylinders of their usual disk; the map or the
// size may give more.
const Media kDimMedia[] = {
    {0, 77, 8, 1024}, {1, 77, 9, 1024}, {2, 80, 15, 512}, {9, 80, 18, 512},
};
const uint32_t kDcpData = 0xA2, kDcpFlags = 160, kDimData = 0x100, kDimFlags = 0xAA;

const Media* find_media(const Media* table, size_t count, uint8_t byte) {
  for (size_t i = 0; i < count; i++)
    if (table[i].byte == byte) return &table[i];
  return nullptr;
}

// How a DCP's data is laid out: every one of `tracks` tracks, or the
// flagged ones (tracks 0 with *all false). False when the size fits neither.
bool dcp_layout(const ImageBytes& b, const Media& m, uint32_t* tracks, bool* all) {
  const uint64_t data = b.size() - kDcpData, track = uint64_t(m.sectors) * m.sector_size;
  for (uint32_t t : {m.cylinders * 2, kDcpFlags}) {
    if (data == t * track) return *tracks = t, *all = true, true;
  }
  uint32_t flagged = 0;
  for (uint32_t t = 0; t < kDcpFlags; t++) flagged += b[1 + t] != 0;
  *tracks = 0, *all = false;
  return data == flagged * track;
}

// The track offsets of a map: flagged tracks in order from `data` on.
std::vector<uint32_t> mapped_tracks(const uint8_t* flags, uint32_t count, uint32_t data, uint32_t track) {
  std::vector<uint32_t> at(count, IMAGE_NO_SECTOR);
  for (uint32_t t = 0; t < count; t++) {
    if (flags[t]) at[t] = data, data += track;
  }
  return at;
}

std::vector<uint32_t> every_track(uint32_t count, uint32_t data, uint32_t track) {
  std::vector<uint32_t> at(count);
  for (uint32_t t = 0; t < count; t++) at[t] = data + t * track;
  return at;
}

}  // namespace

bool dcp_strong(const ImageBytes& b) {
  if (b.size() < kDcpData) return false;
  const Media* m = find_media(kDcpMedia, std::size(kDcpMedia), b[0]);
  if (!m || b[0xA1] > 1) return false;
  for (uint32_t t = 0; t < kDcpFlags; t++)
    if (b[1 + t] > 1) return false;
  uint32_t tracks;
  bool all;
  return dcp_layout(b, *m, &tracks, &all);
}

int open_dcp(DiskImage* image) {
  const ImageBytes& b = image->bytes;
  if (b.size() < kDcpData) return image_fail(image, htext("shorter than a DCP header"));
  const Media* m = find_media(kDcpMedia, std::size(kDcpMedia), b[0]);
  if (!m) return image_fail(image, htextf("DCP media byte %s is none this reader knows", image_num(b[0]).c_str()));
  uint32_t tracks;
  bool all;
  if (!dcp_layout(b, *m, &tracks, &all)) {
    return image_fail(image, htext("the DCP's size fits neither its track map nor every track"));
  }
  const uint32_t track = m->sectors * m->sector_size;
  image->geometry = {all ? tracks / 2 : m->cylinders, 2, m->sectors, m->sector_size};
  std::vector<uint32_t> at = all ? every_track(tracks, kDcpData, track)
                                 : mapped_tracks(&b[1], kDcpFlags, kDcpData, track);
  image->kind = IMAGE_KIND_DCP;
  image_index_flat_tracks(image, at, 0xE5);   // a track not stored reads as E5h
  return IMAGE_OK;
}

bool dim_signature(const ImageBytes& b) {
  return b.size() >= kDimData && memcmp(&b[0xAB], "DIFC HEADER  ", 13) == 0;
}

// DIM: the flagged tracks when the size fits them; else every track when
// the size is whole tracks (other readers ignore the flags, so files whose
// flags are wrong exist); else no disk.
int open_dim(DiskImage* image) {
  const ImageBytes& b = image->bytes;
  if (b.size() < kDimData) return image_fail(image, htext("shorter than a DIM header"));
  const uint64_t data = b.size() - kDimData;
  ImageGeometry g;
  const Media* m = find_media(kDimMedia, std::size(kDimMedia), b[0]);
  if (!m) {   // the size alone tells the shape
    if (image_geometry_for_size(data, &g) != 0) {
      return image_fail(image, htextf("DIM media byte %s is none this reader knows, nor is its size "
                                      "a floppy's",
                                      image_num(b[0]).c_str()));
    }
    image->geometry = g;
    image->kind = IMAGE_KIND_DIM;
    image_index_flat_tracks(image, every_track(g.cylinders * g.heads, kDimData, g.sectors * g.sector_size), -1);
    return IMAGE_OK;
  }
  const uint32_t track = m->sectors * m->sector_size;
  uint32_t flagged = 0, last = 0;
  for (uint32_t t = 0; t < kDimFlags; t++) {
    if (b[1 + t]) flagged++, last = t;
  }
  std::vector<uint32_t> at;
  if (flagged && data == uint64_t(flagged) * track) {
    g = {std::max(last / 2 + 1, m->cylinders), 2, m->sectors, m->sector_size};
    at = mapped_tracks(&b[1], kDimFlags, kDimData, track);
  } else if (data % track == 0 && data / track >= 1 && data / track <= 2 * 85) {
    const uint32_t tracks = uint32_t(data / track);
    g = {(tracks + 1) / 2, 2, m->sectors, m->sector_size};
    at = every_track(tracks, kDimData, track);
  } else {
    return image_fail(image, htextf("the DIM's size (%s bytes) fits neither its %s flagged tracks "
                                    "nor whole tracks",
                                    image_num(b.size()).c_str(), image_num(flagged).c_str()));
  }
  image->geometry = g;
  image->kind = IMAGE_KIND_DIM;
  image_index_flat_tracks(image, at, 0xE5);   // as in a DCP: a track not stored is blank
  return IMAGE_OK;
}
