// A small FAT formatter and file writer: lays out a flat sector image with
// directories and files, for mkset and the tests (no mtools needed). Files
// take the lowest free clusters in order; directories grow as they fill.
// Names are DOS path bytes, '\' separated, each component made 8.3 the way
// the reader looks it up (fat_make_83); a first byte E5h is stored as 05h.
// A layout of 4085 clusters or more is written as FAT16, else FAT12.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/disk/image.h"

enum {
  FATW_OK = 0,
  FATW_DISK_FULL = 1,     // no free cluster left
  FATW_DIR_FULL = 2,      // the root directory has no free entry
  FATW_BAD_NAME = 3,      // a component is empty, ".", ".." or has two dots
  FATW_NO_PARENT = 4,     // a directory of the path does not exist (or is a file)
  FATW_EXISTS = 5,        // the name is already in its directory
  FATW_BAD_LAYOUT = 6,    // format: the layout is no FAT12/16 floppy layout
};

struct FatLayout {
  uint32_t bytes_per_sector, sectors_per_cluster, reserved_sectors, fat_count;
  uint32_t sectors_per_fat;   // 0: the smallest that holds every cluster
  uint32_t root_entries, total_sectors;
  uint8_t media;
  uint32_t sectors_per_track, heads;
};
extern const FatLayout FAT_LAYOUT_2HD;    // PC-98 2HD: 1024-byte sectors, 8 per track, 77 cylinders
extern const FatLayout FAT_LAYOUT_1440;   // 1.44 MB: 512-byte sectors, 18 per track, 80 cylinders

struct FatWriter {
  FatLayout layout{};
  int fat_bits = 0;
  uint32_t root_start = 0, data_start = 0, cluster_count = 0;
  std::vector<uint8_t> image;   // the flat sector image
};

int fatw_format(FatWriter* w, const FatLayout& layout);
int fatw_mkdir(FatWriter* w, const char* path, uint16_t date, uint16_t time);
int fatw_add_file(FatWriter* w, const char* path, const void* data, uint32_t size, uint16_t date,
                  uint16_t time, uint8_t attr);
// Zeroes the boot sector's parameter block, as on disks of early PC-98 DOS.
void fatw_blank_parameter_block(FatWriter* w);
// The geometry of the written image (for the container writers).
ImageGeometry fatw_geometry(const FatWriter* w);
// A DOS date or time word.
uint16_t fatw_date(int year, int month, int day);
uint16_t fatw_time(int hour, int minute, int second);
