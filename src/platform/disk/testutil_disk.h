// Test support for the disk module: a temporary folder, byte patterns, and
// small FAT disks with a known tree, written by the module's own writer.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/disk/fat.h"
#include "platform/disk/fatwrite.h"

struct DiskTempDir {
  std::string root;   // removed with everything in it at destruction
  DiskTempDir();
  ~DiskTempDir();
  DiskTempDir(const DiskTempDir&) = delete;
  DiskTempDir& operator=(const DiskTempDir&) = delete;
  std::string path(const std::string& rel) const { return root + "/" + rel; }
};

// n bytes that differ from any other seed's and from any shifted copy.
std::vector<uint8_t> disk_pattern(size_t n, uint32_t seed);

// The sample tree, on a freshly formatted disk of the layout:
//   README.TXT (300 bytes, 1996-03-15 23:15:02, archive)
//   DATA\BIG.BIN (5000 bytes over several clusters), DATA\EMPTY.TXT (0 bytes),
//   DATA\SUB\DEEP.TXT (40 bytes, read-only + hidden)
void disk_make_sample(FatWriter* w, const FatLayout& layout);
extern const uint32_t DISK_SAMPLE_BIG_SIZE;

// Mounts a flat image of the geometry: FAT_OK or the mount's code.
int disk_mount_flat(const std::vector<uint8_t>& flat, const ImageGeometry& geometry, FatVolume* volume);
// Looks up a path and reads the whole file; "" with a test failure when it cannot.
std::string disk_read_file(const FatVolume* volume, const std::string& path);
// The names of a directory's entries, "NAME.EXT" each, "/" after a directory.
std::vector<std::string> disk_names(const FatVolume* volume, const std::string& dir);
