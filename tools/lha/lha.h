// velko-lha: the machine's LHA (and LFD). Extracts LZH archives with the
// DOS command syntax of the restore's archiver command lines, and tests them:
//
//   LHA x|e [-switches] ARCHIVE [DIR\] [NAMES...]
//   LHA t [-switches] ARCHIVE [NAMES...]      every member decoded and its
//                                             CRC checked; nothing written
//
// Run with VELKO_LHA_RESULTS set, it also writes each member's result to
// that file for its parent (tools/lha/results.h).
//
// A header that fails (its checksum or CRC, a size that leaves the archive,
// bytes that cannot be read) does not end the archive: reading goes on at
// the next header that its own check confirms (tools/lha/resync.h), and the
// bytes passed over are said on a line and in the results. A test reads
// exactly as an extraction does: the same re-read of a failed block, the
// same look forward.
//
// liblhasa reads the headers and decodes the data (its reader for the
// headers, each member's decoder fed straight from the archive's stream);
// the names, dates and attribute bytes come from each header's raw bytes,
// and every byte lands through the machine's DOS services, so every path
// stays inside its drive. A member is written to a temporary file beside
// its target and renamed over the target only when its length and CRC are
// right; an existing file is never opened for writing. The temporary file is
// entered in the journal of temporary files, a signal that ends velko-lha (or
// the end of VELKO, which runs it) removes the one being written, and one
// left by a run killed outright goes on the journal's word when a later run
// makes its first (platform/dos/tempfiles.h). A symbolic link is refused.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Exit status of lha_run.
enum {
  LHA_EXIT_OK = 0,       // every member asked for was extracted (or skipped as not newer)
  LHA_EXIT_FAILED = 1,   // a member failed or was refused, bytes were passed over at a damaged header,
                         // a name was not found
  LHA_EXIT_USAGE = 2,    // a bad command line, an archive that cannot be read, no target directory
};

// The program the machine runs it as (only its messages differ).
enum { LHA_MODE_LHA = 0, LHA_MODE_LFD = 1 };

// A command line taken apart.
struct LhaCommand {
  char command = 0;            // 'x', 'e' or 't'
  bool attributes = false;     // a1: give members the DOS attribute byte of their header
  bool no_time_check = false;  // c: replace existing files whatever their time
  bool full_paths = false;     // p1: names match whole stored paths
  int dirs = -1;               // x0 / x1: stored directories off / on; -1: the command decides
  std::string archive;         // DOS path of the archive
  std::string target;          // target directory as given ("" the current directory)
  std::vector<std::string> names;   // the members asked for (none: all)
};

// Takes the DOS argument words (without the program name) apart. Switch
// groups start with '-' or '/' and hold letters, each with an optional
// digit (a letter alone counts as 1); unknown letters are ignored. The
// first word after the command is the archive; the next one is the target
// directory when it ends in '\' (or is a drive, "D:"); the rest are names.
// 0, or LHA_EXIT_USAGE with *error set.
int lha_parse_command(const std::vector<std::string>& words, LhaCommand* cmd, std::string* error);

// What a member header holds beyond liblhasa's fields, read from its raw
// bytes (levels 0 to 3).
struct LhaHeaderInfo {
  int level = 0;
  // The stored path cut into components (Shift-JIS, trail bytes 5Ch kept):
  // '\', '/' and FFh separate; an empty first component means the path
  // started with a separator.
  std::vector<std::string> parts;
  bool lone_lead = false;      // a lead byte without its trail byte ends a component
  uint16_t date = 0, time = 0; // DOS date and time words (local time; level 2/3 from Unix time)
  uint8_t attr = 0x20;         // DOS attribute byte (levels 0/1: byte 19; else extended header 40h)
  bool has_attr = false;       // the header holds an attribute byte
};
// 0, or 1 when the raw bytes are too short for their own level.
int lha_header_info(const uint8_t* raw, size_t size, LhaHeaderInfo* info);

// What the bytes at raw[0] are as a member header, checked as velko-lha
// checks a header before it takes it: levels 0 and 1 by their checksum,
// level 2 by its header CRC (extended header 00h; one without it cannot be
// confirmed), the method a "-l??-" name.
enum {
  LHA_CHECK_HEADER = 0,   // a confirmed header; *span is its bytes and its member's packed bytes
  LHA_CHECK_NONE = 1,     // not a header
  LHA_CHECK_SHORT = 2,    // the header would end past `size`: it cannot be told from these bytes
  LHA_CHECK_WRONG = 3,    // a header whose checksum or CRC is wrong (or its extended headers broken)
  LHA_CHECK_UNCONFIRMED = 4,  // a header of a form that has no check (level 2 without a CRC, level 3)
};
int lha_header_check(const uint8_t* raw, size_t size, uint64_t* span);
// Where the header's own size fields put the next header (from raw[0]),
// whatever its check says: 0 when the bytes hold no such fields.
uint64_t lha_header_claimed_span(const uint8_t* raw, size_t size);

// The stored path as one text: the components joined by '\'.
std::string lha_stored_name(const LhaHeaderInfo& info);

// Where a stored path may land below the target directory.
enum {
  LHA_PATH_OK = 0,        // *parts is the path below the target
  LHA_PATH_DOTDOT = 1,    // refused: a ".." component
  LHA_PATH_INVALID = 2,   // refused: ':' (not as a leading drive), '*', '?' or a lone lead byte
  LHA_PATH_EMPTY = 3,     // refused: no name is left
};
enum { LHA_PATH_HAD_DRIVE = 1, LHA_PATH_HAD_ROOT = 2 };   // bits of *stripped
// Cleans the components of a stored path: a leading drive ("C:") and a
// leading separator are stripped (*stripped says which), empty and "."
// components dropped. One of the LHA_PATH_ codes.
int lha_clean_path(const LhaHeaderInfo& info, std::vector<std::string>* parts, int* stripped);

// True when the asked-for name matches a member: both less one leading '\',
// ASCII case ignored (Shift-JIS aware), '*' and '?' as DOS-style wildcards.
// Without full_paths a name without '\' is matched against the member's
// last component only.
bool lha_name_matches(const std::string& name, const std::string& stored, bool full_paths);

// Shift-JIS text safe to print: control bytes, '%', bytes that are no
// Shift-JIS character and lone lead bytes become %XX (upper-case hex, the
// machine's host-name form).
std::string lha_printable(const std::string& sjis);

// CRC-16 as LZH keeps it (polynomial A001h, reflected, start 0).
uint16_t lha_crc16(uint16_t crc, const void* data, size_t size);

// Runs the command line: one output line per member on DOS handle 1,
// Shift-JIS when sjis_output is set (the emulated screen), else UTF-8.
// The machine must be started. One of the LHA_EXIT_ codes.
int lha_run(const std::vector<std::string>& words, int mode, bool sjis_output);

void lha_reset_state();
