// Inside the disk module: the flux containers behind one table of
// operations (one file per container), and the bit-level decoder they feed.
// Not for use outside disk/.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/disk/flux.h"

// One revolution of a track: flux intervals in nanoseconds.
using FluxRevolution = std::vector<uint32_t>;

struct FluxContainer {
  int kind;
  // Checks the container's header and tables and sets the disk's container
  // facts (tracks, heads, revolutions, ...): 0, or 1 with *why set.
  int (*open)(FluxDisk* disk, std::string* why);
  // Physical track t as its revolutions, into s->revs (s->bytes a buffer
  // for the container's bytes): 0, or -1 when the container holds no
  // readable flux for it (no track, or one whose data leaves the file).
  int (*track)(const FluxDisk* disk, uint32_t t, FluxScratch* s);
};
extern const FluxContainer FLUX_SCP;
extern const FluxContainer FLUX_HFE;
extern const FluxContainer FLUX_KRYOFLUX;

// `len` bytes of the file from `offset` into *out: 0, or -1 when the range
// leaves the file or cannot be read.
int flux_file_read(const FluxFile& file, uint64_t offset, uint64_t len, std::vector<uint8_t>* out);

// One sector a revolution held: its ID (found with a right CRC), and its
// data when a data mark followed it with a right CRC.
struct FluxSector {
  uint8_t c, h, r, n;
  bool data_ok;
  std::vector<uint8_t> data;   // 128 << n bytes when data_ok
};

// Decodes one revolution: the bit clock recovered from the flux, MFM marks
// (FM marks when there are no MFM marks), every ID whose CRC is right, in
// the order found, with the data field that follows it.
void flux_decode_revolution(const FluxRevolution& flux, FluxScratch* s, std::vector<FluxSector>* out);
// CRC-16/CCITT (poly 1021h) of the bytes, from `crc`.
uint16_t flux_crc16(const uint8_t* p, size_t n, uint16_t crc);
