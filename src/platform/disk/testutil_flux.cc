/*
 * Synthesizes floppy disks as flux and predicts what decoding them must give. synth_disk makes the
 * sectors, synth_cells lays a track out as bit cells for one revolution, and synth_flux turns
 * cells into intervals; synth_read does this for the whole disk. The SCP and KryoFlux writers take
 * those intervals, while the HFE writer takes the cells directly. synth_random_case,
 * synth_open_case and synth_expected tie these together for a randomized comparison. Random state
 * is passed by pointer, so the order of the draws decides what a given seed produces.
 */
#include "platform/disk/testutil_flux.h"

#include <cmath>
#include <cstring>

#include "platform/disk/flux.h"

namespace {

// A zero state stays zero, so callers add a small constant when they derive the state from a seed.
uint32_t next(uint32_t* s) {   // xorshift32
  uint32_t x = *s;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return *s = x;
}

// Works high bit first from FFFFh with polynomial 1021h. Callers put the mark byte, and for MFM
// the three A1h sync bytes, in front of the field, because the CRC covers them too.
uint16_t crc_ccitt(const std::vector<uint8_t>& bytes) {
  uint16_t crc = 0xFFFF;
  for (uint8_t b : bytes) {
    crc ^= uint16_t(b << 8);
    for (int i = 0; i < 8; i++) crc = uint16_t((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

// Writes bytes as MFM or FM cells, keeping the last data bit for the clock rule.
struct Writer {
  std::vector<uint8_t>* out;
  bool fm;
  int last = 0;
  void byte(uint8_t b) {
    for (int i = 7; i >= 0; i--) {
      int d = (b >> i) & 1;
      // FM clocks every bit, while MFM writes a clock only between two 0 data bits. After a 0 bit,
      // 4Eh becomes the cells 9254h. This is why the last data bit must survive from one byte to
      // the next.
      out->push_back(fm ? 1 : uint8_t(!last && !d));
      out->push_back(uint8_t(d));
      last = d;
    }
  }
  void bytes(uint8_t b, int count) {
    for (int i = 0; i < count; i++) byte(b);
  }
  // Writes 16 cells as they stand, for patterns that break the clock rule. The caller passes the
  // final data bit because the clock of the next byte depends on it.
  void raw(uint16_t cells, int data_last) {
    for (int i = 15; i >= 0; i--) out->push_back(uint8_t((cells >> i) & 1));
    last = data_last;
  }
  // FM: a mark is its data byte with clock C7h.
  void fm_mark(uint8_t b) {
    for (int i = 7; i >= 0; i--) {
      out->push_back(uint8_t((0xC7 >> i) & 1));
      out->push_back(uint8_t((b >> i) & 1));
    }
    last = b & 1;
  }
  void sync() {   // three A1h with the missing clock
    for (int i = 0; i < 3; i++) raw(0x4489, 1);
  }
};

void put32le(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = uint8_t(v >> (8 * i));
}

}  // namespace

std::vector<uint8_t> synth_cells(const SynthTrack& track, uint32_t rev, const SynthFormat& f) {
  std::vector<uint8_t> cells;
  Writer w{&cells, f.fm};
  uint8_t gap = f.fm ? 0xFF : 0x4E;
  int zeros = f.fm ? 6 : 12;
  w.bytes(gap, f.fm ? 40 : 80);
  if (!f.fm) {
    w.bytes(0x00, 12);
    // 5224h is C2h with one clock left out. Its last data bit is 0, hence the second argument.
    for (int i = 0; i < 3; i++) w.raw(0x5224, 0);
    w.byte(0xFC);
  }
  w.bytes(gap, f.fm ? 26 : 50);
  for (const SynthSector& s : track.sectors) {
    int state = rev < s.state.size() ? s.state[rev] : SYNTH_GOOD;
    std::vector<uint8_t> field = {0xA1, 0xA1, 0xA1, 0xFE, s.c, s.h, s.r, s.n};
    // FM has no sync bytes, so its CRC starts at the mark itself.
    if (f.fm) field.erase(field.begin(), field.begin() + 3);
    uint16_t crc = crc_ccitt(field);
    // Only the stored CRC is altered. The data field after it is still written intact, but no
    // valid ID announces it.
    if (state == SYNTH_NO_ID) crc ^= 0x0100;
    w.bytes(0x00, zeros);
    if (f.fm) w.fm_mark(0xFE); else w.sync(), w.byte(0xFE);
    for (uint8_t b : {s.c, s.h, s.r, s.n, uint8_t(crc >> 8), uint8_t(crc)}) w.byte(b);
    w.bytes(gap, f.fm ? 11 : 22);
    w.bytes(0x00, zeros);
    std::vector<uint8_t> data = s.data;
    // Changed before the CRC is taken, so this copy verifies although it differs from a good one.
    // synth_expected repeats the same XOR at the same index, and the two must stay in step.
    if (state == SYNTH_OTHER_DATA) data[data.size() / 3] ^= 0x5A;
    std::vector<uint8_t> d = {0xA1, 0xA1, 0xA1, 0xFB};
    if (f.fm) d.erase(d.begin(), d.begin() + 3);
    d.insert(d.end(), data.begin(), data.end());
    crc = crc_ccitt(d);
    // Changed after the CRC was computed, so the stored CRC no longer matches the data.
    if (state == SYNTH_BAD_DATA) data[data.size() / 2] ^= 0x10;
    if (f.fm) w.fm_mark(0xFB); else w.sync(), w.byte(0xFB);
    for (uint8_t b : data) w.byte(b);
    w.byte(uint8_t(crc >> 8));
    w.byte(uint8_t(crc));
    w.bytes(gap, int(f.gap3));
  }
  // The rest of the revolution is filled with gap bytes of 16 cells each, leaving at most 15 cells
  // unused. For 18 sectors of 512 bytes, 200000 cells hold 12500 bytes, of which 11990 are taken
  // before this fill. Sectors that already exceed the total are kept whole, and the revolution
  // then runs longer.
  size_t total = size_t(f.rev_ns / f.cell_ns);
  while (cells.size() + 16 <= total) w.byte(gap);
  return cells;
}

std::vector<uint32_t> synth_flux(const std::vector<uint8_t>& cells, double cell_ns, const SynthRead& read,
                                 uint32_t* rng) {
  std::vector<uint32_t> out;
  double since = 0;
  for (uint8_t c : cells) {
    // Only a 1 cell ends an interval, so zeros add up: after a 1, the cells 0 0 1 at 1000 ns give
    // 3000 ns, or 3600 ns at scale 1.2. Zeros after the last 1 yield nothing.
    since += cell_ns;
    if (!c) continue;
    // Maps the 32-bit draw to a fraction from -jitter up to +jitter, drawn anew for each interval.
    double u = (double(next(rng)) / 4294967296.0 * 2 - 1) * read.jitter;
    out.push_back(uint32_t(std::lround(since * read.scale * (1 + u))));
    since = 0;
  }
  return out;
}

SynthDisk synth_disk(uint32_t cylinders, uint32_t sectors, uint8_t n, uint32_t seed) {
  SynthDisk d;
  uint32_t rng = seed * 2654435761u + 1;
  // For 512-byte sectors, up to 9 per track use 2000 ns cells at 300 rpm, 18 use 1000 ns cells at
  // 300 rpm, and 15 use 1000 ns cells at 360 rpm. Other size codes keep the defaults of
  // SynthFormat.
  if (n == 2) d.format.gap3 = sectors >= 15 ? 84 : 80;
  if (n == 2 && sectors <= 9) d.format.cell_ns = 2000, d.format.rev_ns = 200000000;
  if (n == 2 && sectors > 9) d.format.rev_ns = sectors == 18 ? 200000000 : 166666667;
  d.tracks.resize(cylinders * 2);
  for (uint32_t t = 0; t < cylinders * 2; t++) {
    for (uint32_t r = 1; r <= sectors; r++) {
      SynthSector s;
      s.c = uint8_t(t / 2), s.h = uint8_t(t % 2), s.r = uint8_t(r), s.n = n;
      s.data.resize(size_t(128) << n);
      for (uint8_t& b : s.data) b = uint8_t(next(&rng) >> 24);
      d.tracks[t].sectors.push_back(s);
    }
  }
  return d;
}

std::vector<std::vector<std::vector<uint32_t>>> synth_read(const SynthDisk& disk, const SynthRead& read) {
  std::vector<std::vector<std::vector<uint32_t>>> out(disk.tracks.size());
  // One generator runs through all tracks and revolutions, so repeated revolutions of a track get
  // different jitter.
  uint32_t rng = read.seed * 0x9E3779B1u + 7;
  for (size_t t = 0; t < disk.tracks.size(); t++) {
    for (uint32_t r = 0; r < read.revs; r++) {
      out[t].push_back(synth_flux(synth_cells(disk.tracks[t], r, disk.format), disk.format.cell_ns, read, &rng));
    }
  }
  return out;
}

namespace {

uint32_t roll(uint32_t* rng, uint32_t n) {
  *rng = *rng * 1664525u + 1013904223u;
  // The low bits of such a generator repeat after short periods, so they are dropped before the
  // remainder is taken. n must not be 0.
  return (*rng >> 8) % n;
}

}  // namespace

SynthCase synth_random_case(uint32_t* rng, uint32_t index, uint32_t cylinders, uint32_t damage_one_in) {
  static const struct {
    uint32_t sectors;
    uint8_t n;
    uint32_t cylinders;
  } shapes[] = {{8, 3, 77}, {15, 2, 80}, {18, 2, 80}, {8, 2, 80}, {9, 2, 80}};
  // The order of the rolls is part of the result: a roll added or moved here changes the cases
  // that follow from the same starting state.
  const auto& shape = shapes[roll(rng, 5)];
  SynthCase c;
  c.disk = synth_disk(cylinders ? cylinders : shape.cylinders, shape.sectors, shape.n, 100 + index);
  c.read.revs = 1 + roll(rng, 3);
  c.read.jitter = roll(rng, 9) / 100.0;
  // The second factor runs from 0.970 to 1.030 in steps of 0.001.
  c.read.scale = (roll(rng, 2) ? 1.2 : 1.0) * (0.97 + roll(rng, 61) / 1000.0);
  c.read.seed = index;
  c.container = int(roll(rng, 3));
  if (c.container == 2) c.read.revs = 1;   // HFE holds one revolution
  for (size_t t = 0; t < c.disk.tracks.size(); t++) {
    for (SynthSector& sec : c.disk.tracks[t].sectors) {
      if (t < 2 && sec.r == 1) continue;
      // Four of damage_one_in * 4 outcomes mean damage, so with 20 it is 4 in 80, and each kind is
      // equally likely. damage_one_in must not be 0.
      uint32_t r = roll(rng, damage_one_in * 4);
      if (r >= 4) continue;
      sec.state.resize(c.read.revs);
      // Outcomes 0 and 1 damage every revolution alike. The others draw good or bad data for each
      // one, relying on SYNTH_GOOD and SYNTH_BAD_DATA being 0 and 1.
      for (int& st : sec.state) st = r == 0 ? SYNTH_BAD_DATA : r == 1 ? SYNTH_NO_ID : int(roll(rng, 2));
      // A conflict needs two revolutions; with one, the states drawn above stand. A third
      // revolution has no entry here and so counts as good.
      if (r == 3 && c.read.revs > 1) sec.state = {SYNTH_GOOD, SYNTH_OTHER_DATA};
    }
  }
  c.what = "disk " + std::to_string(index) + " (container " + std::to_string(c.container) + ", " +
           std::to_string(shape.sectors) + " x " + std::to_string(128u << shape.n) + ", scale " +
           std::to_string(c.read.scale) + ", jitter " + std::to_string(c.read.jitter) + ", " +
           std::to_string(c.read.revs) + " revs)";
  return c;
}

int synth_open_case(const SynthCase& c, uint32_t* rng, FluxDisk* d) {
  if (c.container == 0) {
    std::vector<uint8_t> scp = synth_scp(synth_read(c.disk, c.read), roll(rng, 2));
    return flux_open_bytes(scp.data(), scp.size(), d);
  }
  if (c.container == 1) return flux_open_streams(synth_kryoflux(synth_read(c.disk, c.read), 24027428.5714285), d);
  // Built from the cells and not from synth_read, so the case's scale and jitter have no effect on
  // HFE.
  std::vector<uint8_t> hfe = synth_hfe(c.disk, roll(rng, 2));
  return flux_open_bytes(hfe.data(), hfe.size(), d);
}

// A SYNTH_NO_ID revolution sets no flag, since it offers the decoder nothing to find. Any readable
// copy outranks bad ones, and two differing readable copies make a conflict. *data is written only
// when the result is FLUX_SECTOR_GOOD.
int synth_expected(const SynthSector& s, uint32_t revs, std::vector<uint8_t>* data) {
  bool good = false, other = false, bad = false;
  for (uint32_t r = 0; r < revs; r++) {
    int st = r < s.state.size() ? s.state[r] : SYNTH_GOOD;
    good |= st == SYNTH_GOOD;
    other |= st == SYNTH_OTHER_DATA;
    bad |= st == SYNTH_BAD_DATA;
  }
  if (good && other) return FLUX_SECTOR_CONFLICT;
  if (good || other) {
    *data = s.data;
    if (other) (*data)[data->size() / 3] ^= 0x5A;
    return FLUX_SECTOR_GOOD;
  }
  return bad ? FLUX_SECTOR_BAD_CRC : FLUX_SECTOR_MISSING;
}

std::vector<uint8_t> synth_scp(const std::vector<std::vector<std::vector<uint32_t>>>& flux, bool index_cued) {
  size_t revs = flux.empty() ? 0 : flux[0].size();
  size_t stored = revs + (index_cued ? 0 : 1);
  // 2B0h bytes are the 16-byte header and 168 track offsets of four bytes, so flux may hold at
  // most 168 tracks. A track without flux keeps offset 0.
  std::vector<uint8_t> b(0x2B0, 0);
  memcpy(b.data(), "SCP", 3);
  b[3] = 0x19;
  b[4] = 0x80;   // "other" disk type
  b[5] = uint8_t(stored);
  b[6] = 0;
  b[7] = uint8_t(flux.size() - 1);
  b[8] = index_cued ? 1 : 0;
  for (size_t t = 0; t < flux.size(); t++) {
    if (flux[t].empty()) continue;
    size_t header = b.size();
    put32le(b, 0x10 + 4 * t, uint32_t(header));
    // Each stored revolution has a 12-byte entry of duration, interval count and data offset, the
    // last counted from the track header. The entries are filled in once the data has been
    // appended.
    b.resize(header + 4 + 12 * stored, 0);
    memcpy(&b[header], "TRK", 3);
    b[header + 3] = uint8_t(t);
    for (size_t r = 0; r < stored; r++) {
      // The partial revolution of a file that is not index-cued: the last
      // third of the first one.
      const std::vector<uint32_t>& src = flux[t][index_cued ? r : (r == 0 ? 0 : r - 1)];
      size_t from = (!index_cued && r == 0) ? src.size() * 2 / 3 : 0;
      uint64_t ticks = 0;
      size_t start = b.size(), count = 0;
      for (size_t i = from; i < src.size(); i++) {
        uint32_t v = (src[i] + 12) / 25;
        if (v == 0) v = 1;
        ticks += v;
        // A zero word means 65536 more ticks, so a value with zero low bits could not end in a
        // word of its own and is raised by one. 65536 becomes the words 0, 1, and 70000 becomes 0,
        // 4464.
        if ((v & 0xFFFF) == 0) v++;
        while (v > 0xFFFF) {
          b.push_back(0), b.push_back(0), count++;
          v -= 0x10000;
        }
        b.push_back(uint8_t(v >> 8)), b.push_back(uint8_t(v)), count++;
      }
      put32le(b, header + 4 + 12 * r, uint32_t(ticks));
      put32le(b, header + 8 + 12 * r, uint32_t(count));
      put32le(b, header + 12 + 12 * r, uint32_t(start - header));
    }
  }
  // Covers everything after the 16-byte header, so it has to run once all tracks and offsets are
  // in place.
  uint32_t sum = 0;
  for (size_t i = 0x10; i < b.size(); i++) sum += b[i];
  put32le(b, 0x0C, sum);
  return b;
}

std::vector<std::vector<uint8_t>> synth_kryoflux(const std::vector<std::vector<std::vector<uint32_t>>>& flux,
                                                 double hz) {
  std::vector<std::vector<uint8_t>> out(flux.size());
  for (size_t t = 0; t < flux.size(); t++) {
    std::vector<uint8_t>& s = out[t];
    // Counts the flux stream's bytes only. Blocks written by oob are left out, and the positions
    // in the index and end blocks rely on that.
    uint32_t pos = 0;
    auto oob = [&](uint8_t type, const std::vector<uint8_t>& payload) {
      s.push_back(0x0D), s.push_back(type);
      s.push_back(uint8_t(payload.size())), s.push_back(uint8_t(payload.size() >> 8));
      s.insert(s.end(), payload.begin(), payload.end());
    };
    auto word = [](uint32_t v) {
      return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    };
    std::string info = "name=KryoFlux DiskSystem, version=3.00s, sck=" + std::to_string(hz) + ", ick=" +
                       std::to_string(hz / 8);
    oob(4, std::vector<uint8_t>(info.begin(), info.end()));
    auto put = [&](uint32_t ns) {
      uint64_t v = uint64_t(std::llround(ns * hz / 1e9));
      if (v == 0) v = 1;
      while (v >= 0x10000) s.push_back(0x0B), pos++, v -= 0x10000;
      // Single bytes below 0Eh are opcodes, so smaller values take the two-byte form. 96 is stored
      // as 60h, 300 as 01h 2Ch, and 3000 as 0Ch 0Bh B8h.
      if (v >= 0x0E && v <= 0xFF) s.push_back(uint8_t(v)), pos++;
      else if (v < 0x800) s.push_back(uint8_t(v >> 8)), s.push_back(uint8_t(v)), pos += 2;
      else s.push_back(0x0C), s.push_back(uint8_t(v >> 8)), s.push_back(uint8_t(v)), pos += 3;
    };
    if (flux[t].empty()) continue;
    // A partial revolution before the first index: the last quarter of one.
    const std::vector<uint32_t>& lead = flux[t][0];
    for (size_t i = lead.size() * 3 / 4; i < lead.size(); i++) put(lead[i]);
    s.push_back(0x08), pos++;   // a no-op among the flux
    for (const auto& rev : flux[t]) {
      // The index refers to the next flux byte, so its block has to be written before the
      // revolution's intervals move pos on.
      std::vector<uint8_t> idx = word(pos);
      for (uint8_t v : word(0)) idx.push_back(v);
      for (uint8_t v : word(0)) idx.push_back(v);
      oob(2, idx);
      for (uint32_t v : rev) put(v);
    }
    // A closing index bounds the last revolution, and the interval put after it gives that index a
    // flux to point at.
    std::vector<uint8_t> idx = word(pos);
    for (uint8_t v : word(0)) idx.push_back(v);
    for (uint8_t v : word(0)) idx.push_back(v);
    oob(2, idx);
    put(4000);
    std::vector<uint8_t> end = word(pos);
    for (uint8_t v : word(0)) end.push_back(v);
    oob(3, end);
    s.push_back(0x0D), s.push_back(0x0D), s.push_back(0x0D), s.push_back(0x0D);
  }
  return out;
}

std::vector<uint8_t> synth_hfe(const SynthDisk& disk, bool v3) {
  uint32_t cylinders = uint32_t(disk.tracks.size() / 2);
  // One 512-byte block for the header and one for the track list, which has room for 128 cylinders
  // of four bytes.
  std::vector<uint8_t> b(1024, 0xFF);
  memcpy(b.data(), v3 ? "HXCHFEV3" : "HXCPICFE", 8);
  b[8] = 0;
  b[9] = uint8_t(cylinders);
  b[10] = 2;
  b[11] = disk.format.fm ? 2 : 0;
  // Two cells carry one data bit, so 1000 ns cells give 500 and 2000 ns cells give 250.
  uint32_t kbps = uint32_t(std::lround(1e6 / (2 * disk.format.cell_ns)));
  b[12] = uint8_t(kbps), b[13] = uint8_t(kbps >> 8);
  b[14] = 0, b[15] = 0;
  b[16] = 7;
  b[17] = 0;
  b[18] = 1, b[19] = 0;   // the track list in block 1
  auto rev = [](uint8_t x) {
    uint8_t r = 0;
    for (int i = 0; i < 8; i++) r = uint8_t(r | ((x >> i) & 1) << (7 - i));
    return r;
  };
  for (uint32_t c = 0; c < cylinders; c++) {
    std::vector<uint8_t> side[2];
    for (int h = 0; h < 2; h++) {
      std::vector<uint8_t> cells = synth_cells(disk.tracks[c * 2 + h], 0, disk.format);
      if (v3) side[h] = {0xF1, 0xF0};
      for (size_t i = 0; i + 8 <= cells.size(); i += 8) {
        uint8_t v = 0;
        for (int k = 0; k < 8; k++) v = uint8_t(v << 1 | cells[i + k]);
        side[h].push_back(v);
        if (v3 && i / 8 == 1000) side[h].push_back(0xF0);
      }
      // Runs after the opcodes were inserted, so they are bit-reversed along with the cells.
      for (uint8_t& v : side[h]) v = rev(v);   // stored least significant bit first
    }
    size_t len = std::max(side[0].size(), side[1].size());
    // Both sides share one length in the track list, so the shorter one is padded.
    for (int h = 0; h < 2; h++) side[h].resize(len, rev(0xAA));
    // b always ends on a 512-byte boundary here, because each pass below appends 256 bytes for
    // either side, zero-filled at the end.
    size_t block = b.size() / 512;
    b[512 + 4 * c] = uint8_t(block), b[513 + 4 * c] = uint8_t(block >> 8);
    b[514 + 4 * c] = uint8_t(len * 2), b[515 + 4 * c] = uint8_t((len * 2) >> 8);
    for (size_t i = 0; i < len; i += 256) {
      for (int h = 0; h < 2; h++) {
        std::vector<uint8_t> chunk(256, 0);
        for (size_t k = 0; k < 256 && i + k < len; k++) chunk[k] = side[h][i + k];
        b.insert(b.end(), chunk.begin(), chunk.end());
      }
    }
  }
  return b;
}
