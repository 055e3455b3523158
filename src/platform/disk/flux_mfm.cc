// The bit-level decoder of flux images: the bit clock recovered from the
// flux by a PLL, then IBM MFM (or FM) marks, IDs and data fields, each
// checked by its CRC.
#include <algorithm>
#include <array>

#include "platform/disk/flux_container.h"

namespace {

// A revolution holds at most this many bit cells (8 s of 1 us cells); the
// rest of a longer one is not decoded.
constexpr size_t kMaxCells = size_t(1) << 23;
// A data mark belongs to the ID before it when it starts within this many
// cells of the ID's mark (the ID field and gap 2 are about 45 bytes).
constexpr size_t kIdToData = 1400;

constexpr std::array<uint16_t, 256> crc_table() {
  std::array<uint16_t, 256> t{};
  for (int i = 0; i < 256; i++) {
    uint16_t c = uint16_t(i << 8);
    for (int k = 0; k < 8; k++) c = uint16_t(c & 0x8000 ? (c << 1) ^ 0x1021 : c << 1);
    t[i] = c;
  }
  return t;
}
constexpr std::array<uint16_t, 256> kCrc = crc_table();

// The bit cells, first cell in the top bit of the first word.
struct Cells {
  std::vector<uint64_t> w;
  size_t n = 0;
};

// 16 cells from cell `at` on (cells past the end read 0).
uint32_t cells16(const Cells& c, size_t at) {
  size_t i = at >> 6, s = at & 63;
  uint64_t v = c.w[i] << s;
  if (s > 48) v |= c.w[i + 1] >> (64 - s);
  return uint32_t(v >> 48);
}

// The data bits of 16 cells: every second cell, clock cells dropped.
uint8_t data_bits(uint32_t raw) {
  uint32_t x = raw & 0x5555;
  x = (x | x >> 1) & 0x3333;
  x = (x | x >> 2) & 0x0F0F;
  x = (x | x >> 4) & 0x00FF;
  return uint8_t(x);
}

uint8_t byte_at(const Cells& c, size_t at) { return data_bits(cells16(c, at)); }

// The mean of the shortest intervals of the revolution, told from a sample
// of it: the 2-cell interval of MFM, the 1-cell interval of FM. 0 when the
// revolution has too few intervals to tell.
double shortest_interval(const FluxRevolution& f) {
  if (f.size() < 64) return 0;
  size_t stride = std::max<size_t>(1, f.size() / 1024);
  std::vector<uint32_t> sample;
  sample.reserve(f.size() / stride + 1);
  for (size_t i = 0; i < f.size(); i += stride) {
    if (f[i] > 0) sample.push_back(f[i]);
  }
  if (sample.size() < 32) return 0;
  auto q = sample.begin() + sample.size() * 3 / 100;
  std::nth_element(sample.begin(), q, sample.end());
  double low = *q * 0.8, high = *q * 1.35, sum = 0;
  size_t count = 0;
  for (uint32_t v : sample) {
    if (v >= low && v <= high) sum += v, count++;
  }
  return count ? sum / double(count) : 0;
}

// The PLL: turns the flux into bit cells of about `cell` ns, following the
// data's own clock within 10 % of it, and notes where a sync pattern ends
// (the last cells equal to one of the patterns under `mask`): *syncs gets
// the cell `back` cells before the pattern's end. Fixed point: the clock is
// kept as cells per ns << 32, a phase in cells << 32; each flux moves the
// clock by 1/128 of its phase error and keeps an eighth of that error for
// the next one. Branch-free but for rare cases, as it runs over every flux
// of every revolution.
template <int pattern_count>
void recover_cells(const FluxRevolution& f, double cell, uint64_t mask, const uint64_t* patterns,
                   size_t back, Cells* c, std::vector<size_t>* syncs) {
  syncs->clear();
  const int64_t one = int64_t(1) << 32, half = one >> 1;
  const int64_t centre = int64_t(double(one) / cell);
  const int64_t lo = centre - centre / 10, hi = centre + centre / 10;
  // A flux longer than this many cells starts afresh (and keeps the product in range).
  const uint64_t longest = uint64_t(cell * 64);
  int64_t rate = centre, carry = 0, last_err = 0;
  uint64_t reg = 0, word = 0;
  size_t pos = 0, cur = 0;   // cells so far; the index of the word being filled
  c->w.assign(f.size() / 8 + 4, 0);   // the vector keeps its memory from the last revolution
  for (uint32_t x : f) {
    uint64_t xl = x < longest ? x : longest;
    int64_t p = carry + int64_t(xl) * rate;
    if (p < half) {   // a glitch closer than half a cell joins the next interval
      carry = p;
      continue;
    }
    int64_t n = (p + half) >> 32;
    int64_t err = ((p + half) & (one - 1)) - half;
    if (n >= 64) n = 64, err = 0;
    size_t at = pos + size_t(n) - 1;   // the cell that holds this flux
    if ((at >> 6) != cur) {
      if (at >= kMaxCells) break;
      c->w[cur] = word;
      word = 0;
      cur = at >> 6;
      if (cur + 2 > c->w.size()) c->w.resize(std::max(c->w.size() * 2, cur + 2), 0);
    }
    word |= uint64_t(1) << (63 - (at & 63));
    pos = at + 1;
    reg = (n >= 64 ? 0 : reg << n) | 1;
    uint64_t m = reg & mask;
    for (int k = 0; k < pattern_count; k++) {
      if (m == patterns[k]) syncs->push_back(pos - back);
    }
    // The clock moves by the error of the flux before this one, so that
    // the two steps do not wait on each other.
    rate -= ((last_err >> 16) * (centre >> 8)) >> 15;
    rate = rate < lo ? lo : rate > hi ? hi : rate;
    last_err = err;
    carry = err >> 3;
  }
  c->w[cur] = word;
  c->n = pos;
}

// Reads the marks at the sync positions. `pre` is the CRC's start over what
// comes before the mark (the three A1h of MFM; nothing for FM).
void read_fields(const Cells& c, const std::vector<size_t>& syncs, uint16_t pre,
                 std::vector<FluxSector>* out) {
  size_t id_at = 0;
  bool id_open = false;
  uint8_t buf[8192 + 3];
  for (size_t s : syncs) {
    if (s + 16 * 7 > c.n) break;
    uint8_t mark = byte_at(c, s);
    if (mark == 0xFE) {
      uint8_t f[7];
      f[0] = mark;
      for (int i = 1; i < 7; i++) f[i] = byte_at(c, s + 16 * size_t(i));
      if (flux_crc16(f, 7, pre) != 0) continue;
      out->push_back({f[1], f[2], f[3], f[4], false, {}});
      id_at = s;
      id_open = true;
    } else if ((mark == 0xFB || mark == 0xF8) && id_open && s - id_at <= kIdToData) {
      id_open = false;
      FluxSector& sec = out->back();
      if (sec.n > 6) continue;
      size_t len = size_t(128) << sec.n;
      if (s + 16 * (len + 3) > c.n) continue;
      buf[0] = mark;
      for (size_t i = 1; i < len + 3; i++) buf[i] = byte_at(c, s + 16 * i);
      if (flux_crc16(buf, len + 3, pre) != 0) continue;
      sec.data.assign(buf + 1, buf + 1 + len);
      sec.data_ok = true;
    }
  }
}

}  // namespace

uint16_t flux_crc16(const uint8_t* p, size_t n, uint16_t crc) {
  for (size_t i = 0; i < n; i++) crc = uint16_t(crc << 8 ^ kCrc[(crc >> 8 ^ p[i]) & 0xFF]);
  return crc;
}

void flux_decode_revolution(const FluxRevolution& flux, FluxScratch* s, std::vector<FluxSector>* out) {
  double shortest = shortest_interval(flux);
  if (shortest <= 0) return;
  Cells cells;
  cells.w.swap(s->cells);
  std::vector<size_t>& syncs = s->syncs;
  // MFM: A1h with its missing clock, three times; the mark follows.
  static const uint64_t kMfm[] = {0x448944894489ull};
  recover_cells<1>(flux, shortest / 2, 0xFFFFFFFFFFFFull, kMfm, 0, &cells, &syncs);
  static const uint8_t kA1[] = {0xA1, 0xA1, 0xA1};
  if (!syncs.empty()) {
    read_fields(cells, syncs, flux_crc16(kA1, 3, 0xFFFF), out);
    return cells.w.swap(s->cells);
  }
  // FM: a zero byte (clock FFh), then the mark with clock C7h: ID FEh,
  // data FBh, deleted data F8h; matched with the clock cell that follows
  // (always 1 in FM), as patterns are looked for where a cell is 1.
  static const uint64_t kFm[] = {0x15555EAFDull, 0x15555EADFull, 0x15555EAD5ull};
  recover_cells<3>(flux, shortest, 0x1FFFFFFFFull, kFm, 17, &cells, &syncs);
  read_fields(cells, syncs, 0xFFFF, out);
  cells.w.swap(s->cells);
}
