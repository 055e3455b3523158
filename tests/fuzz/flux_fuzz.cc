// libFuzzer target for the flux images: the three containers' parsers and
// the decoder behind them. The first input byte chooses what the rest is:
//   0  an SCP or HFE file: opened, every track decoded, every sector read
//   1  KryoFlux streams of tracks 0, 1, ...: the rest cut after each
//      end-of-file block (0Dh 0Dh 0Dh 0Dh)
//   2  one revolution of flux, 16-bit intervals of 10 ns, straight into the
//      bit-level decoder (the clock, the marks, the fields)
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/disk/flux.h"
#include "platform/disk/flux_container.h"

namespace {

void read_all(FluxDisk* d) {
  volatile uint32_t sink = 0;
  flux_decode_all(d);
  for (uint32_t lba = 0; lba < flux_sector_count(d); lba++) {
    const uint8_t* p;
    if (flux_read_sector(d, lba, &p) == FLUX_OK) sink = sink + p[0] + p[d->geometry.sector_size - 1];
    if (lba % 97 == 0) flux_sector_name(d, lba);
  }
  flux_description(d);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t* p = data + 1;
  size_t n = size - 1;
  FluxDisk d;
  switch (data[0] % 3) {
    case 0:
      if (flux_open_bytes(p, n, &d) == FLUX_OK) read_all(&d);
      break;
    case 1: {
      std::vector<std::vector<uint8_t>> streams(1);
      for (size_t i = 0; i < n; i++) {
        streams.back().push_back(p[i]);
        const std::vector<uint8_t>& s = streams.back();
        if (s.size() >= 4 && memcmp(&s[s.size() - 4], "\x0D\x0D\x0D\x0D", 4) == 0 && streams.size() < 168) {
          streams.emplace_back();
        }
      }
      if (flux_open_streams(streams, &d) == FLUX_OK) read_all(&d);
      break;
    }
    default: {
      FluxRevolution rev;
      for (size_t i = 0; i + 1 < n; i += 2) rev.push_back(uint32_t(p[i] << 8 | p[i + 1]) * 10);
      FluxScratch s;
      std::vector<FluxSector> found;
      flux_decode_revolution(rev, &s, &found);
      break;
    }
  }
  return 0;
}
