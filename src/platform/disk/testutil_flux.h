// Test support for the flux decoder: a synthesizer of floppy tracks as flux,
// written apart from the decoder and from mkset's writer, so that a fault in
// one cannot hide in the other. It lays out IBM MFM (or FM) tracks as a
// floppy controller formats them, turns the bit cells into flux intervals
// with a speed error and random jitter, and writes them in the three
// containers.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// What a sector looks like in one revolution.
enum {
  SYNTH_GOOD = 0,       // as written
  SYNTH_BAD_DATA = 1,   // a data byte changed after its CRC was taken
  SYNTH_NO_ID = 2,      // its ID field's CRC is wrong
  SYNTH_OTHER_DATA = 3, // different data with its own right CRC (a conflict with a good copy)
};

struct SynthSector {
  uint8_t c = 0, h = 0, r = 1, n = 3;
  std::vector<uint8_t> data;       // 128 << n bytes
  std::vector<int> state;          // per revolution (missing entries: SYNTH_GOOD)
};
struct SynthTrack {
  std::vector<SynthSector> sectors;
};

struct SynthFormat {
  double cell_ns = 1000;     // one MFM bit cell (2HD, 1.44 MB: 1000; 2DD: 2000)
  double rev_ns = 166666667;  // one revolution as written, ns (360 rpm)
  uint32_t gap3 = 116;
  bool fm = false;           // FM: cell_ns is the FM cell, the gaps FFh and 00h
};
struct SynthRead {
  double scale = 1.0;        // every interval this much longer (1.2: 360 rpm read at 300)
  double jitter = 0;         // each interval off by up to this fraction, at random
  uint32_t revs = 2;
  uint32_t seed = 1;
};

// The MFM (or FM) bit cells of one revolution of the track, one per byte (0/1).
std::vector<uint8_t> synth_cells(const SynthTrack& track, uint32_t rev, const SynthFormat& format);
// The cells as flux intervals in ns, with the read's scale and jitter.
std::vector<uint32_t> synth_flux(const std::vector<uint8_t>& cells, double cell_ns, const SynthRead& read,
                                 uint32_t* rng);

// A whole disk: tracks by physical number (cylinder * 2 + head).
struct SynthDisk {
  std::vector<SynthTrack> tracks;
  SynthFormat format;
};
// A disk of the shape (cylinders, sectors per track, size code), filled
// with bytes from `seed`, every sector good.
SynthDisk synth_disk(uint32_t cylinders, uint32_t sectors, uint8_t n, uint32_t seed);
// Per track, per revolution: flux intervals in ns.
std::vector<std::vector<std::vector<uint32_t>>> synth_read(const SynthDisk& disk, const SynthRead& read);

// What a decoder must make of the sector over `revs` revolutions: a
// FLUX_SECTOR_* status, and for a good one its data in *data (the data a
// SYNTH_OTHER_DATA revolution holds when no revolution is good).
int synth_expected(const SynthSector& sector, uint32_t revs, std::vector<uint8_t>* data);

// One disk of the differential: random shape (2HD, 2HC, 1.44 MB, 2DD 8 and 9
// sectors; `cylinders` of them, or the shape's own when 0), one to three
// revolutions, jitter up to 8 %, speed 3 % either way and half of the disks
// rescaled x1.2, and about one sector in `damage_one_in` weak, dead, missing
// or conflicting (never sector 1 of the first cylinder, whose IDs tell the
// shape); read in a random container (SCP, index-cued or not; KryoFlux; HFE
// v1 or v3, with one revolution).
struct SynthCase {
  SynthDisk disk;
  SynthRead read;
  int container = 0;   // 0 SCP, 1 KryoFlux, 2 HFE
  std::string what;    // for messages
};
SynthCase synth_random_case(uint32_t* rng, uint32_t index, uint32_t cylinders, uint32_t damage_one_in);
// Writes the case in its container and opens it as the decoder does: the
// flux_open_* code, *disk opened.
struct FluxDisk;
int synth_open_case(const SynthCase& c, uint32_t* rng, FluxDisk* disk);

// The containers. SCP: ticks of 25 ns; not index-cued files get a partial
// revolution first. KryoFlux: one stream per track, a partial revolution
// before the first index. HFE: the first revolution's cells (v3: with an
// index opcode and no-op opcodes in the stream).
std::vector<uint8_t> synth_scp(const std::vector<std::vector<std::vector<uint32_t>>>& flux, bool index_cued);
std::vector<std::vector<uint8_t>> synth_kryoflux(const std::vector<std::vector<std::vector<uint32_t>>>& flux,
                                                 double sample_hz);
std::vector<uint8_t> synth_hfe(const SynthDisk& disk, bool v3);
