// FAT12/FAT16 file systems on floppy disk images, read-only.
//
// How the DOS layer uses it: image_name_is_image tells which entries of a
// floppy folder are image disks. When one goes into the slot, fat_open
// reads, indexes and mounts it once; FAT_NO_FILE_SYSTEM means it is no disk,
// and volume.reason is the text for the disk list and the stderr line. Each
// DOS call then looks its path up with fat_lookup (FAT_NOT_FOUND -> error 2,
// FAT_PATH_NOT_FOUND -> error 3), find first/next walk fat_list, and reads
// of an open file are fat_read of byte ranges of its FatEntry (the handle
// keeps the entry and its position). Every FAT_DATA_ERROR (a sector the
// container marks unreadable, or a cluster chain that loops, leaves the disk
// or ends early) is the critical error "data error", as a damaged spot is;
// `damaged =` spots are checked by the DOS layer before it calls fat_read.
// The disk is write-protected and fat_free_bytes is 0. Nothing is cached
// beyond the volume, so it is dropped when the disk leaves the slot.
//
// Names are the 8.3 directory entries as bytes (Shift-JIS; a first byte 05h
// reads as E5h). Deleted entries, volume labels and long-name entries are
// skipped. The module keeps no global state.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/disk/image.h"

enum {
  FAT_OK = 0,
  FAT_NOT_FOUND = 1,        // look-up: the last component of the path is not in its directory
  FAT_PATH_NOT_FOUND = 2,   // look-up: a directory on the way is missing, is a file, or the path is malformed
  FAT_DATA_ERROR = 3,       // an unreadable sector, or a cluster chain that loops, leaves the disk or ends early
  FAT_NO_FILE_SYSTEM = 4,   // mount: no usable FAT on the disk (or the image is no disk); `reason` says why
  FAT_NOT_A_FILE = 5,       // read: the entry is a directory; list: the entry is a file
};

struct FatEntry {
  uint8_t name[11] = {};     // 8 + 3 bytes, blank-padded, as on the disk (05h -> E5h)
  uint8_t attr = 0;          // DOS attribute byte (10h: directory)
  uint16_t time = 0, date = 0;   // DOS time and date words of the last write
  uint32_t size = 0;         // bytes (0 for directories)
  uint32_t cluster = 0;      // first cluster; 0: no data (empty file, or the root directory)
  bool is_root = false;      // the root directory (what the empty path names)
};

struct FatVolume {
  DiskImage image;
  std::string reason;              // why the mount failed
  bool from_bpb = false;           // the layout came from the boot sector, not from the geometry
  int fat_bits = 0;                // 12 or 16
  uint32_t bytes_per_sector = 0, sectors_per_cluster = 0;
  uint32_t reserved_sectors = 0, fat_count = 0, sectors_per_fat = 0;
  uint32_t root_entries = 0, total_sectors = 0;
  uint8_t media = 0;
  uint32_t root_start = 0, root_sectors = 0, data_start = 0;
  uint32_t cluster_count = 0;      // data clusters, numbered 2 .. cluster_count + 1
  std::vector<uint8_t> fat;        // the allocation table, one copy
  std::vector<bool> fat_bad;       // per sector of `fat`: unreadable in every copy
};

// Opens the image file (image_open) and mounts it: FAT_OK, or
// FAT_NO_FILE_SYSTEM with volume->reason (the container's reason when the
// file is no disk).
int fat_open(const char* host_path, FatVolume* volume);
// The same for disk `index` (from 0) of a file of several disks.
int fat_open_disk(const char* host_path, uint32_t index, FatVolume* volume);
// Mounts volume->image, already opened: FAT_OK or FAT_NO_FILE_SYSTEM.
int fat_mount(FatVolume* volume);

// Looks up a DOS path relative to the disk root: bytes, components separated
// by '\' or '/', a leading separator allowed; "." and ".." are resolved by
// name (".." at the root stays there). Letters a-z match A-Z; Shift-JIS
// double-byte characters match as they stand. The empty path is the root.
int fat_lookup(const FatVolume* volume, const char* path, size_t length, FatEntry* entry);
// Every entry of a directory (the root, or an entry fat_lookup or fat_list
// gave) in disk order, "." and ".." included. FAT_OK, FAT_DATA_ERROR (out
// holds what was read before the error) or FAT_NOT_A_FILE.
int fat_list(const FatVolume* volume, const FatEntry* dir, std::vector<FatEntry>* out);
// Reads [offset, offset + count) of a file, clipped at its size: FAT_OK with
// *done bytes, FAT_DATA_ERROR when any sector of the range cannot be read or
// the chain does not reach it (then *done is 0), FAT_NOT_A_FILE.
int fat_read(const FatVolume* volume, const FatEntry* file, uint32_t offset, void* buf,
             uint32_t count, uint32_t* done);
// The logical sector that holds byte `offset` of a file: FAT_OK with *lba,
// FAT_DATA_ERROR when the chain does not reach it or the offset is past the
// file's end, FAT_NOT_A_FILE.
int fat_sector_of(const FatVolume* volume, const FatEntry* file, uint32_t offset, uint32_t* lba);
// The first sector of [offset, offset + count) of a file that cannot be
// read (after a fat_read that failed): FAT_OK with *lba, or FAT_DATA_ERROR
// when the chain itself fails before such a sector (then none is named).
int fat_unreadable_in(const FatVolume* volume, const FatEntry* file, uint32_t offset, uint32_t count,
                      uint32_t* lba);
uint64_t fat_free_bytes(const FatVolume* volume);    // 0: the disk is read-only
uint64_t fat_total_bytes(const FatVolume* volume);   // the data area: clusters x cluster size

// The entry's name as DOS shows it: "NAME.EXT", "NAME", zero-terminated.
void fat_entry_name(const FatEntry* entry, char out[13]);
// A path component in 8.3 form as the directory holds it: name and
// extension blank-padded, a-z upper-cased (never the trail byte of a
// Shift-JIS character), an over-long name or extension cut as DOS cuts it,
// a first byte E5h kept as E5h (the disk stores it as 05h). 0, or -1 for ""
// or a component with more than one dot.
int fat_make_83(const char* component, size_t length, uint8_t out[11]);
// The next component of a DOS path from *pos on (separators '\\' and '/',
// never the trail byte of a Shift-JIS character): its start and length, and
// *pos past its separator. False at the end of the path.
bool fat_path_component(const char* path, size_t length, size_t* pos, size_t* start, size_t* len);
