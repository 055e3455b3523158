// Floppy disk images: the container layer. An image file is read once, whole,
// into memory (at most IMAGE_MAX_BYTES), its container is recognised and its
// sectors indexed once; after that a sector read is a look-up in memory.
// Images are read-only: nothing here ever writes to the file.
//
// The container is told by its content first (signatures and header fields),
// then by its size for raw sector images, and only then by its extension
// (which then only chooses whose complaint is reported):
//   raw     .hdm .tfd .xdf .dup .hdb .img .ima (and any name): by size only,
//           1,261,568 (2HD 77x2x8x1024), 1,474,560 (80x2x18x512),
//           1,228,800 (2HC 80x2x15x512), 737,280 (80x2x9x512),
//           655,360 (80x2x8x512)
//   FDI     dwords at 8 header size, 12 data size, 16 sector size,
//           20 sectors, 24 heads, 28 cylinders; flat data after the header
//   D88     .d88 .d98 .88d: 164 track offsets from 20h, each sector a 16-byte
//           ID (C, H, R, N, count, density, deleted, status, data size) and
//           its data; sectors are found by their ID, never by file order;
//           a status other than 00h/10h, or a missing sector, is unreadable
//   NFD r0  signature "T98FDDIMAGE.R0", header size at 110h, heads at 115h,
//           163x26 sector IDs from 120h (C = FFh unused), the data from the
//           header size on in ID order
// An NFD r1 image (told by its signature) is refused, as is a .fdd file whose
// content is none of the above: only these containers are read.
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

struct FluxDisk;

enum {
  IMAGE_OK = 0,           // opened / the sector is readable
  IMAGE_NO_DISK = 1,      // open: the file is no disk this reader knows; `reason` says why
  IMAGE_UNREADABLE = 2,   // sector read: the container marks it bad, lacks it, or it is off the disk
};

enum {
  IMAGE_KIND_NONE = 0,
  IMAGE_KIND_RAW = 1,
  IMAGE_KIND_FDI = 2,
  IMAGE_KIND_D88 = 3,
  IMAGE_KIND_NFD0 = 4,
  IMAGE_KIND_FLUX = 9,    // SCP, HFE, KryoFlux: see `flux`
};

constexpr size_t IMAGE_MAX_BYTES = 16u << 20;   // larger files are refused ("too large")

struct ImageGeometry {
  uint32_t cylinders = 0, heads = 0, sectors = 0;   // sectors per track
  uint32_t sector_size = 0;                         // bytes
};

struct DiskImage {
  int kind = IMAGE_KIND_NONE;
  ImageGeometry geometry;
  bool protect_flag = false;        // the container's own write-protect mark
  std::vector<uint8_t> bytes;       // the whole file
  // Per logical sector: its offset in `bytes`, or IMAGE_NO_SECTOR.
  std::vector<uint32_t> sector_at;
  std::string reason;               // why the file is no disk (open failed)
  // A flux image: the decoder's disk, which holds the sectors (decoded as
  // they are read; the pointer is shared, so decoding goes on through a
  // const image). bytes and sector_at stay empty.
  std::shared_ptr<FluxDisk> flux;
};
constexpr uint32_t IMAGE_NO_SECTOR = 0xFFFFFFFFu;

// Reads and indexes the image file at host_path (a symlink counts as its
// target; a block device is read like a file; a folder of KryoFlux streams
// is a flux disk). 0 or IMAGE_NO_DISK.
int image_open(const char* host_path, DiskImage* image);
// The same for bytes already in memory; file_name gives the extension.
int image_open_bytes(const uint8_t* data, size_t size, const char* file_name, DiskImage* image);
// A flat sector image of the given geometry (tests, the FAT layer alone).
int image_open_flat(const uint8_t* data, size_t size, const ImageGeometry& geometry,
                    DiskImage* image);

// Sector `lba`: 0 with *data pointing at its geometry.sector_size bytes, or
// IMAGE_UNREADABLE.
int image_read_sector(const DiskImage* image, uint32_t lba, const uint8_t** data);
uint32_t image_sector_count(const DiskImage* image);

// True when the file name ends (any case) in an image extension.
bool image_name_is_image(const char* file_name);
// The raw geometry of an image of exactly `size` bytes: 0, or -1 when the
// size is no raw floppy size.
int image_geometry_for_size(uint64_t size, ImageGeometry* geometry);
// The status of sector `lba` as a word for messages: "good", "unreadable";
// a flux sector's own ("CRC error", "missing", "conflict"), its track
// decoded first.
const char* image_sector_state(const DiskImage* image, uint32_t lba);
// The sector's address as messages give it: "C12 H0 R3".
std::string image_sector_address(const DiskImage* image, uint32_t lba);
// "D88", "FDI", "NFD r0", "raw", "flux".
const char* image_kind_name(int kind);
// For the disk list: e.g. "D88 1232 KB (77x2x8x1024)".
std::string image_description(const DiskImage* image);
