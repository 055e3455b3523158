/*
 * Turns a flat sector image into the bytes of flux-image files. fluxwrite checks the damage spots,
 * then builds one Track for each cylinder, side and revolution: write_track lays out gaps, marks
 * and sectors, Track::byte makes MFM cells of them and Track::cell turns the cells into flux
 * intervals. The finished tracks go to the one writer the container asks for, and all three
 * writers expect them as cylinder * 2 + side. The tracks draw their jitter from one shared random
 * state, so the order in which they are built is part of the result.
 */
#include "tools/mkset/fluxwrite.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr double kCellNs = 1000;                       // 500 kbit/s MFM
constexpr double kSampleClock = 24027428.5714285;      // KryoFlux

// High bit first, polynomial 1021h. A result can be passed back as crc to go on over more bytes.
uint16_t crc16(const uint8_t* p, size_t n, uint16_t crc = 0xFFFF) {
  while (n--) {
    crc ^= uint16_t(*p++ << 8);
    for (int k = 0; k < 8; k++) crc = uint16_t(crc & 0x8000 ? crc << 1 ^ 0x1021 : crc << 1);
  }
  return crc;
}

// Turns bytes into MFM cells and the cells straight into flux intervals.
struct Track {
  std::vector<uint32_t> flux;   // intervals in ns
  std::vector<uint8_t> cells;   // the cells themselves, 8 a byte, first in bit 7 (HFE only)
  bool keep_cells = false;
  uint32_t cell_count = 0;
  // Carried from byte to byte, as an interval can span two; what is left at the end of a
  // revolution is dropped.
  uint32_t since = 0;           // cells since the last flux
  int prev = 0;                 // the last data bit
  double scale = 1, jitter = 0;
  // Not owned: fluxwrite holds the state and sets this before the first cell.
  uint64_t* rng;

  void cell(int bit) {
    if (keep_cells) {
      if (cell_count % 8 == 0) cells.push_back(0);
      if (bit) cells.back() |= uint8_t(0x80 >> (cell_count % 8));
    }
    cell_count++;
    since++;
    // A 0 cell only lengthens the interval; a flux is recorded at a 1.
    if (!bit) return;
    // splitmix64 for the jitter
    uint64_t z = (*rng += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // The top 53 bits over 2^53 give 0 to 1, stretched to -jitter to +jitter.
    double u = (double(z >> 11) / 9007199254740992.0 * 2 - 1) * jitter;
    // Adding 0.5 rounds to the nearest ns: 3 cells at scale 1.2 without jitter give 3600.
    flux.push_back(uint32_t(since * kCellNs * scale * (1 + u) + 0.5));
    since = 0;
  }
  // Each data bit is preceded by a clock cell, which is 1 only between two 0 bits. After a 0 bit,
  // 4Eh becomes the cells 9254h.
  void byte(uint8_t b) {
    for (int i = 7; i >= 0; i--) {
      int d = b >> i & 1;
      cell(!prev && !d);
      cell(d);
      prev = d;
    }
  }
  void fill(uint8_t b, int n) {
    while (n-- > 0) byte(b);
  }
  void mark(uint16_t raw, uint8_t after) {   // three marks with a missing clock, then a byte
    for (int k = 0; k < 3; k++) {
      for (int i = 15; i >= 0; i--) cell(raw >> i & 1);
    }
    // The last raw cell is a data bit, and the next byte's first clock depends on it: 1 after
    // 4489h, 0 after 5224h.
    prev = raw & 1;
    byte(after);
  }
};

// One revolution of physical track (c, h): the sectors of the flat image,
// damaged as asked.
void write_track(const std::vector<uint8_t>& flat, const ImageGeometry& g, uint32_t c, uint32_t h, uint32_t rev,
                 const FluxWriteOptions& o, Track* t) {
  // The ID's size code: 512 bytes give 2, 1024 give 3.
  uint32_t n = 0;
  while ((128u << n) < g.sector_size) n++;
  uint32_t gap3 = g.sector_size == 1024 ? 116 : 84;
  // The length of a turn in unscaled cells, 166666 or 200000; the slower reading of rpm300 comes
  // in through Track::scale. The track is filled with 4Eh up to here: 8 sectors of 1024 take
  // 156192 cells, 18 of 512 take 191840.
  double rev_cells = (g.sector_size == 1024 ? 166666667.0 : 200000000.0) / kCellNs;
  // Needs revs of at least 1, which fluxwrite sees to.
  uint32_t last = o.revs - 1;
  t->fill(0x4E, 80);
  t->fill(0x00, 12);
  t->mark(0x5224, 0xFC);
  t->fill(0x4E, 50);
  for (uint32_t r = 1; r <= g.sectors; r++) {
    uint32_t lba = (c * g.heads + h) * g.sectors + r - 1;
    int what = 0;
    for (const FluxWriteDamage& d : o.damage) {
      // With several entries for one sector the last one counts.
      if (d.lba == lba) what = d.what;
    }
    uint8_t id[8] = {0xA1, 0xA1, 0xA1, 0xFE, uint8_t(c), uint8_t(h), uint8_t(r), uint8_t(n)};
    // The CRC takes in the three A1h marks and the FEh, though mark() writes those as raw cells;
    // hence the loop below starts at 4.
    uint16_t crc = crc16(id, 8);
    if (what == FLUXW_MISSING) crc = uint16_t(~crc);
    t->fill(0x00, 12);
    t->mark(0x4489, 0xFE);
    for (int i = 4; i < 8; i++) t->byte(id[i]);
    t->byte(uint8_t(crc >> 8));
    t->byte(uint8_t(crc));
    t->fill(0x4E, 22);
    t->fill(0x00, 12);
    std::vector<uint8_t> data = {0xA1, 0xA1, 0xA1, 0xFB};
    const uint8_t* s = flat.data() + size_t(lba) * g.sector_size;
    data.insert(data.end(), s, s + g.sector_size);
    // Changed before the CRC is taken, so the other data reads as valid.
    if (what == FLUXW_CONFLICT && rev > 0) data[4 + g.sector_size / 2] ^= 0xFF;
    crc = crc16(data.data(), data.size());
    // With a single revolution there is no later good read, so a weak sector is as bad as a dead
    // one.
    bool wrong = what == FLUXW_DEAD || (what == FLUXW_WEAK && (rev < last || o.revs == 1));
    if (wrong) crc ^= 0x8001;
    t->mark(0x4489, 0xFB);
    for (size_t i = 4; i < data.size(); i++) t->byte(data[i]);
    t->byte(uint8_t(crc >> 8));
    t->byte(uint8_t(crc));
    t->fill(0x4E, int(gap3));
  }
  while (t->cell_count + 16 <= rev_cells) t->byte(0x4E);
}

// Overwrites four bytes that must already be there; push32 appends.
void le32(std::vector<uint8_t>* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) (*b)[at + i] = uint8_t(v >> 8 * i);
}
void push32(std::vector<uint8_t>* b, uint32_t v) {
  for (int i = 0; i < 4; i++) b->push_back(uint8_t(v >> 8 * i));
}

std::vector<uint8_t> scp_file(const std::vector<std::vector<Track>>& tracks, uint32_t revs) {
  // 10h bytes of header and a table of 168 track offsets of 4 bytes, so tracks may hold at most
  // 168 entries.
  std::vector<uint8_t> b(0x2B0, 0);
  memcpy(b.data(), "SCP", 3);
  b[3] = 0x22;                                  // version 2.2
  b[4] = 0x80;                                  // disk type: other
  b[5] = uint8_t(revs);
  b[6] = 0;
  b[7] = uint8_t(tracks.size() - 1);
  b[8] = 0x01;                                  // index-cued
  for (size_t t = 0; t < tracks.size(); t++) {
    size_t at = b.size();
    le32(&b, 0x10 + 4 * t, uint32_t(at));
    // The track's header is reserved first and filled in once each revolution's length is known.
    // It is reached by index, as the data pushed behind it can move the buffer.
    b.resize(at + 4 + 12 * revs, 0);
    memcpy(&b[at], "TRK", 3);
    b[at + 3] = uint8_t(t);
    for (uint32_t r = 0; r < revs; r++) {
      size_t start = b.size();
      uint64_t total = 0;
      uint32_t words = 0;
      for (uint32_t ns : tracks[t][r].flux) {
        uint32_t ticks = std::max<uint32_t>(1, (ns + 12) / 25);
        // A zero word means 65536 more ticks, so a remainder of zero could not be told from it.
        // 65536 becomes 65537, written as the words 0 and 1.
        if (ticks % 65536 == 0) ticks++;
        total += ticks;
        for (; ticks > 0xFFFF; ticks -= 0x10000) b.push_back(0), b.push_back(0), words++;
        // Flux words are big-endian, unlike the header fields.
        b.push_back(uint8_t(ticks >> 8));
        b.push_back(uint8_t(ticks));
        words++;
      }
      le32(&b, at + 4 + 12 * r, uint32_t(total));
      le32(&b, at + 8 + 12 * r, words);
      le32(&b, at + 12 + 12 * r, uint32_t(start - at));
    }
  }
  uint32_t sum = 0;
  // The sum covers everything behind the first 10h bytes, so it has to be taken last.
  for (size_t i = 0x10; i < b.size(); i++) sum += b[i];
  le32(&b, 0x0C, sum);
  return b;
}

std::vector<uint8_t> hfe_file(const std::vector<std::vector<Track>>& tracks) {
  uint32_t cylinders = uint32_t(tracks.size() / 2);
  std::vector<uint8_t> b(1024, 0xFF);
  memcpy(b.data(), "HXCPICFE", 8);
  b[8] = 0;
  b[9] = uint8_t(cylinders);
  b[10] = 2;
  b[11] = 0;                                    // ISO/IBM MFM
  b[12] = 500 & 0xFF, b[13] = 500 >> 8;         // kbit/s
  b[14] = 0x68, b[15] = 0x01;                   // 360 rpm
  b[16] = 0x01;                                 // IBM PC HD
  b[17] = 0x01;
  b[18] = 1, b[19] = 0;                         // the track list: block 1
  // The cells have the first one in bit 7, while HFE sends bit 0 first: 92h becomes 49h.
  auto lsb_first = [](uint8_t v) {
    uint8_t r = 0;
    for (int i = 0; i < 8; i++) r = uint8_t(r << 1 | (v >> i & 1));
    return r;
  };
  for (uint32_t c = 0; c < cylinders; c++) {
    const std::vector<uint8_t>& s0 = tracks[c * 2][0].cells;
    const std::vector<uint8_t>& s1 = tracks[c * 2 + 1][0].cells;
    size_t len = std::max(s0.size(), s1.size());
    size_t block = b.size() / 512;
    b[512 + 4 * c] = uint8_t(block), b[513 + 4 * c] = uint8_t(block >> 8);
    // The length counts both sides and has 16 bits; 200000 cells a side give 50000.
    b[514 + 4 * c] = uint8_t(len * 2), b[515 + 4 * c] = uint8_t(len * 2 >> 8);
    for (size_t at = 0; at < len; at += 256) {
      for (const std::vector<uint8_t>* side : {&s0, &s1}) {
        // Each 512-byte block holds 256 bytes of side 0, then 256 of side 1. Padding the shorter
        // side and the last block keeps the size a multiple of 512, on which the block number
        // above relies.
        for (size_t k = at; k < at + 256; k++) b.push_back(k < side->size() ? lsb_first((*side)[k]) : 0x55);
      }
    }
  }
  return b;
}

std::vector<uint8_t> kryoflux_stream(const std::vector<Track>& revs) {
  std::vector<uint8_t> s;
  uint32_t pos = 0;   // stream position: bytes outside the out-of-band blocks
  auto oob = [&s](uint8_t type, const std::vector<uint8_t>& payload) {
    s.push_back(0x0D);
    s.push_back(type);
    s.push_back(uint8_t(payload.size()));
    s.push_back(uint8_t(payload.size() >> 8));
    s.insert(s.end(), payload.begin(), payload.end());
  };
  // An index block names the stream position of the flux that follows it; its two counters are
  // left at 0.
  auto index = [&](uint32_t at) {
    std::vector<uint8_t> p;
    push32(&p, at);
    push32(&p, 0);
    push32(&p, 0);
    oob(2, p);
  };
  auto flux = [&](uint32_t ns) {
    uint64_t v = std::max<uint64_t>(1, uint64_t(std::llround(ns * kSampleClock / 1e9)));
    for (; v >= 0x10000; v -= 0x10000) s.push_back(0x0B), pos++;
    // One byte does for 0Eh to FFh. Smaller values take two bytes, as alone they would read as
    // opcodes: 2000 ns is 48 ticks and the byte 30h, while 300 ticks are 01h 2Ch.
    if (v >= 0x0E && v <= 0xFF) {
      s.push_back(uint8_t(v));
      pos++;
    } else if (v <= 0x7FF) {
      s.push_back(uint8_t(v >> 8)), s.push_back(uint8_t(v));
      pos += 2;
    } else {
      s.push_back(0x0C), s.push_back(uint8_t(v >> 8)), s.push_back(uint8_t(v));
      pos += 3;
    }
  };
  std::string info = "host_date=1996.03.15, host_time=23:15:02, sck=" + std::to_string(kSampleClock) +
                     ", ick=" + std::to_string(kSampleClock / 8);
  oob(4, std::vector<uint8_t>(info.begin(), info.end()));
  // The drive starts reading before the index: some gap of the last revolution.
  for (int i = 0; i < 400; i++) flux(i % 3 == 2 ? 2000 : 3000);
  for (const Track& r : revs) {
    index(pos);
    for (uint32_t ns : r.flux) flux(ns);
  }
  // One index more than there are revolutions closes the last one, and the flux after it gives
  // that index a position to point at.
  index(pos);
  flux(4000);
  std::vector<uint8_t> end;
  push32(&end, pos);
  push32(&end, 0);
  oob(3, end);
  s.insert(s.end(), {0x0D, 0x0D, 0x0D, 0x0D});
  return s;
}

}  // namespace

int fluxwrite(const std::vector<uint8_t>& flat, const ImageGeometry& g, const FluxWriteOptions& o,
              std::vector<std::pair<std::string, std::vector<uint8_t>>>* files, std::string* error) {
  uint32_t count = g.cylinders * g.heads * g.sectors;
  for (const FluxWriteDamage& d : o.damage) {
    // Checked before any work, so files is left as it was.
    if (d.lba >= count) return *error = "sector " + std::to_string(d.lba) + " is not on the disk", FLUXW_BAD_SPOT;
  }
  uint32_t revs = o.container == FLUXW_HFE ? 1 : std::max<uint32_t>(1, o.revs);
  FluxWriteOptions opt = o;
  // write_track judges weak sectors by the revolutions really written, not by those asked for.
  opt.revs = revs;
  uint64_t rng = o.seed * 0x2545F4914F6CDD1Dull + 1;
  // Two sides for each cylinder even if the disk has one head; the other side's tracks then stay
  // empty, and the writers' numbering holds.
  std::vector<std::vector<Track>> tracks(g.cylinders * 2);
  for (uint32_t c = 0; c < g.cylinders; c++) {
    for (uint32_t h = 0; h < 2; h++) {
      for (uint32_t r = 0; r < revs; r++) {
        Track t;
        t.rng = &rng;
        t.scale = o.rpm300 ? 1.2 : 1.0;
        t.jitter = o.jitter;
        t.keep_cells = o.container == FLUXW_HFE;
        t.flux.reserve(70000);
        // Reads flat by sector offset, so flat must hold every sector of g.
        if (h < g.heads) write_track(flat, g, c, h, r, opt, &t);
        tracks[c * 2 + h].push_back(std::move(t));
      }
    }
  }
  files->clear();
  if (o.container == FLUXW_SCP) files->push_back({"", scp_file(tracks, revs)});
  if (o.container == FLUXW_HFE) files->push_back({"", hfe_file(tracks)});
  if (o.container == FLUXW_KRYOFLUX) {
    for (size_t t = 0; t < tracks.size(); t++) {
      char name[48];
      snprintf(name, sizeof name, "%02u.%u.raw", unsigned(t / 2) % 100, unsigned(t % 2));
      files->push_back({name, kryoflux_stream(tracks[t])});
    }
  }
  return FLUXW_OK;
}
