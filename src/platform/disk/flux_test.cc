/*
 * Checks the flux reader against disks made up in memory, whose sectors and faults are known
 * beforehand. A test builds a disk with synth_disk, turns it into flux intervals with synth_read,
 * packs those into a container and opens the result as bytes, streams or a path. expect_decoded
 * then reads each sector by its LBA and compares status and content with the synthesizer's own
 * verdict. Other tests look at decoding on demand, at single SCP tracks through FLUX_SCP, and at
 * the reasons given when there is no disk.
 */
#include "platform/disk/flux.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/disk/flux_container.h"
#include "platform/disk/testutil_disk.h"
#include "platform/disk/testutil_flux.h"

namespace {

using Flux = std::vector<std::vector<std::vector<uint32_t>>>;

// Every sector of the disk decodes to what the synthesizer put in.
void expect_decoded(FluxDisk* d, const SynthDisk& s, uint32_t revs, const std::string& what) {
  const ImageGeometry& g = d->geometry;
  // Track 0 stands for the whole disk, so the synthesized tracks must share one sector count and
  // one sector size.
  uint32_t spt = uint32_t(s.tracks[0].sectors.size());
  // A failed ASSERT leaves this helper only; the calling test goes on after the call.
  ASSERT_EQ(g.sectors, spt) << what;
  ASSERT_EQ(g.sector_size, s.tracks[0].sectors[0].data.size()) << what;
  ASSERT_EQ(g.cylinders, s.tracks.size() / 2) << what;
  for (size_t t = 0; t < s.tracks.size(); t++) {
    for (const SynthSector& sec : s.tracks[t].sectors) {
      // R counts from 1, the LBA from 0: track 9, R5 with 8 sectors a track is 9 * 8 + 5 - 1 = 76.
      uint32_t lba = uint32_t(t) * spt + sec.r - 1;
      std::vector<uint8_t> want;
      // The verdict depends on how many revolutions were read: a sector that is right only in
      // revolution 2 cannot be good when revs is 1.
      int st = synth_expected(sec, revs, &want);
      const uint8_t* p = nullptr;
      int rc = flux_read_sector(d, lba, &p);
      // The status is looked at after the read because the read is what decodes the track.
      ASSERT_EQ(int(d->status[lba]), int(st)) << what << " " << flux_sector_name(d, lba);
      // Each status other than good, a conflict between two copies included, must make the read
      // fail and not hand out doubtful data.
      ASSERT_EQ(rc, st == FLUX_SECTOR_GOOD ? FLUX_OK : FLUX_UNREADABLE) << what;
      if (rc == FLUX_OK) {
        ASSERT_EQ(memcmp(p, want.data(), want.size()), 0) << what << " " << flux_sector_name(d, lba);
      }
    }
  }
}

void write_file(const std::string& path, const std::vector<uint8_t>& b) {
  // The stream is a temporary: it is flushed and closed at the end of this statement, so the
  // caller can open the file at once.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// Three cylinders of 2HD with one weak, one dead, one missing and one
// conflicting sector.
SynthDisk damaged_disk(uint32_t seed) {
  // The third argument is the size code, 128 << 3 = 1024 bytes. Each state list below has one
  // entry per revolution.
  SynthDisk s = synth_disk(3, 8, 3, seed);
  s.tracks[1].sectors[2].state = {SYNTH_BAD_DATA, SYNTH_GOOD};     // weak: right in revolution 2
  s.tracks[2].sectors[4].state = {SYNTH_BAD_DATA, SYNTH_BAD_DATA, SYNTH_BAD_DATA};   // dead
  s.tracks[3].sectors[0].state = {SYNTH_NO_ID, SYNTH_NO_ID, SYNTH_NO_ID};            // missing
  s.tracks[4].sectors[7].state = {SYNTH_GOOD, SYNTH_OTHER_DATA};  // two right copies that differ
  return s;
}

TEST(Flux, EveryContainerDecodesEverySectorAndItsStatus) {
  SynthDisk s = damaged_disk(7);
  SynthRead read;
  read.revs = 2;
  read.jitter = 0.05;
  Flux flux = synth_read(s, read);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int kind;
  } cases[] = {
      {"scp", synth_scp(flux, true), FLUX_KIND_SCP},
      {"scp, not index-cued", synth_scp(flux, false), FLUX_KIND_SCP},
  };
  for (Case& c : cases) {
    FluxDisk d;
    ASSERT_EQ(flux_open_bytes(c.bytes.data(), c.bytes.size(), &d), FLUX_OK) << c.what << ": " << d.reason;
    EXPECT_EQ(d.kind, c.kind);
    // The second case must also report 2: scp_open takes one off the header's count when the index
    // flag is clear.
    EXPECT_EQ(d.revolutions, 2u) << c.what;
    expect_decoded(&d, s, 2, c.what);
  }
  FluxDisk k;
  ASSERT_EQ(flux_open_streams(synth_kryoflux(flux, 24027428.5714285), &k), FLUX_OK) << k.reason;
  EXPECT_EQ(k.revolutions, 2u);
  expect_decoded(&k, s, 2, "kryoflux");
  // Another sample clock, told by the stream's info block.
  ASSERT_EQ(flux_open_streams(synth_kryoflux(flux, 48000000), &k), FLUX_OK) << k.reason;
  // k still held the disk of the first clock, so this also shows that opening again replaces what
  // was decoded before.
  expect_decoded(&k, s, 2, "kryoflux at 48 MHz");
  for (bool v3 : {false, true}) {
    std::vector<uint8_t> hfe = synth_hfe(s, v3);
    FluxDisk d;
    ASSERT_EQ(flux_open_bytes(hfe.data(), hfe.size(), &d), FLUX_OK) << d.reason;
    EXPECT_EQ(d.kind, v3 ? FLUX_KIND_HFE3 : FLUX_KIND_HFE);
    // These images are made from the disk itself and not from the two-revolution flux, so the
    // verdict is asked for one revolution.
    expect_decoded(&d, s, 1, v3 ? "hfe v3" : "hfe v1");
  }
}

TEST(Flux, TheClockFollowsSpeedErrorsAndJitter) {
  SynthDisk s = synth_disk(2, 8, 3, 3);
  for (double scale : {1.2, 1.03, 0.97, 1.2 * 1.03}) {
    SynthRead read;
    read.scale = scale;
    read.jitter = 0.08;
    read.revs = 1;
    // Each scale gets its own repeatable jitter: 1.2 gives seed 1200.
    read.seed = uint32_t(scale * 1000);
    std::vector<uint8_t> scp = synth_scp(synth_read(s, read), true);
    FluxDisk d;
    ASSERT_EQ(flux_open_bytes(scp.data(), scp.size(), &d), FLUX_OK) << scale << ": " << d.reason;
    expect_decoded(&d, s, 1, "scale " + std::to_string(scale));
  }
}

TEST(Flux, GeometryComesFromTheIds) {
  struct {
    uint32_t sectors;
    uint8_t n;
    const char* shape;
  } cases[] = {{8, 3, "2HD"}, {15, 2, "2HC"}, {18, 2, "1.44 MB"}, {8, 2, "2DD"}, {9, 2, "2DD"}};
  for (const auto& c : cases) {
    SynthDisk s = synth_disk(2, c.sectors, c.n, c.sectors);
    SynthRead read;
    read.revs = 1;
    read.jitter = 0.03;
    std::vector<uint8_t> scp = synth_scp(synth_read(s, read), true);
    FluxDisk d;
    ASSERT_EQ(flux_open_bytes(scp.data(), scp.size(), &d), FLUX_OK) << c.shape << ": " << d.reason;
    expect_decoded(&d, s, 1, c.shape);
    // Two cylinders of two heads make 4 tracks, so 8 sectors a track give "32 of 32". The text has
    // this form because expect_decoded has read every track by now.
    EXPECT_EQ(flux_description(&d), std::string("SCP ") + c.shape + " 1 rev, " +
                                        std::to_string(4 * c.sectors) + " of " + std::to_string(4 * c.sectors) +
                                        " sectors good");
  }
}

TEST(Flux, AnFmTrackDecodes) {
  SynthDisk s = synth_disk(1, 26, 0, 5);   // 26 x 128, FM at 250 kbit/s
  // The format has to be changed before synth_read, which lays the tracks out from it.
  s.format.fm = true;
  // At 250 kbit/s a bit lasts 4000 ns, and FM splits it into a clock cell and a data cell of 2000
  // ns each.
  s.format.cell_ns = 2000;
  s.format.gap3 = 27;
  SynthRead read;
  read.revs = 1;
  read.jitter = 0.05;
  std::vector<uint8_t> scp = synth_scp(synth_read(s, read), true);
  FluxDisk d;
  ASSERT_EQ(flux_open_bytes(scp.data(), scp.size(), &d), FLUX_OK) << d.reason;
  expect_decoded(&d, s, 1, "fm");
}

TEST(Flux, TracksAreDecodedWhenReadAndOnlyOnce) {
  SynthDisk s = synth_disk(6, 8, 3, 11);
  SynthRead read;
  read.revs = 1;
  DiskTempDir dir;
  write_file(dir.path("d.scp"), synth_scp(synth_read(s, read), true));
  FluxDisk d;
  ASSERT_EQ(flux_open(dir.path("d.scp").c_str(), &d), FLUX_OK) << d.reason;
  EXPECT_TRUE(d.files[0].bytes.empty());   // read a track at a time from the file
  std::vector<uint8_t> done(d.decoded.begin(), d.decoded.end());
  // Opening decodes the first two tracks and leaves the other ten of the 6 x 2 alone.
  EXPECT_EQ(done, (std::vector<uint8_t>{1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  const uint8_t* p;
  // LBA 76 is index 4 of track 9, and track 9 is cylinder 4, head 1.
  ASSERT_EQ(flux_read_sector(&d, 9 * 8 + 4, &p), FLUX_OK);   // C4 H1 R5
  EXPECT_EQ(d.decoded[9], 1);
  EXPECT_EQ(d.decoded[8], 0);
  EXPECT_EQ(flux_sector_name(&d, 9 * 8 + 4), "C4 H1 R5");
  uint32_t good, decoded;
  flux_counts(&d, &good, &decoded);
  // Three tracks are decoded by now (0, 1 and 9), 3 * 8 = 24 of the 12 * 8 = 96 sectors.
  EXPECT_EQ(decoded, 24u);
  EXPECT_EQ(flux_description(&d), "SCP 2HD 1 rev, 24/96 sectors read, all good");
  // A track once decoded is not read again: the file may go.
  unlink(dir.path("d.scp").c_str());
  ASSERT_EQ(flux_read_sector(&d, 9 * 8 + 1, &p), FLUX_OK);
  EXPECT_EQ(memcmp(p, s.tracks[9].sectors[1].data.data(), 1024), 0);
  // An open descriptor would keep an unlinked file readable, so this failure also shows that none
  // is held between reads.
  EXPECT_EQ(flux_read_sector(&d, 10 * 8, &p), FLUX_UNREADABLE);   // not decoded, and the file is gone
  EXPECT_EQ(d.status[10 * 8], FLUX_SECTOR_MISSING);
}

TEST(Flux, AKryoFluxFolderIsOneDisk) {
  SynthDisk s = damaged_disk(9);
  SynthRead read;
  read.revs = 3;
  read.jitter = 0.06;
  auto streams = synth_kryoflux(synth_read(s, read), 24027428.5714285);
  DiskTempDir dir;
  mkdir(dir.path("kf").c_str(), 0755);
  for (size_t t = 0; t < streams.size(); t++) {
    char name[32];
    // Both accepted name forms are mixed in one folder: track 0 becomes "track00.0.raw", track 1
    // "00.1.raw", track 3 "track01.1.raw".
    snprintf(name, sizeof name, t % 3 ? "%02zu.%zu.raw" : "track%02zu.%zu.raw", t / 2, t % 2);
    write_file(dir.path("kf/") + name, streams[t]);
  }
  // A file whose name is no stream name must not spoil the folder.
  write_file(dir.path("kf/notes.txt"), {'h', 'i'});
  FluxDisk d;
  ASSERT_EQ(flux_open(dir.path("kf").c_str(), &d), FLUX_OK) << d.reason;
  EXPECT_EQ(d.kind, FLUX_KIND_KRYOFLUX);
  EXPECT_EQ(d.revolutions, 3u);
  expect_decoded(&d, s, 3, "kryoflux folder");
  uint32_t t;
  EXPECT_EQ(flux_stream_track("track76.1.raw", &t), 0);
  // Cylinder 76, head 1: 76 * 2 + 1 = 153.
  EXPECT_EQ(t, 153u);
  // In turn: one digit only, a head above 1, something after the extension, a wrong prefix, and
  // capitals.
  for (const char* bad : {"7.0.raw", "07.2.raw", "07.0.raw.bak", "trk07.0.raw", "07.0.RAW"}) {
    EXPECT_EQ(flux_stream_track(bad, &t), -1) << bad;
  }
}

TEST(Flux, ScpPitfalls) {
  // A long interval (an unformatted stretch: more than 65536 ticks) and an
  // empty track inside the table decode as what they are.
  SynthDisk s = synth_disk(2, 8, 3, 13);
  SynthRead read;
  read.revs = 2;
  Flux flux = synth_read(s, read);
  // 120,000 ticks do not fit a 16-bit word: they are stored as a word 0 (65536) and then 54464.
  flux[0][0].insert(flux[0][0].begin(), 3000000);   // 3 ms: 120,000 ticks
  flux[3].clear();
  std::vector<uint8_t> scp = synth_scp(flux, true);
  FluxDisk d;
  ASSERT_EQ(flux_open_bytes(scp.data(), scp.size(), &d), FLUX_OK) << d.reason;
  FluxScratch s2;
  // The container's own track function is called so that the raw intervals can be seen before any
  // decoding.
  ASSERT_EQ(FLUX_SCP.track(&d, 0, &s2), 0);
  EXPECT_EQ(s2.revs[0][0], 3000000u);
  EXPECT_EQ(FLUX_SCP.track(&d, 3, &s2), -1);
  const uint8_t* p;
  EXPECT_EQ(flux_read_sector(&d, 3 * 8, &p), FLUX_UNREADABLE);
  EXPECT_EQ(d.status[3 * 8], FLUX_SECTOR_MISSING);
  // The track before the empty one must still decode.
  ASSERT_EQ(flux_read_sector(&d, 2 * 8 + 7, &p), FLUX_OK);
  EXPECT_EQ(memcmp(p, s.tracks[2].sectors[7].data.data(), 1024), 0);
  // A coarser tick (resolution 1: 50 ns) is read from the header.
  std::vector<uint8_t> coarse = scp;
  // Byte 11 is the resolution, so a tick becomes 25 * (1 + 1) = 50 ns and the 120,000 ticks read
  // as 6,000,000 ns.
  coarse[11] = 1;
  ASSERT_EQ(flux_open_bytes(coarse.data(), coarse.size(), &d), FLUX_OK);
  ASSERT_EQ(FLUX_SCP.track(&d, 0, &s2), 0);
  EXPECT_EQ(s2.revs[0][0], 6000000u);
}

TEST(Flux, WhatIsNoFluxDiskSaysWhy) {
  SynthDisk s = synth_disk(1, 8, 3, 1);
  SynthRead read;
  read.revs = 1;
  std::vector<uint8_t> scp = synth_scp(synth_read(s, read), true);
  std::vector<uint8_t> hfe = synth_hfe(s, false);
  std::vector<uint8_t> blank = scp;
  // 0x2B0 is the end of the full table (16 + 168 * 4 = 688). The next 16 bytes, "TRK", the number
  // and one revolution's entry, stay, so track 0 is still found but yields no interval.
  for (size_t i = 0x2B0 + 16; i < blank.size(); i++) blank[i] = 0x00;   // every flux word 0
  std::vector<uint8_t> zero_revs = scp;
  zero_revs[5] = 0;
  std::vector<uint8_t> no_tracks(0x2B0, 0);
  memcpy(no_tracks.data(), "SCP", 3);
  // One revolution gets the header past the check for 0, so that the empty table is what fails.
  no_tracks[5] = 1;
  std::vector<uint8_t> hfe_no_list = hfe;
  hfe_no_list[0x12] = 0xFF;
  struct {
    std::vector<uint8_t> bytes;
    const char* why;
  } cases[] = {
      {{'S', 'C'}, "no SCP or HFE signature"},
      {std::vector<uint8_t>(scp.begin(), scp.begin() + 8), "shorter than an SCP header"},
      {zero_revs, "the SCP header says 0 revolutions"},
      {no_tracks, "the SCP file holds no track"},
      {blank, "no sector found on its first tracks"},
      {std::vector<uint8_t>(hfe.begin(), hfe.begin() + 300), "shorter than an HFE header"},
      {hfe_no_list, "the HFE track list is past the end of the file"},
  };
  for (const auto& c : cases) {
    FluxDisk d;
    EXPECT_EQ(flux_open_bytes(c.bytes.data(), c.bytes.size(), &d), FLUX_NO_DISK) << c.why;
    EXPECT_EQ(d.reason, c.why);
    // A failed open must leave no sectors to ask for.
    EXPECT_EQ(flux_sector_count(&d), 0u);
  }
  FluxDisk d;
  EXPECT_EQ(flux_open_streams({{}, {0x0D, 0x0D, 0x0D, 0x0D}}, &d), FLUX_NO_DISK);
  EXPECT_EQ(d.reason, "no KryoFlux stream holds flux");
}

// The differential: short disks of random shape, speed, jitter and damage,
// each decoded from a random container, equal what the synthesizer put in.
// (bench/flux_bench runs the same over 100 whole disks.)
TEST(Flux, DifferentialOverRandomShortDisks) {
  // The seed is fixed and the state runs on through the loop, so a case depends on all those
  // before it: changing the order or number of draws changes the later disks.
  uint32_t rng = 20261221;
  for (uint32_t k = 0; k < 12; k++) {
    SynthCase c = synth_random_case(&rng, k, 2, 10);
    FluxDisk d;
    ASSERT_EQ(synth_open_case(c, &rng, &d), FLUX_OK) << c.what << ": " << d.reason;
    expect_decoded(&d, c.disk, c.read.revs, c.what);
  }
}

}  // namespace
