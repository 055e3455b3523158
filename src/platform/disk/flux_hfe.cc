// HxC (.hfe), v1 "HXCPICFE" and v3 "HXCHFEV3": a 512-byte header (revision
// at 8, cylinders at 9, sides at Ah, encoding at Bh, bit rate in kbit/s at
// Ch, the track list's offset in 512-byte blocks at 12h); the track list
// holds per cylinder its data's offset in blocks and its length in bytes
// (both sides); the data lies in 512-byte blocks, 256 bytes of side 0 then
// 256 of side 1, each byte's bit cells least significant bit first. A cell
// lasts 1 / (2 x bit rate). In v3, after the bit order is turned round,
// bytes F0h-F4h are opcodes: F0h nothing, F1h the index, F2h n a new cell
// time of n ticks of 36 MHz, F3h n skip n bits of the next byte, F4h a byte
// of random (weak) cells.
#include <cstring>

#include "platform/disk/bytes.h"
#include "platform/disk/flux_container.h"

namespace {

uint8_t reversed(uint8_t b) {
  b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

int hfe_open(FluxDisk* disk, std::string* why) {
  const FluxFile& f = disk->files[0];
  std::vector<uint8_t> h;
  if (flux_file_read(f, 0, 512, &h) != 0) return *why = "shorter than an HFE header", 1;
  uint32_t cylinders = h[9], sides = h[10], rate = le16(&h[12]);
  if (cylinders == 0) return *why = "the HFE header says 0 tracks", 1;
  if (sides < 1 || sides > 2) return *why = "the HFE header says " + std::to_string(sides) + " sides", 1;
  if (rate < 50 || rate > 2000) return *why = "HFE bit rate " + std::to_string(rate) + " kbit/s is not a floppy's", 1;
  disk->table = uint32_t(le16(&h[0x12])) * 512;
  std::vector<uint8_t> list;
  if (flux_file_read(f, disk->table, 4 * uint64_t(cylinders), &list) != 0) return *why = "the HFE track list is past the end of the file", 1;
  disk->tick_ns = 1e6 / (2.0 * rate);
  disk->heads = sides;
  disk->tracks = cylinders * 2;
  disk->revolutions = 1;
  return 0;
}

int hfe_track(const FluxDisk* disk, uint32_t t, FluxScratch* s) {
  std::vector<FluxRevolution>* revs = &s->revs;
  revs->clear();
  const FluxFile& f = disk->files[0];
  uint32_t cyl = t / 2, side = t % 2;
  if (t >= disk->tracks || side >= disk->heads) return -1;
  std::vector<uint8_t> entry;
  std::vector<uint8_t>& raw = s->bytes;
  if (flux_file_read(f, disk->table + 4 * uint64_t(cyl), 4, &entry) != 0) return -1;
  uint64_t off = uint64_t(le16(&entry[0])) * 512, len = le16(&entry[2]);
  // The blocks the track takes: its length halved per side, 256 bytes of each block.
  uint64_t blocks = (len + 511) / 512;
  if (off == 0 || flux_file_read(f, off, std::min(blocks * 512, f.size - std::min(off, f.size)), &raw) != 0) return -1;
  uint64_t side_len = std::min<uint64_t>(len / 2, raw.size() / 512 * 256 + std::min<uint64_t>(raw.size() % 512, 256));
  bool v3 = disk->kind == FLUX_KIND_HFE3;
  double cell = disk->tick_ns, pending = 0;
  FluxRevolution rev;
  uint32_t seed = 0x9E3779B9u ^ t;
  auto cells = [&](uint8_t b, int from) {   // b in reading order, first cell in bit 7
    for (int k = from; k < 8; k++) {
      pending += cell;
      if (b & (0x80 >> k)) {
        rev.push_back(uint32_t(pending));
        pending = 0;
      }
    }
  };
  for (uint64_t i = 0; i < side_len; i++) {
    uint64_t at = i / 256 * 512 + side * 256 + i % 256;
    if (at >= raw.size()) break;
    uint8_t b = reversed(raw[at]);
    if (v3 && b >= 0xF0 && b <= 0xF4) {
      auto next = [&](uint64_t k) -> int {
        uint64_t a = k / 256 * 512 + side * 256 + k % 256;
        return k < side_len && a < raw.size() ? reversed(raw[a]) : -1;
      };
      if (b == 0xF2) {
        int n = next(i + 1);
        if (n > 0) cell = n * 1000.0 / 36.0;
        i++;
      } else if (b == 0xF3) {
        int n = next(i + 1), v = next(i + 2);
        if (n >= 0 && v >= 0) cells(uint8_t(v), n & 7);
        i += 2;
      } else if (b == 0xF4) {
        seed = seed * 1103515245u + 12345u;
        cells(uint8_t(seed >> 16), 0);
      }
      continue;   // F0h nothing; F1h the index (the track starts at it)
    }
    cells(b, 0);
  }
  if (rev.empty()) return -1;
  revs->push_back(std::move(rev));
  return 0;
}

}  // namespace

const FluxContainer FLUX_HFE = {FLUX_KIND_HFE, hfe_open, hfe_track};
