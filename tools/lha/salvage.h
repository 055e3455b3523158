// velko-lha's part of a salvage (velko --salvage DIR): run with
// VELKO_LHA_SALVAGE naming a folder, it keeps what can be trusted of each
// member that fails for damage there and says so in a salvage result after
// the member's failed line (platform/dos/lharesults.h); velko then writes it
// to DIR with the listed date and attributes.
//
//   stored (-lh0-): every byte of the member's data read again from the
//     archive in units of the disk's sector (lha_keep_unit), each unit that
//     cannot be read zeros, its range named;
//   compressed (-lh1- to -lh7-): the bytes the decoder gave out before it
//     took in the first byte that could not be read, a true prefix of the
//     member; the rest of the member's length is the unreadable range;
//   every byte read, but the length or CRC wrong: the whole output ("crc").
//
// t keeps nothing (it writes no file) but says the same ranges.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

struct LhaHeaderInfo;

struct MemberKeep {
  bool on = false;           // salvage asked, and the member is a file to decode
  bool stored = false;       // -lh0-
  bool testing = false;      // t: nothing is kept, only counted
  uint64_t data_start = 0;   // archive offset of the member's data
  uint64_t length = 0;       // the member's length by its header
  std::string bytes;         // what the decoder gave out (not in a test)
  uint64_t total = 0;        // ... counted
  uint64_t trusted = UINT64_MAX;   // bytes given out before the first unreadable byte was taken in
  bool damaged = false;      // the member failed for damage (read error, damaged data, CRC)
  bool read_error = false;   // ... and a read of its data failed
};

// A member's decoding begins (stream position `data_start`): `method` its
// compression method ("-lh5-"), `length` its length. Every call takes a
// null `keep` for a decoding that keeps nothing (a spare copy's).
void lha_keep_begin(MemberKeep* keep, const char* method, uint64_t data_start, uint64_t length,
                    bool testing);
// One output piece of the decoder; `error_before` / `error_after`: a read of
// the archive had failed before / after the call that gave it.
void lha_keep_output(MemberKeep* keep, const uint8_t* data, size_t n, bool error_before,
                     bool error_after);

// The member's decoding has ended: whether it failed for damage (a read
// error, or every byte read and its length or CRC wrong) and whether a
// read of its data failed.
void lha_keep_decoded(MemberKeep* keep, bool damaged, bool read_error);

// How much to ask the decoder for at a time: `usual`, or while a salvage
// may follow a small piece, so that the prefix given out before an
// unreadable byte is known closely.
size_t lha_keep_step(const MemberKeep* keep, size_t usual);

// Reads [at, at + n) of the archive whole: true.
typedef std::function<bool(uint64_t at, uint8_t* out, uint32_t n)> LhaReadAt;
// The unit a stored member's data is read again in: the sector of the image
// disk that holds the archive (DOS path), else 1024 bytes (a 2HD sector).
uint32_t lha_keep_unit(const std::string& archive);
// After the member's failed line: when it failed for damage, what can be
// trusted of it is left in the salvage folder and its salvage result is
// written. Nothing when salvage is off, the member did not fail for damage,
// or nothing of it can be trusted.
void lha_keep_end(MemberKeep* keep, const LhaHeaderInfo& info, uint32_t unit,
                  const LhaReadAt& read_at);
