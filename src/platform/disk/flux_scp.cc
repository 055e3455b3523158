// SuperCard Pro (.scp): a 16-byte header ("SCP", version, disk type,
// revolutions, first and last track, flags, cell width, heads, resolution,
// checksum), 168 track offsets (dwords, little-endian, track = cylinder * 2
// + head), and per track "TRK", its number, then per revolution the index
// time, the flux count and the data's offset from the track header. The
// flux words are 16-bit big-endian ticks of 25 ns x (resolution + 1); a word
// 0 adds 65536 to the next. A file that is not index-cued (flags bit 0
// clear) starts its first revolution anywhere: that one is dropped.
#include "platform/disk/bytes.h"
#include "platform/disk/flux_container.h"

namespace {

constexpr uint32_t kTable = 0x10, kTrackSlots = 168;

int scp_open(FluxDisk* disk, std::string* why) {
  const FluxFile& f = disk->files[0];
  std::vector<uint8_t> h;
  if (flux_file_read(f, 0, kTable, &h) != 0) return *why = "shorter than an SCP header", 1;
  uint32_t revs = h[5], width = h[9];
  if (revs == 0) return *why = "the SCP header says 0 revolutions", 1;
  if (width != 0 && width != 16) return *why = "SCP flux words of " + std::to_string(width) + " bits are not read", 1;
  disk->revolutions = revs;
  disk->drop_first = (h[8] & 1) == 0 && revs > 1;
  if (disk->drop_first) disk->revolutions = revs - 1;
  disk->tick_ns = 25.0 * (h[11] + 1);
  disk->heads = h[10] == 0 ? 2 : 1;
  // The table may be cut short by the first track header (some tools write
  // fewer slots): it ends where the smallest offset points.
  std::vector<uint8_t> table;
  uint64_t avail = std::min<uint64_t>(f.size - std::min<uint64_t>(f.size, kTable), kTrackSlots * 4);
  if (flux_file_read(f, kTable, avail, &table) != 0) return *why = "the SCP track table cannot be read", 1;
  uint64_t end = kTable + avail;
  disk->track_at.assign(kTrackSlots, 0);
  uint32_t last = 0;
  bool any = false;
  for (uint32_t i = 0; i < kTrackSlots && kTable + 4 * i + 4 <= end; i++) {
    uint32_t off = le32(&table[4 * i]);
    if (off == 0) continue;
    if (off < kTable + 4 * i + 4 || off >= f.size) continue;   // inside the table or past the end: no track
    if (off < end) end = off;
    disk->track_at[i] = off;
    last = i;
    any = true;
  }
  if (!any) return *why = "the SCP file holds no track", 1;
  disk->tracks = last + 1;
  return 0;
}

int scp_track(const FluxDisk* disk, uint32_t t, FluxScratch* s) {
  std::vector<FluxRevolution>* revs = &s->revs;
  size_t got = 0;
  if (t >= disk->track_at.size() || disk->track_at[t] == 0) return -1;
  const FluxFile& f = disk->files[0];
  uint32_t at = disk->track_at[t];
  uint32_t stored = disk->revolutions + (disk->drop_first ? 1 : 0);
  std::vector<uint8_t> head;
  std::vector<uint8_t>& words = s->bytes;
  if (flux_file_read(f, at, 4 + 12 * uint64_t(stored), &head) != 0) return revs->clear(), -1;
  if (head[0] != 'T' || head[1] != 'R' || head[2] != 'K') return revs->clear(), -1;
  for (uint32_t r = disk->drop_first ? 1 : 0; r < stored; r++) {
    const uint8_t* e = &head[4 + 12 * r];
    uint32_t count = le32(e + 4), off = le32(e + 8);
    if (count == 0) continue;   // an empty revolution (some tools write them at the end)
    if (flux_file_read(f, uint64_t(at) + off, 2 * uint64_t(count), &words) != 0) return revs->clear(), -1;
    if (revs->size() <= got) revs->emplace_back();
    FluxRevolution& rev = (*revs)[got++];
    rev.resize(count);
    size_t k = 0;
    uint64_t carry = 0, tick_ps = uint64_t(disk->tick_ns * 1000);
    uint64_t whole_ns = tick_ps % 1000 == 0 ? tick_ps / 1000 : 0;
    for (uint32_t i = 0; i < count; i++) {
      uint32_t v = uint32_t(words[2 * i]) << 8 | words[2 * i + 1];
      if (v == 0) {
        carry += 65536;
        continue;
      }
      uint64_t ns = whole_ns ? (carry + v) * whole_ns : (carry + v) * tick_ps / 1000;
      rev[k++] = ns > 4000000000u ? 4000000000u : uint32_t(ns);
      carry = 0;
    }
    rev.resize(k);
  }
  revs->resize(got);
  return got == 0 ? -1 : 0;
}

}  // namespace

const FluxContainer FLUX_SCP = {FLUX_KIND_SCP, scp_open, scp_track};
