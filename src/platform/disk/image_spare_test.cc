#include "platform/disk/image_spare.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/disk/imagewrite.h"

namespace {

const ImageGeometry kGeometry = {2, 2, 8, 1024};   // a small 2HD-like disk

// A D88 of the flat bytes with the given per-sector status (-1: left out).
DiskImage d88(const std::vector<uint8_t>& flat, const std::vector<int>& status) {
  std::vector<uint8_t> out;
  EXPECT_EQ(image_write_d88(flat.data(), flat.size(), kGeometry, D88Options{"", &status, false}, &out), 0);
  DiskImage image;
  EXPECT_EQ(image_open_bytes(out.data(), out.size(), "x.d88", &image), 0);
  return image;
}

TEST(ImageSpare, BadOrMissingSectorsAreTakenFromASpareThatReadsThemGood) {
  const size_t n = 2 * 2 * 8;
  std::vector<uint8_t> first(n * 1024), second(n * 1024);
  for (size_t i = 0; i < first.size(); i++) {
    first[i] = uint8_t(i / 1024);
    second[i] = uint8_t(0x80 + i / 1024);   // tells whose bytes a sector holds
  }
  std::vector<int> bad(n, 0), spare(n, 0);
  bad[3] = 0xB0;   // a data CRC error
  bad[5] = -1;     // missing
  bad[7] = 0xB0;
  spare[7] = 0xA0;   // unreadable in the spare too
  DiskImage disk = d88(first, bad);
  const DiskImage other = d88(second, spare);

  EXPECT_EQ(image_fill_from_spare(&disk, other), 2u);
  const uint8_t* data = nullptr;
  for (uint32_t lba : {3u, 5u}) {
    ASSERT_EQ(image_read_sector(&disk, lba, &data), IMAGE_OK) << lba;
    EXPECT_EQ(data[0], 0x80 + lba);   // the spare's bytes
  }
  EXPECT_EQ(image_read_sector(&disk, 7, &data), IMAGE_UNREADABLE);
  ASSERT_EQ(image_read_sector(&disk, 4, &data), IMAGE_OK);
  EXPECT_EQ(data[0], 4);   // a good sector keeps its own bytes
  EXPECT_EQ(image_unreadable_sectors(&disk), std::vector<uint32_t>{7});
  // Nothing left that the spare can give.
  EXPECT_EQ(image_fill_from_spare(&disk, other), 0u);
}

}  // namespace
