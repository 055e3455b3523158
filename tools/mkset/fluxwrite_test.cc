/*
 * Writes small disks with known damage through fluxwrite, opens the results with the flux decoder
 * and compares each sector's status and data with what the damage calls for. Both geometries go
 * through all three containers, with different revolutions, jitter and speed. At the end a damage
 * spot beyond the disk has to be refused.
 */
#include "tools/mkset/fluxwrite.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/disk/flux.h"
#include "platform/disk/testutil_disk.h"

namespace {

// mkset's flux, read back by the machine's decoder: every sector as the flat
// image holds it, the damaged ones with the status their damage gives.
TEST(FluxWrite, TheDecoderReadsEveryContainerBackWithItsDamage) {
  for (uint32_t spt : {8u, 18u}) {
    const ImageGeometry g = {3, 2, spt, spt == 8 ? 1024u : 512u};
    std::vector<uint8_t> flat = disk_pattern(size_t(g.cylinders) * g.heads * g.sectors * g.sector_size, spt);
    const struct {
      int container;
      uint32_t revs;
      double jitter;
      bool rpm300;
    } cases[] = {
        {FLUXW_SCP, 2, 0.05, false}, {FLUXW_SCP, 3, 0.08, true}, {FLUXW_HFE, 1, 0, false},
        {FLUXW_KRYOFLUX, 2, 0.05, true},
    };
    for (const auto& c : cases) {
      FluxWriteOptions o;
      o.container = c.container;
      o.revs = c.revs;
      o.jitter = c.jitter;
      o.rpm300 = c.rpm300;
      // One spot each on four different tracks. At 8 sectors a track they are sectors 10, 25, 32
      // and 47, the last being the final sector of the disk.
      o.damage = {{spt + 2, FLUXW_WEAK}, {spt * 3 + 1, FLUXW_DEAD}, {spt * 4, FLUXW_MISSING}, {spt * 5 + 7, FLUXW_CONFLICT}};
      std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
      std::string error;
      ASSERT_EQ(fluxwrite(flat, g, o, &files, &error), FLUXW_OK) << error;
      std::string what = "container " + std::to_string(c.container) + ", " + std::to_string(spt) + " sectors";
      FluxDisk d;
      if (c.container == FLUXW_KRYOFLUX) {
        // 3 cylinders of 2 sides, in the order cylinder * 2 + side, so entry 3 is cylinder 1, side
        // 1.
        ASSERT_EQ(files.size(), 6u);
        EXPECT_EQ(files[3].first, "01.1.raw");
        std::vector<std::vector<uint8_t>> streams;
        for (const auto& f : files) streams.push_back(f.second);
        ASSERT_EQ(flux_open_streams(streams, &d), FLUX_OK) << what << ": " << d.reason;
      } else {
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files[0].first, "");
        ASSERT_EQ(flux_open_bytes(files[0].second.data(), files[0].second.size(), &d), FLUX_OK) << what << ": " << d.reason;
      }
      EXPECT_EQ(d.revolutions, c.revs) << what;
      ASSERT_EQ(d.geometry.sectors, g.sectors) << what;
      ASSERT_EQ(flux_sector_count(&d), g.cylinders * g.heads * g.sectors) << what;
      flux_decode_all(&d);
      for (uint32_t lba = 0; lba < flux_sector_count(&d); lba++) {
        int want = FLUX_SECTOR_GOOD;
        for (const FluxWriteDamage& dm : o.damage) {
          if (dm.lba != lba) continue;
          // A weak sector is good when a later revolution reads right. With one revolution it
          // stays bad, and a conflict has no second reading to differ from.
          want = dm.what == FLUXW_MISSING                       ? FLUX_SECTOR_MISSING
                 : dm.what == FLUXW_DEAD                        ? FLUX_SECTOR_BAD_CRC
                 : dm.what == FLUXW_WEAK && c.revs == 1         ? FLUX_SECTOR_BAD_CRC
                 : dm.what == FLUXW_CONFLICT && c.revs > 1      ? FLUX_SECTOR_CONFLICT
                                                                : FLUX_SECTOR_GOOD;
        }
        ASSERT_EQ(int(d.status[lba]), want) << what << " " << flux_sector_name(&d, lba);
        const uint8_t* p;
        if (want == FLUX_SECTOR_GOOD) {
          ASSERT_EQ(flux_read_sector(&d, lba, &p), FLUX_OK);
          // Takes in weak sectors saved by the last revolution, and the conflict sector where only
          // one was written.
          ASSERT_EQ(memcmp(p, &flat[size_t(lba) * g.sector_size], g.sector_size), 0) << what << " " << lba;
        }
      }
    }
  }
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
  std::string error;
  FluxWriteOptions o;
  o.damage = {{2464, FLUXW_DEAD}};
  // 77 * 2 * 8 makes 1232 sectors, numbered up to 1231.
  EXPECT_EQ(fluxwrite(std::vector<uint8_t>(1261568), {77, 2, 8, 1024}, o, &files, &error), FLUXW_BAD_SPOT);
  EXPECT_EQ(error, "sector 2464 is not on the disk");
}

}  // namespace
