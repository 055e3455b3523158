// The containers' details that can go wrong, each shown twice: on images
// made by the module's writers, and on small images built here byte by byte,
// so that one fault cannot hide in the writer and the reader at once.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "platform/disk/bytes.h"
#include "platform/disk/image.h"
#include "platform/disk/imagewrite.h"
#include "platform/disk/testutil_disk.h"

namespace {

struct Sample {
  FatWriter w;
  ImageGeometry g;
  Sample() {
    disk_make_sample(&w, FAT_LAYOUT_2HD);
    g = fatw_geometry(&w);
  }
  uint32_t sectors() const { return g.cylinders * g.heads * g.sectors; }
};

DiskImage opened(const std::vector<uint8_t>& bytes, const char* name, uint32_t index = 0) {
  DiskImage image;
  EXPECT_EQ(image_open_bytes_disk(bytes.data(), bytes.size(), name, index, &image), IMAGE_OK) << image.reason;
  return image;
}

// The sector's bytes as a string ("" when it is unreadable).
std::string sector(const DiskImage& image, uint32_t lba) {
  const uint8_t* s;
  if (image_read_sector(&image, lba, &s) != IMAGE_OK) return "";
  return std::string(reinterpret_cast<const char*>(s), image.geometry.sector_size);
}
std::string bytes_of(const std::vector<uint8_t>& flat, uint32_t lba, uint32_t size) {
  return std::string(reinterpret_cast<const char*>(&flat[size_t(lba) * size]), size);
}

TEST(ImageD88Set, EveryDiskOfAFileOfSeveralOpensByItsIndex) {
  std::vector<uint8_t> set, flats[3];
  for (int k = 0; k < 3; k++) {
    Sample s;
    std::vector<uint8_t> file = disk_pattern(700, uint32_t(k + 10));
    ASSERT_EQ(fatw_add_file(&s.w, "WHICH.BIN", file.data(), 700, 0, 0, 0x20), FATW_OK);
    flats[k] = s.w.image;
    std::vector<uint8_t> d88;
    ASSERT_EQ(image_write_d88(flats[k].data(), flats[k].size(), s.g, D88Options{"SET", nullptr, k == 1}, &d88), 0);
    set.insert(set.end(), d88.begin(), d88.end());
  }
  DiskTempDir dir;
  ASSERT_EQ(image_save(dir.path("set.d77").c_str(), set), 0);
  EXPECT_EQ(image_disk_count(dir.path("set.d77").c_str()), 3u);
  EXPECT_EQ(image_disk_count_bytes(set.data(), set.size()), 3u);
  for (uint32_t k = 0; k < 3; k++) {
    SCOPED_TRACE(k);
    DiskImage image;
    ASSERT_EQ(image_open_disk(dir.path("set.d77").c_str(), k, &image), IMAGE_OK) << image.reason;
    EXPECT_EQ(image.kind, IMAGE_KIND_D88);
    for (uint32_t lba : {0u, 20u, 100u, 1231u}) EXPECT_EQ(sector(image, lba), bytes_of(flats[k], lba, 1024));
  }
  DiskImage image;
  EXPECT_EQ(image_open_disk(dir.path("set.d77").c_str(), 3, &image), IMAGE_NO_DISK);
  EXPECT_NE(image.reason.find("holds no disk 4"), std::string::npos) << image.reason;

  // One disk, and a file whose second header is no disk's: one disk each.
  std::vector<uint8_t> one(set.begin(), set.begin() + long(le32(&set[0x1C])));
  EXPECT_EQ(image_disk_count_bytes(one.data(), one.size()), 1u);
  std::vector<uint8_t> broken = set;
  broken[one.size() + 0x1B] = 0x77;   // disk 2's media byte
  EXPECT_EQ(image_disk_count_bytes(broken.data(), broken.size()), 1u);
  EXPECT_EQ(image_open_bytes_disk(broken.data(), broken.size(), "b.d88", 1, &image), IMAGE_NO_DISK);
  EXPECT_EQ(image_disk_count(dir.path("missing.d88").c_str()), 1u);
}

// Two tiny D88 disks of one track of one 128-byte sector, chained.
TEST(ImageD88Set, AHandBuiltChainOfTwoDisks) {
  auto disk = [](uint8_t fill) {
    std::vector<uint8_t> d(0x2B0 + 16 + 128, fill);
    std::fill(d.begin(), d.begin() + 0x2B0 + 16, 0);
    d[0x1B] = 0x20;
    put32(&d[0x1C], uint32_t(d.size()));
    put32(&d[0x20], 0x2B0);
    uint8_t* id = &d[0x2B0];
    id[2] = 1;   // C0 H0 R1 N0
    put16(id + 4, 1);
    put16(id + 14, 128);
    return d;
  };
  std::vector<uint8_t> two = disk(0x11), second = disk(0x22);
  two.insert(two.end(), second.begin(), second.end());
  EXPECT_EQ(image_disk_count_bytes(two.data(), two.size()), 2u);
  EXPECT_EQ(sector(opened(two, "t.d88", 0), 0), std::string(128, '\x11'));
  EXPECT_EQ(sector(opened(two, "t", 1), 0), std::string(128, '\x22'));
}

TEST(ImageStatus, NfdStatusRetryCopiesSpecialReadsAndAnUnformattedTrack) {
  Sample s;
  std::vector<int> status(s.sectors(), 0);
  status[30] = 0x01;                      // the imaging tool's failed read
  status[31] = 0x40;
  for (uint32_t r = 0; r < 8; r++) status[5 * 8 + r] = -1;   // track 5 (C2 H1): unformatted
  for (int revision : {0, 1}) {
    for (uint32_t retries : {0u, 3u}) {
      if (revision == 0 && retries) continue;
      SCOPED_TRACE(std::to_string(revision) + "/" + std::to_string(retries));
      NfdOptions o;
      o.revision = revision, o.status = &status, o.retries = retries, o.special_reads = retries > 0;
      std::vector<uint8_t> nfd;
      ASSERT_EQ(image_write_nfd(s.w.image.data(), s.w.image.size(), s.g, o, &nfd), 0);
      DiskImage image = opened(nfd, "x.nfd");
      ASSERT_EQ(image_sector_count(&image), s.sectors());
      for (uint32_t lba = 0; lba < s.sectors(); lba++) {
        int want = status[lba] == 0 ? IMAGE_SECTOR_GOOD : status[lba] > 0 ? IMAGE_SECTOR_MARKED_BAD : IMAGE_SECTOR_MISSING;
        ASSERT_EQ(image_sector_status(&image, lba), want) << lba;
        if (want == IMAGE_SECTOR_GOOD) {
          ASSERT_EQ(sector(image, lba), bytes_of(s.w.image, lba, 1024)) << lba;
        }
      }
      EXPECT_EQ(image_sector_name(&image, 30), "C1 H1 R7");
      std::vector<uint32_t> bad = image_unreadable_sectors(&image);
      ASSERT_EQ(bad.size(), 10u);
      EXPECT_EQ(bad.front(), 30u);
      EXPECT_EQ(image_sector_name(&image, bad.back()), "C2 H1 R8");
    }
  }
}

// An NFD r1 built by hand: 2 cylinders; track 1 (C0 H1) has no header; track
// 0 holds R2 before R1, R1 with one retry copy, then a special read; R2 has
// status 01h.
TEST(ImageStatus, AHandBuiltNfdR1) {
  const uint32_t fixed = 0x3C0;
  std::vector<uint8_t> b(fixed, 0);
  memcpy(b.data(), "T98FDDIMAGE.R1", 14);
  b[0x115] = 2;
  auto track = [&](uint32_t t, std::vector<std::array<uint8_t, 3>> ids, bool special) {   // (R, status, retries)
    put32(&b[0x120 + 4 * t], uint32_t(b.size()));
    std::vector<uint8_t> th(16 + 16 * (ids.size() + special), 0);
    put16(&th[0], uint32_t(ids.size()));
    put16(&th[2], special);
    for (size_t k = 0; k < ids.size(); k++) {
      uint8_t* id = &th[16 + 16 * k];
      id[0] = uint8_t(t / 2), id[1] = uint8_t(t % 2), id[2] = ids[k][0], id[3] = 0, id[6] = ids[k][1], id[10] = ids[k][2];
    }
    if (special) put32(&th[16 + 16 * ids.size() + 10], 100), th[16 + 16 * ids.size() + 9] = 1;   // 100 bytes, 1 retry
    b.insert(b.end(), th.begin(), th.end());
  };
  track(0, {{2, 1, 0}, {1, 0, 1}}, true);
  track(2, {{1, 0, 0}, {2, 0, 0}}, false);
  put32(&b[0x110], uint32_t(b.size()));
  auto data = [&](uint8_t v, size_t n) { b.insert(b.end(), n, v); };
  data(0x02, 128);                     // C0 H0 R2 (status 01h)
  data(0x01, 128), data(0xEE, 128);    // R1 and its retry copy
  data(0xDD, 200);                     // the special read, twice
  data(0x31, 128), data(0x32, 128);    // C1 H0 R1, R2
  DiskImage image = opened(b, "hand.nfd");
  EXPECT_EQ(image.kind, IMAGE_KIND_NFD1);
  ASSERT_EQ(image.geometry.cylinders, 2u);
  ASSERT_EQ(image.geometry.sectors, 2u);
  EXPECT_EQ(sector(image, 0), std::string(128, '\x01'));
  EXPECT_EQ(image_sector_status(&image, 1), IMAGE_SECTOR_MARKED_BAD);
  EXPECT_EQ(image_sector_status(&image, 2), IMAGE_SECTOR_MISSING);
  EXPECT_EQ(image_sector_name(&image, 3), "C0 H1 R2");
  EXPECT_EQ(sector(image, 4), std::string(128, '\x31'));
  EXPECT_EQ(sector(image, 5), std::string(128, '\x32'));
  b.resize(b.size() - 1);
  DiskImage cut;
  EXPECT_EQ(image_open_bytes(b.data(), b.size(), "hand.nfd", &cut), IMAGE_NO_DISK);
}

TEST(ImageStatus, TheBadSectorFillerIsUnreadableWhereverItIs) {
  Sample s;
  const char* filler = "-=[BAD SECTOR]=-";
  for (uint32_t i = 0; i < 1024; i += 16) memcpy(&s.w.image[40 * 1024 + i], filler, 16);
  memcpy(&s.w.image[41 * 1024], filler, 16);   // one copy in a sector of other bytes: data
  DiskImage raw = opened(s.w.image, "x.hdm");
  EXPECT_EQ(image_sector_status(&raw, 40), IMAGE_SECTOR_FILLER);
  EXPECT_EQ(image_sector_status(&raw, 41), IMAGE_SECTOR_GOOD);
  EXPECT_EQ(image_unreadable_sectors(&raw), std::vector<uint32_t>{40});
  EXPECT_STREQ(image_status_name(IMAGE_SECTOR_FILLER), "filler");
  std::vector<uint8_t> d88;
  ASSERT_EQ(image_write_d88(s.w.image.data(), s.w.image.size(), s.g, {}, &d88), 0);
  DiskImage image = opened(d88, "x.d88");
  EXPECT_EQ(image_unreadable_sectors(&image), std::vector<uint32_t>{40});
  EXPECT_EQ(image_sector_name(&image, 40), "C2 H1 R1");
}

// An FDD built by hand: 1 cylinder of 2 sectors of 128 bytes per head. The
// table's first rows hold C0 H1 R2, C0 H0 R2 and C0 H1 R1 (in that order,
// and in the rows of other tracks); C0 H0 R1 comes last. Two are fill-byte
// sectors (data offsets 0 and FFFFFFFFh).
TEST(ImageFdd, AHandBuiltFileOfIdsPlacedByThemselvesAndFillBytes) {
  std::vector<uint8_t> b(50172, 0);
  memcpy(b.data(), "VFD1.01", 8);
  for (uint32_t i = 0; i < 160 * 26; i++) b[0xDC + 12 * i] = 0xFF;
  auto id = [&](uint32_t row, uint8_t h, uint8_t r, uint8_t fill, uint32_t at) {
    uint8_t* p = &b[0xDC + 12 * row];
    p[0] = 0, p[1] = h, p[2] = r, p[3] = 0, p[4] = fill;
    put32(p + 8, at);
  };
  id(0, 1, 2, 0x4E, 0);
  id(26 * 7 + 3, 0, 2, 0, 50172);
  id(26 * 100, 1, 1, 0xE5, 0xFFFFFFFFu);
  id(160 * 26 - 1, 0, 1, 0, 50172 + 128);
  b.insert(b.end(), 128, 0x02);
  b.insert(b.end(), 128, 0x01);
  DiskImage image = opened(b, "hand");
  EXPECT_EQ(image.kind, IMAGE_KIND_FDD);
  ASSERT_EQ(image.geometry.cylinders, 1u);
  ASSERT_EQ(image.geometry.sectors, 2u);
  EXPECT_EQ(sector(image, 0), std::string(128, '\x01'));
  EXPECT_EQ(sector(image, 1), std::string(128, '\x02'));
  EXPECT_EQ(sector(image, 2), std::string(128, '\xE5'));
  EXPECT_EQ(sector(image, 3), std::string(128, '\x4E'));
  // A data offset into the ID table, or past the file: no disk.
  for (uint32_t at : {1000u, uint32_t(b.size())}) {
    std::vector<uint8_t> bad = b;
    put32(&bad[0xDC + 12 * (26 * 7 + 3) + 8], at);
    DiskImage no;
    EXPECT_EQ(image_open_bytes(bad.data(), bad.size(), "x.fdd", &no), IMAGE_NO_DISK) << at;
    EXPECT_NE(no.reason.find("C0 H0 R2 points at"), std::string::npos) << no.reason;
  }
}

// IDs place themselves, so a hostile file can put the rows of many tracks on
// one: a track of more sectors than one byte can number is no disk.
TEST(ImageFdd, ATrackOfMoreSectorsThanOneByteNumbersIsNoDisk) {
  std::vector<uint8_t> b(50172, 0);
  memcpy(b.data(), "VFD1.01", 8);
  for (uint32_t i = 0; i < 160 * 26; i++) {
    uint8_t* p = &b[0xDC + 12 * i];
    if (i >= 300) { p[0] = 0xFF; continue; }
    p[0] = 0, p[1] = 0, p[2] = uint8_t(i + 1), p[3] = 0, p[4] = 0xE5;
  }
  DiskImage image;
  EXPECT_EQ(image_open_bytes(b.data(), b.size(), "x.fdd", &image), IMAGE_NO_DISK);
  EXPECT_NE(image.reason.find("sectors"), std::string::npos) << image.reason;
}

TEST(ImageFdd, WrittenFillSectorsAndScrambledRowsReadBack) {
  Sample s;
  std::fill(s.w.image.begin() + 50 * 1024, s.w.image.begin() + 51 * 1024, 0x4E);
  std::vector<int> status(s.sectors(), 0);
  status[7] = -1;
  std::vector<uint8_t> fdd;
  ASSERT_EQ(image_write_fdd(s.w.image.data(), s.w.image.size(), s.g, FddOptions{&status, true}, &fdd), 0);
  EXPECT_EQ(le32(&fdd[0xDC + 12 * (153 * 26) + 8]), 50172u);   // track 0's first ID sits in track 153's row
  DiskImage image = opened(fdd, "x.fdd");
  for (uint32_t lba = 0; lba < s.sectors(); lba++) {
    if (lba == 7) {
      EXPECT_EQ(image_sector_status(&image, lba), IMAGE_SECTOR_MISSING);
      continue;
    }
    ASSERT_EQ(sector(image, lba), bytes_of(s.w.image, lba, 1024)) << lba;
  }
}

// A full disk of data sectors among sectors of one value: each of those a
// fill-byte sector (the bytes grow as the reader adds their blocks).
TEST(ImageFdd, FillSectorsAmongDataOnAFullDisk) {
  std::vector<uint8_t> flat = disk_pattern(1261568, 77);
  for (uint32_t lba = 0; lba < 1232; lba += 3) std::fill_n(flat.begin() + lba * 1024, 1024, uint8_t(lba % 5));
  for (bool scramble : {false, true}) {
    std::vector<uint8_t> fdd;
    ASSERT_EQ(image_write_fdd(flat.data(), flat.size(), {77, 2, 8, 1024}, FddOptions{nullptr, scramble}, &fdd), 0);
    DiskImage image = opened(fdd, "x.fdd");
    for (uint32_t lba = 0; lba < 1232; lba++) ASSERT_EQ(sector(image, lba), bytes_of(flat, lba, 1024)) << lba;
  }
}

// Tracks of 8 x 512 bytes (media 04h, 80 cylinders), track t's bytes all t + 1.
std::vector<uint8_t> dcp_by_hand(const std::vector<int>& stored, bool map_all) {
  std::vector<uint8_t> b(0xA2, 0);
  b[0] = 0x04;
  for (int t = 0; t < 160; t++) b[1 + t] = map_all ? 1 : 0;
  for (int t : stored) {
    b[1 + t] = 1;
    b.insert(b.end(), 4096, uint8_t(t + 1));
  }
  return b;
}
std::vector<int> tracks_upto(int n) {
  std::vector<int> v;
  for (int t = 0; t < n; t++) v.push_back(t);
  return v;
}

TEST(ImageTrackMap, DcpMapsItsTracksAndFallsBackToItsSize) {
  // Tracks 0 and 2 stored: track 1 and the rest read as E5h.
  DiskImage image = opened(dcp_by_hand({0, 2}, false), "x.dcp");
  EXPECT_EQ(image.kind, IMAGE_KIND_DCP);
  ASSERT_EQ(image.geometry.cylinders, 80u);
  EXPECT_EQ(sector(image, 0), std::string(512, '\x01'));
  EXPECT_EQ(sector(image, 8), std::string(512, '\xE5'));
  EXPECT_EQ(sector(image, 16 + 7), std::string(512, '\x03'));
  EXPECT_EQ(sector(image, 159 * 8), std::string(512, '\xE5'));
  // A short map (only track 0 flagged) over every track: the size decides.
  std::vector<uint8_t> all = dcp_by_hand(tracks_upto(160), false);
  for (int t = 1; t < 160; t++) all[1 + t] = 0;
  image = opened(all, "x.dcu");
  EXPECT_EQ(sector(image, 8 * 99), std::string(512, char(100)));
  // A map that claims more than the file holds, and fits no track count: no disk.
  std::vector<uint8_t> over = dcp_by_hand({0, 1}, true);
  DiskImage no;
  EXPECT_EQ(image_open_bytes(over.data(), over.size(), "x.dcp", &no), IMAGE_NO_DISK);
  EXPECT_NE(no.reason.find("fits neither its track map nor every track"), std::string::npos) << no.reason;
  over[0] = 0x33;
  EXPECT_EQ(image_open_bytes(over.data(), over.size(), "x.dcp", &no), IMAGE_NO_DISK);
  EXPECT_NE(no.reason.find("media byte 51"), std::string::npos) << no.reason;
}

// Tracks of 8 x 1024 bytes (media 0), track t's bytes all t + 1.
std::vector<uint8_t> dim_by_hand(const std::vector<int>& flagged, int stored) {
  std::vector<uint8_t> b(0x100, 0);
  memcpy(&b[0xAB], "DIFC HEADER  ", 13);
  for (int t : flagged) b[1 + t] = 1;
  for (int t = 0; t < stored; t++) b.insert(b.end(), 8192, uint8_t(t + 1));
  return b;
}

TEST(ImageTrackMap, DimHonoursItsFlagsOnlyWhenTheSizeAgrees) {
  // Flags 0 and 5 over two stored tracks: they are tracks 0 and 5.
  DiskImage image = opened(dim_by_hand({0, 5}, 2), "x.dim");
  EXPECT_EQ(image.kind, IMAGE_KIND_DIM);
  ASSERT_EQ(image.geometry.cylinders, 77u);
  EXPECT_EQ(sector(image, 5 * 8), std::string(1024, '\x02'));
  EXPECT_EQ(sector(image, 1 * 8), std::string(1024, '\xE5'));
  // Flags for ten tracks over 154 stored: the flags are wrong, every track is read.
  image = opened(dim_by_hand(tracks_upto(10), 154), "x.dim");
  ASSERT_EQ(image.geometry.cylinders, 77u);
  EXPECT_EQ(sector(image, 153 * 8 + 7), std::string(1024, char(154)));
  EXPECT_EQ(sector(image, 20 * 8), std::string(1024, char(21)));
  // 82 cylinders stored, no flags: the size gives the cylinders.
  image = opened(dim_by_hand({}, 164), "x.dim");
  EXPECT_EQ(image.geometry.cylinders, 82u);
  // A size of no whole track: no disk, said so.
  std::vector<uint8_t> odd = dim_by_hand({0}, 1);
  odd.resize(odd.size() + 100);
  DiskImage no;
  EXPECT_EQ(image_open_bytes(odd.data(), odd.size(), "x.dim", &no), IMAGE_NO_DISK);
  EXPECT_NE(no.reason.find("fits neither its 1 flagged tracks nor whole tracks"), std::string::npos) << no.reason;
  // An unknown media byte: the size alone (a 2HD's 1,261,568 bytes).
  std::vector<uint8_t> by_size = dim_by_hand({}, 154);
  by_size[0] = 3;
  image = opened(by_size, "x.dim");
  EXPECT_EQ(image.geometry.sectors, 8u);
}

}  // namespace
