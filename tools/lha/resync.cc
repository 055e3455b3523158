#include "tools/lha/resync.h"

#include <algorithm>
#include <vector>

#include "tools/lha/lha.h"

namespace {

// The longest header there is (a level-2 header's size is 16 bits).
const size_t kMaxHeader = 65536;
// How far a found header's chain is followed before it is taken as good.
const int kChainSteps = 256;

// The archive's bytes as the search reads them: a window read ahead.
struct Window {
  ArchiveStream* s = nullptr;
  std::vector<uint8_t> buf;
  uint64_t start = 0;
  size_t len = 0;
  bool filled = false;

  // The bytes from `at` on, at least kMaxHeader of them unless the archive
  // ends first: *avail of them at the returned pointer.
  const uint8_t* at(uint64_t pos, size_t* avail) {
    const uint64_t want_end = std::min<uint64_t>(s->size, pos + kMaxHeader);
    if (!filled || pos < start || want_end > start + len) {
      buf.resize(4 * kMaxHeader);
      bool unreadable = false;
      len = stream_peek(s, pos, buf.data(), buf.size(), &unreadable);
      start = pos;
      filled = true;
    }
    *avail = pos >= start + len ? 0 : size_t(start + len - pos);
    return buf.data() + (pos - start);
  }
};

// A confirmed header at `pos` whose member ends inside the archive: true
// and *next (the offset after its member).
bool header_at(Window* w, uint64_t pos, uint64_t* next) {
  size_t avail = 0;
  const uint8_t* p = w->at(pos, &avail);
  uint64_t span = 0;
  if (avail < 7 || lha_header_check(p, avail, &span) != LHA_CHECK_HEADER) return false;
  if (span > w->s->size - pos) return false;
  *next = pos + span;
  return true;
}

// True when every byte from `pos` on is end-of-archive filler (00h, 1Ah).
bool only_filler(Window* w, uint64_t pos) {
  while (pos < w->s->size) {
    size_t avail = 0;
    const uint8_t* p = w->at(pos, &avail);
    if (avail == 0) return true;
    for (size_t i = 0; i < avail; i++)
      if (p[i] != 0x00 && p[i] != 0x1A) return false;
    pos += avail;
  }
  return true;
}

// Follows the chain of headers after a found one: false when it ends at an
// end mark with more than filler after it (an archive stored inside a
// member ends so), true when it reaches the end of the archive or a header
// that fails (which will be looked past in its turn).
bool chain_plausible(Window* w, uint64_t next) {
  for (int step = 0; step < kChainSteps; step++) {
    if (next >= w->s->size || only_filler(w, next)) return true;
    size_t avail = 0;
    const uint8_t* p = w->at(next, &avail);
    if (avail > 0 && p[0] == 0) return false;
    uint64_t after = 0;
    if (!header_at(w, next, &after)) return true;
    next = after;
  }
  return true;
}

}  // namespace

uint64_t lha_resync(ArchiveStream* s, uint64_t damaged, uint64_t scan_from) {
  Window w;
  w.s = s;
  // Its size fields are often whole (a flipped bit in a name, a date, the
  // checksum itself): where they point, a confirmed header or the end.
  {
    size_t avail = 0;
    const uint8_t* p = w.at(damaged, &avail);
    const uint64_t claimed = lha_header_claimed_span(p, avail);
    uint64_t after = 0;
    if (claimed > 0 && claimed <= s->size - damaged) {
      const uint64_t there = damaged + claimed;
      if (there >= s->size || only_filler(&w, there) || header_at(&w, there, &after)) return there;
    }
  }
  uint64_t fallback = s->size;
  for (uint64_t pos = scan_from + 1; pos + 22 <= s->size; pos++) {
    size_t avail = 0;
    const uint8_t* p = w.at(pos, &avail);
    // Most bytes are passed over on the method's dashes alone.
    if (avail < 22 || p[2] != '-' || p[3] != 'l' || p[6] != '-') continue;
    uint64_t next = 0;
    if (!header_at(&w, pos, &next)) continue;
    if (chain_plausible(&w, next)) return pos;
    if (fallback == s->size) fallback = pos;
  }
  return fallback;
}
