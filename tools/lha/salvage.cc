/*
 * Gathers what a member's decoding gives out and, when the member failed for damage, turns it into
 * salvaged bytes plus a list of unreadable ranges. One MemberKeep carries the state: it is reset
 * at the start, fed piece by piece, given the verdict, and read at the end, in that order. Stored
 * members are not buffered on the way, since their data is read again from the archive.
 */
#include "tools/lha/salvage.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "platform/dos/hostpath.h"
#include "platform/dos/imagedrive.h"
#include "platform/dos/salvage.h"
#include "tools/lha/results.h"

namespace {

const uint32_t kUnit = 1024;   // a 2HD sector; also the decoder's step while a salvage may follow

}  // namespace

void lha_keep_begin(MemberKeep* keep, const char* method, uint64_t data_start, uint64_t length,
                    bool testing) {
  if (!keep) return;
  *keep = MemberKeep();
  keep->on = salvage_lha_asked();
  if (!keep->on) return;
  keep->stored = std::strncmp(method, "-lh0-", 5) == 0;
  keep->testing = testing;
  keep->data_start = data_start;
  keep->length = length;
}

void lha_keep_output(MemberKeep* keep, const uint8_t* data, size_t n, bool error_before,
                     bool error_after) {
  if (!keep || !keep->on) return;
  // Set once, at the first piece during which a read failed. `total` does not yet count that
  // piece, so it is left out: with 1024-byte pieces and a failure in the third, `trusted` is 2048.
  if (error_after && keep->trusted == UINT64_MAX) keep->trusted = error_before ? 0 : keep->total;
  if (!keep->testing && !keep->stored) keep->bytes.append(reinterpret_cast<const char*>(data), n);
  keep->total += n;
}

void lha_keep_decoded(MemberKeep* keep, bool damaged, bool read_error) {
  if (!keep) return;
  keep->damaged = damaged;
  keep->read_error = read_error;
}

size_t lha_keep_step(const MemberKeep* keep, size_t usual) {
  return keep && keep->on && !keep->stored ? std::min<size_t>(usual, kUnit) : usual;
}

// A path without a drive letter is taken on the current drive. The result is never 0, which
// lha_keep_end needs because it divides by it.
uint32_t lha_keep_unit(const std::string& archive) {
  char drive = host_path_current_drive();
  if (archive.size() >= 2 && archive[1] == ':') drive = char(std::toupper(uint8_t(archive[0])));
  const uint32_t sector = imagedrive_mounted(drive) ? imagedrive_sector_size(drive) : 0;
  return sector > 0 ? sector : kUnit;
}

void lha_keep_end(MemberKeep* keep, const LhaHeaderInfo& info, uint32_t unit,
                  const LhaReadAt& read_at) {
  if (!keep || !keep->on || !keep->damaged) return;
  std::vector<SalvageRange> unreadable;
  std::string bytes;
  if (keep->stored) {
    // Read again from the archive, unit by unit.
    if (!keep->testing) bytes.assign(keep->length, '\0');
    std::vector<uint8_t> piece(unit);
    for (uint64_t at = 0; at < keep->length;) {
      const uint64_t from = keep->data_start + at;
      // Pieces end on unit boundaries of the archive, not of the member, so one bad unit costs no
      // bytes of its neighbours. With unit 1024 and data from 1500, the first piece is 548 bytes,
      // up to 2048.
      const uint32_t n = uint32_t(std::min<uint64_t>(unit - from % unit, keep->length - at));
      if (read_at(from, piece.data(), n)) {
        if (!keep->testing) std::memcpy(&bytes[at], piece.data(), n);
      } else {
        salvage_add_range(&unreadable, at, at + n - 1);
      }
      at += n;
    }
  } else if (keep->read_error && keep->trusted < keep->length) {
    // The prefix given out before the first unreadable byte was taken in.
    if (keep->trusted == 0) return;
    // Ranges are inclusive: `trusted` 2048 of length 5000 gives 2048-4999.
    salvage_add_range(&unreadable, keep->trusted, keep->length - 1);
    if (!keep->testing) bytes = keep->bytes.substr(0, keep->trusted);
  } else {
    bytes = keep->bytes;
  }
  std::string ranges;
  for (const SalvageRange& r : unreadable)
    ranges += (ranges.empty() ? "" : ",") + std::to_string(r.first) + "-" + std::to_string(r.last);
  if (ranges.empty()) ranges = "crc";
  std::string file = "-";
  // When the bytes cannot be put in the folder, no result is written either. In a test the file
  // stays "-".
  if (!keep->testing && salvage_lha_put(bytes, &file) != 0) return;
  lha_result_salvage(info, file + " " + ranges);
}
