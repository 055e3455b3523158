// Inside the container layer: what the container readers share (the sector
// index built from tracks of IDs or from flat tracks, the filler check) and
// the readers of each container, one file per kind. Not for use outside disk/.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/disk/bytes.h"
#include "platform/disk/image.h"

// One sector as its track holds it: the ID it answers to, its status, and
// where its data is in DiskImage::bytes.
struct TrackSector {
  uint8_t c, h, r, n;
  uint8_t status;
  uint32_t offset;
};
using Tracks = std::vector<std::vector<TrackSector>>;   // by physical track (cylinder * heads + head)

// Empties the image and keeps the reason: always IMAGE_NO_DISK.
int image_fail(DiskImage* image, const std::string& why);
// Indexes tracks of IDs: the geometry is the shape most tracks share (the
// size code of their first sector and how many sectors of that size they
// hold); sector (c, h, r) is the one of physical track c * heads + h whose ID
// reads c, h, r and the geometry's size code (the first of duplicates), else
// missing. 0 or IMAGE_NO_DISK.
int image_index_tracks(DiskImage* image, const Tracks& tracks, uint32_t heads, int kind);
// Indexes whole tracks of image->geometry: track t's sectors in R order from
// track_at[t] on; a track at IMAGE_NO_SECTOR (or past the vector) has every
// sector missing, or, when fill >= 0, reads as sectors of that byte.
void image_index_flat_tracks(DiskImage* image, const std::vector<uint32_t>& track_at, int fill);
// Appends `size` bytes of `byte` to image->bytes: their offset (a reader
// asks once per byte and size it needs).
uint32_t image_fill_block(DiskImage* image, uint32_t size, uint8_t byte);
// Marks every good sector whose data is the bad-sector filler repeated.
void image_mark_filler(DiskImage* image);
// "12345" for messages.
inline std::string image_num(uint64_t v) { return std::to_string(v); }

// The D88 disks chained in the file: (start, size) of each, in order; the
// chain stops at the first header that is not a D88 disk's or runs past the
// end. d88_header_ok checks one disk's first 20h bytes found at `start`.
struct D88Part {
  uint64_t start, size;
};
bool d88_header_ok(const uint8_t* header, uint64_t start, uint64_t file_size);
std::vector<D88Part> d88_chain(const ImageBytes& bytes);

// 0: "T98FDDIMAGE.R0", 1: "T98FDDIMAGE.R1", -1: no NFD signature.
int nfd_signature(const ImageBytes& bytes);
// True when the bytes carry a chain of D88 disks that ends at the file's end.
bool d88_strong(const ImageBytes& bytes);
bool fdd_signature(const ImageBytes& bytes);
bool dim_signature(const ImageBytes& bytes);
// True when the header is a DCP's and the size fits its map or every track.
bool dcp_strong(const ImageBytes& bytes);
// Parse and index image->bytes as that container: 0 or IMAGE_NO_DISK.
int open_d88(DiskImage* image);
int open_nfd0(DiskImage* image);
int open_nfd1(DiskImage* image);
int open_fdd(DiskImage* image);
int open_dcp(DiskImage* image);
int open_dim(DiskImage* image);
