/*
 * Builds the FAT fixtures shared by the disk tests and reads them back through the module's own
 * calls. disk_make_sample formats a writer and fills it from disk_pattern, so a test can
 * regenerate the expected bytes from the same size and seed. disk_mount_flat turns an image into a
 * volume, which disk_read_file and disk_names then query. Those two record a test failure and
 * return an empty result, so the calling test runs on.
 */
#include "platform/disk/testutil_disk.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

const uint32_t DISK_SAMPLE_BIG_SIZE = 5000;

DiskTempDir::DiskTempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "velko-disk-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  root = tmpl;
}

DiskTempDir::~DiskTempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

std::vector<uint8_t> disk_pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> out(n);
  // The added constant keeps seed 0 from starting the shifts at zero, a state they would never
  // leave.
  uint32_t x = seed * 2654435761u + 12345;
  for (size_t i = 0; i < n; i++) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    out[i] = uint8_t(x >> 7);
  }
  return out;
}

void disk_make_sample(FatWriter* w, const FatLayout& layout) {
  // A failed ASSERT returns from this function only, so the caller goes on with a half-built disk
  // unless it checks for a fatal failure.
  ASSERT_EQ(fatw_format(w, layout), FATW_OK);
  uint16_t date = fatw_date(1996, 3, 15), time = fatw_time(23, 15, 2);
  auto readme = disk_pattern(300, 1), big = disk_pattern(DISK_SAMPLE_BIG_SIZE, 2), deep = disk_pattern(40, 3);
  ASSERT_EQ(fatw_add_file(w, "README.TXT", readme.data(), 300, date, time, 0x20), FATW_OK);
  ASSERT_EQ(fatw_mkdir(w, "DATA", date, time), FATW_OK);
  ASSERT_EQ(fatw_add_file(w, "DATA\\BIG.BIN", big.data(), DISK_SAMPLE_BIG_SIZE, date, time, 0), FATW_OK);
  ASSERT_EQ(fatw_add_file(w, "DATA\\EMPTY.TXT", nullptr, 0, date, time, 0), FATW_OK);
  ASSERT_EQ(fatw_mkdir(w, "DATA\\SUB", date, time), FATW_OK);
  ASSERT_EQ(fatw_add_file(w, "DATA\\SUB\\DEEP.TXT", deep.data(), 40, date, time, 0x03), FATW_OK);
}

int disk_mount_flat(const std::vector<uint8_t>& flat, const ImageGeometry& geometry, FatVolume* volume) {
  *volume = FatVolume();
  // A rejected image is folded into a FAT code, so callers compare against one set of values.
  if (image_open_flat(flat.data(), flat.size(), geometry, &volume->image) != IMAGE_OK) return FAT_NO_FILE_SYSTEM;
  return fat_mount(volume);
}

std::string disk_read_file(const FatVolume* volume, const std::string& path) {
  FatEntry e;
  int r = fat_lookup(volume, path.data(), path.size(), &e);
  if (r != FAT_OK) {
    ADD_FAILURE() << path << ": look-up gives " << r;
    return "";
  }
  std::string bytes(e.size, '\0');
  uint32_t done = 0;
  r = fat_read(volume, &e, 0, bytes.data(), e.size, &done);
  if (r != FAT_OK || done != e.size) {
    ADD_FAILURE() << path << ": read gives " << r << ", " << done << " of " << e.size << " bytes";
    return "";
  }
  return bytes;
}

std::vector<std::string> disk_names(const FatVolume* volume, const std::string& dir) {
  FatEntry d;
  std::vector<FatEntry> list;
  std::vector<std::string> names;
  if (fat_lookup(volume, dir.data(), dir.size(), &d) != FAT_OK || fat_list(volume, &d, &list) != FAT_OK) {
    ADD_FAILURE() << dir << ": cannot be listed";
    return names;
  }
  for (const FatEntry& e : list) {
    // Eight name characters, the dot, three of extension and the closing zero make 13.
    char name[13];
    fat_entry_name(&e, name);
    names.push_back(std::string(name) + (e.attr & 0x10 ? "/" : ""));
  }
  return names;
}
