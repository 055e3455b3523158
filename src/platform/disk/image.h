// Floppy disk images: the container layer. An image file is read once, whole,
// into memory (at most IMAGE_MAX_BYTES), its container is recognised and its
// sectors indexed once; after that a sector read is a look-up in memory.
// Images are read-only: nothing here ever writes to the file.
//
// The file's bytes as read are kept apart (DiskImage::file_bytes), so that
// they can be put into a sealed memory file and handed to another process
// (image_bytes.h), which maps them (image_open_sealed) in place of reading
// the file again and pays only for the pages it looks at.
//
// The container is told by its content first (signatures and header fields),
// then by its size for raw sector images, and only then by its extension
// (which then only chooses whose complaint is reported):
//   raw     .hdm .tfd .xdf .dup .hdb .img .ima .2hd .hd5 ... (and any name):
//           by size only: 1,261,568 (2HD 77x2x8x1024) and the 2HD of 78 to
//           82 cylinders (1,277,952 to 1,343,488), 1,419,264 (77x2x9x1024),
//           1,474,560 (80x2x18x512), 1,228,800 (2HC 80x2x15x512), 737,280
//           (80x2x9x512), 655,360 (80x2x8x512); 1,261,824 is a 2HD image
//           behind a 256-byte header (.dip, .fim)
//   FDI     dwords at 8 header size, 12 data size, 16 sector size,
//           20 sectors, 24 heads, 28 cylinders; flat data after the header
//   D88     .d88 .d98 .88d .d77: 164 track offsets from 20h, each sector a
//           16-byte ID (C, H, R, N, count, density, deleted, status, data
//           size) and its data; a status other than 00h/10h is unreadable.
//           Several disks may follow each other in one file, each disk's
//           size dword (1Ch) saying where the next begins: disk k of the
//           file is opened by its index (image_open_disk)
//   NFD r0  "T98FDDIMAGE.R0", header size at 110h, heads at 115h, 163x26
//           sector IDs from 120h (C = FFh unused; status at offset 6), the
//           data from the header size on in ID order
//   NFD r1  "T98FDDIMAGE.R1", 164 track-header offsets from 120h (0: no
//           track); per track its sector IDs (status at offset 6, retry
//           count at 10) and special reads; data from the header size on in
//           track order, each sector followed by its retry copies (passed
//           over), then the special reads' data (passed over)
//   FDD     Virtual98 "VFD1.00"/"VFD1.01": 160x26 IDs of 12 bytes from DCh
//           (C = FFh none); each ID is placed by its own C*2+H and R; a data
//           offset of 0 or FFFFFFFFh is a sector of 128<<N fill bytes
//   DCP     .dcp .dcu: media byte at 0, 160 track flags from 1, data from
//           A2h: the flagged tracks in order, or every track when the size
//           fits every track; a track not stored reads as E5h bytes
//   DIM     media byte at 0, track flags from 1, "DIFC HEADER  " at ABh,
//           data from 100h: the flagged tracks when the size fits them, else
//           every track when it fits those; a track not stored reads as E5h
// In the track containers a sector is found by its ID, never by its place in
// the file: sector (c, h, r) is the one whose ID reads c, h, r on physical
// track c * heads + h.
//
// Every logical sector carries its address (C, H, R, N) and a status. Any
// status but IMAGE_SECTOR_GOOD makes it unreadable: the container marks it
// bad (D88 status other than 00h/10h, NFD status other than 0), no sector
// answers to its ID, or its data is the filler `-=[BAD SECTOR]=-` repeated
// (what a flux-imaging tool writes into a raw image for a sector it could
// not read). A flux decoder fills the same index, with the CRC-error and
// conflict statuses of its own.
//
// Flux images (.scp, .hfe, and a folder of KryoFlux stream files; flux.h)
// are disks of the kind IMAGE_KIND_FLUX: told by their signature (a folder
// by its stream files), up to FLUX_MAX_BYTES, never read whole; their
// sectors are decoded a track at a time as reads reach them, through the
// same sector read as every other container.
//
// Sectors are numbered logically (LBA): cylinder, then head, then sector,
// with the geometry of the image. fat.h mounts the file system on top and
// says how the DOS layer uses both. The module keeps no global state.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/disk/image_bytes.h"

struct FluxDisk;

enum {
  IMAGE_OK = 0,           // opened / the sector is readable
  IMAGE_NO_DISK = 1,      // open: the file is no disk this reader knows (or has no disk k); `reason` says why
  IMAGE_UNREADABLE = 2,   // sector read: the sector's status is not good, or it is off the disk
  IMAGE_NOT_SEALED = 3,   // image_open_sealed: the descriptor is no sealed image of that size (nothing opened)
};

enum {
  IMAGE_KIND_NONE = 0,
  IMAGE_KIND_RAW = 1,
  IMAGE_KIND_FDI = 2,
  IMAGE_KIND_D88 = 3,
  IMAGE_KIND_NFD0 = 4,
  IMAGE_KIND_NFD1 = 5,
  IMAGE_KIND_FDD = 6,
  IMAGE_KIND_DCP = 7,
  IMAGE_KIND_DIM = 8,
  IMAGE_KIND_FLUX = 9,    // SCP, HFE, KryoFlux: see `flux`
};

// The status of a logical sector.
enum {
  IMAGE_SECTOR_GOOD = 0,       // its data reads as it stands
  IMAGE_SECTOR_MARKED_BAD = 1, // the container marks it failed (its status byte)
  IMAGE_SECTOR_MISSING = 2,    // no sector answers to its ID (or its track is not there)
  IMAGE_SECTOR_FILLER = 3,     // its data is the imaging tool's filler for a sector it could not read
  IMAGE_SECTOR_CRC_ERROR = 4,  // flux: no copy of it read with a right CRC
  IMAGE_SECTOR_CONFLICT = 5,   // flux: copies with a right CRC that differ
};

constexpr size_t IMAGE_MAX_BYTES = 16u << 20;   // larger files are refused ("too large")

struct ImageGeometry {
  uint32_t cylinders = 0, heads = 0, sectors = 0;   // sectors per track
  uint32_t sector_size = 0;                         // bytes
};

// One logical sector: the address the controller asks for, its status, and
// where its data is in DiskImage::bytes (IMAGE_NO_SECTOR when it has none).
struct ImageSector {
  uint8_t c = 0, h = 0, r = 0, n = 0;
  uint8_t status = IMAGE_SECTOR_MISSING;
  uint32_t offset = 0xFFFFFFFFu;
};
constexpr uint32_t IMAGE_NO_SECTOR = 0xFFFFFFFFu;

struct DiskImage {
  int kind = IMAGE_KIND_NONE;
  ImageGeometry geometry;
  bool protect_flag = false;        // the container's own write-protect mark
  // The disk's bytes: the whole file (for a file of several disks, this
  // disk's part of it), then the data of sectors the container describes
  // without storing them (fill-byte sectors, tracks not stored).
  ImageBytes bytes;
  // Opened from a file (image_open_disk) or a sealed memory file
  // (image_open_sealed): the whole file's bytes as they were read, whatever
  // became of `bytes` since (this disk's part cut out, sectors added); null
  // for bytes from memory and for a flux image.
  std::shared_ptr<const ImageFileBytes> file_bytes;
  std::vector<ImageSector> sectors;   // per logical sector
  std::string reason;               // why the file is no disk (open failed)
  // A flux image: the decoder's disk, which holds the sectors (decoded as
  // they are read; the pointer is shared, so decoding goes on through a
  // const image). bytes and sectors stay empty.
  std::shared_ptr<FluxDisk> flux;
};

// Reads and indexes the image file at host_path (a symlink counts as its
// target; a block device is read like a file; a folder of KryoFlux streams
// is a flux disk); for a file of several disks, its first. 0 or
// IMAGE_NO_DISK.
int image_open(const char* host_path, DiskImage* image);
// Disk `index` (from 0) of the file: 0, or IMAGE_NO_DISK (also when the file
// holds fewer disks).
int image_open_disk(const char* host_path, uint32_t index, DiskImage* image);
// Disk `index` of the bytes of a sealed memory file of `file.size` bytes
// (`fd`, which stays the caller's: image_seal_bytes of another process's
// file_bytes, handed on), which the image maps; `file` is kept as the
// file_bytes' own, file_name gives the extension. 0, IMAGE_NO_DISK (as the
// file's bytes would), or IMAGE_NOT_SEALED (fd is no memory file sealed
// against every change, of that size, holding no flux image): then nothing
// is opened.
int image_open_sealed(int fd, const ImageFileId& file, const char* file_name, uint32_t index,
                      DiskImage* image);
// The same for bytes already in memory; file_name gives the extension.
int image_open_bytes(const uint8_t* data, size_t size, const char* file_name, DiskImage* image);
int image_open_bytes_disk(const uint8_t* data, size_t size, const char* file_name, uint32_t index,
                          DiskImage* image);
// How many disks the file holds: the D88 disks chained by their size
// dwords (at least 2 when the file holds several), else 1. Reads only the
// disks' headers, so it is cheap for a folder listing; 1 also when the file
// cannot be read (the open then says why).
uint32_t image_disk_count(const char* host_path);
uint32_t image_disk_count_bytes(const uint8_t* data, size_t size);
// A flat sector image of the given geometry (tests, the FAT layer alone).
int image_open_flat(const uint8_t* data, size_t size, const ImageGeometry& geometry,
                    DiskImage* image);

// Sector `lba`: 0 with *data pointing at its geometry.sector_size bytes, or
// IMAGE_UNREADABLE (any status but good).
int image_read_sector(const DiskImage* image, uint32_t lba, const uint8_t** data);
uint32_t image_sector_count(const DiskImage* image);
// The status of sector `lba` (IMAGE_SECTOR_MISSING off the disk); of a flux
// image, its track decoded first.
int image_sector_status(const DiskImage* image, uint32_t lba);
// The sector's address as messages give it: "C12 H0 R3" ("" off the disk).
std::string image_sector_name(const DiskImage* image, uint32_t lba);
// What a status means, for messages: "good", "marked bad", "missing",
// "filler", "CRC error", "conflict".
const char* image_status_name(int status);
// The LBAs of every sector whose status is not good, in order (a flux image
// decoded whole first).
std::vector<uint32_t> image_unreadable_sectors(const DiskImage* image);

// True when the file name ends (any case) in an image extension.
bool image_name_is_image(const char* file_name);
// The raw geometry of an image of exactly `size` bytes: 0, or -1 when the
// size is no raw floppy size. *header (may be null) is the bytes before the
// sectors (256 for a 2HD image behind a header, else 0).
int image_geometry_for_size(uint64_t size, ImageGeometry* geometry, uint32_t* header = nullptr);
// "D88", "FDI", "NFD r0", "NFD r1", "FDD", "DCP", "DIM", "raw", "flux".
const char* image_kind_name(int kind);
// For the disk list: e.g. "D88 1232 KB (77x2x8x1024)".
std::string image_description(const DiskImage* image);
