// KryoFlux stream files, one per track. Opcodes: 00h-07h a flux of two bytes
// ((op << 8) + the next), 08h-0Ah one to three bytes of nothing, 0Bh 65536
// added to the next flux, 0Ch a flux of the next two bytes (big-endian),
// 0Dh an out-of-band block (type, size word, payload: 2 an index with the
// stream position it came at, 3 the stream's end, 4 an info text that may
// give the sample clock as "sck=", 0Dh the end of the file), 0Eh-FFh a
// flux of the byte itself. Stream positions count the bytes outside the
// out-of-band blocks. The revolutions are the flux between index marks.
#include <cstdlib>
#include <cstring>

#include "platform/disk/bytes.h"
#include "platform/disk/flux_container.h"

namespace {

constexpr double kSampleClock = 18432000.0 * 73 / 14 / 2;   // 24.027428 MHz

// Parses one stream: its revolutions in ns.
void parse_stream(const std::vector<uint8_t>& b, std::vector<FluxRevolution>* revs) {
  revs->clear();
  std::vector<uint64_t> ticks;      // every flux in samples
  std::vector<uint64_t> at;         // the stream position of each flux's last opcode
  std::vector<uint64_t> index_pos;  // the stream positions of the index marks
  double sck = kSampleClock;
  uint64_t pos = 0, carry = 0;
  size_t i = 0, n = b.size();
  auto flux = [&](uint64_t v, uint64_t where) {
    ticks.push_back(carry + v);
    at.push_back(where);
    carry = 0;
  };
  while (i < n) {
    uint8_t op = b[i];
    if (op <= 0x07) {
      if (i + 2 > n) break;
      flux(uint64_t(op) << 8 | b[i + 1], pos);
      i += 2, pos += 2;
    } else if (op <= 0x0A) {
      i += op - 0x07, pos += op - 0x07;
    } else if (op == 0x0B) {
      carry += 0x10000;
      i += 1, pos += 1;
    } else if (op == 0x0C) {
      if (i + 3 > n) break;
      flux(uint64_t(b[i + 1]) << 8 | b[i + 2], pos);
      i += 3, pos += 3;
    } else if (op == 0x0D) {
      if (i + 4 > n) break;
      uint8_t type = b[i + 1];
      if (type == 0x0D) break;
      size_t size = le16(&b[i + 2]);
      if (i + 4 + size > n) break;
      const uint8_t* p = &b[i + 4];
      if (type == 2 && size >= 4) index_pos.push_back(le32(p));
      if (type == 4) {
        std::string text(reinterpret_cast<const char*>(p), size);
        size_t k = text.find("sck=");
        if (k != std::string::npos) {
          double v = strtod(text.c_str() + k + 4, nullptr);
          if (v >= 1e6 && v <= 1e9) sck = v;
        }
      }
      i += 4 + size;
    } else {
      flux(op, pos);
      i += 1, pos += 1;
    }
  }
  // Each index mark opens a revolution at the first flux at or after its position.
  std::vector<size_t> cuts;
  size_t k = 0;
  for (uint64_t ip : index_pos) {
    while (k < at.size() && at[k] < ip) k++;
    if (cuts.empty() || k > cuts.back()) cuts.push_back(k);
  }
  if (cuts.size() < 2) cuts = {0, ticks.size()};
  double ns = 1e9 / sck;
  for (size_t c = 0; c + 1 < cuts.size(); c++) {
    FluxRevolution rev;
    rev.reserve(cuts[c + 1] - cuts[c]);
    for (size_t j = cuts[c]; j < cuts[c + 1]; j++) {
      double v = double(ticks[j]) * ns;
      rev.push_back(v > 4e9 ? 4000000000u : uint32_t(v));
    }
    if (!rev.empty()) revs->push_back(std::move(rev));
  }
}

int kf_track(const FluxDisk* disk, uint32_t t, FluxScratch* s) {
  std::vector<FluxRevolution>* revs = &s->revs;
  revs->clear();
  if (t >= disk->files.size() || disk->files[t].size == 0) return -1;
  if (flux_file_read(disk->files[t], 0, disk->files[t].size, &s->bytes) != 0) return -1;
  parse_stream(s->bytes, revs);
  return revs->empty() ? -1 : 0;
}

int kf_open(FluxDisk* disk, std::string* why) {
  disk->tracks = uint32_t(disk->files.size());
  disk->heads = 2;
  for (uint32_t t = 0; t < disk->tracks; t++) {
    if (kf_track(disk, t, &disk->scratch) == 0) {
      disk->revolutions = uint32_t(disk->scratch.revs.size());
      return 0;
    }
  }
  return *why = "no KryoFlux stream holds flux", 1;
}

}  // namespace

const FluxContainer FLUX_KRYOFLUX = {FLUX_KIND_KRYOFLUX, kf_open, kf_track};
