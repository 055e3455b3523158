// LZH archives as the backup tool wrote them: members stored (-lh0-) with
// level-0 or level-1 headers written here, or compressed by jlha and then
// given the DOS attribute byte, the DOS time stamp and the Shift-JIS name that
// the set needs. Host tool code: it runs jlha with an argument vector.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Result codes of the routines below.
enum {
  LZHPACK_OK = 0,          // done
  LZHPACK_BAD_INPUT = 1,   // a member cannot be held by the header level (name too long, ...)
  LZHPACK_NO_JLHA = 2,     // jlha could not be started, failed, or wrote something unexpected
  LZHPACK_BAD_ARCHIVE = 3, // the bytes are not a well-formed level-0/1 archive
};

// One member to store.
struct LzhMember {
  std::string name;         // stored name, Shift-JIS, '\' between directories ("DOC\MEMO.TXT")
  std::string data;         // the file's bytes
  uint32_t stamp = 0;       // DOS time stamp: date word << 16 | time word (local time)
  uint8_t attr = 0x20;      // DOS attribute byte
  bool bad_crc = false;     // store a wrong CRC (for tests of damaged archives)
};

// One member header as it stands in an archive (levels 0 and 1).
struct LzhHeader {
  int level = 0;
  std::string method;       // "-lh0-", "-lh5-", ...
  uint32_t orig_size = 0;
  uint32_t stamp = 0;
  uint8_t attr = 0x20;
  std::string name;         // the name field as stored
  uint16_t crc = 0;         // CRC-16 of the original bytes
  std::string tail;         // level 0: bytes after the CRC; level 1: the OS ID and anything up to the
                            // next-header size
  std::vector<std::pair<uint8_t, std::string>> ext;  // level 1: extended headers (type, data)
  std::string data;         // the packed bytes
};

// CRC-16 as LZH uses it (polynomial A001h reflected, start 0).
uint16_t lzhpack_crc16(const std::string& bytes, uint16_t crc = 0);
// DOS time stamp of a list date (YYMMDD) and time (HHMMSS), taken apart as
// the restore does: YY 80-99 are 1980-1999, 00-79 2000-2079; odd seconds go
// down to even; each part masked to its bits.
uint32_t lzhpack_dos_stamp(int32_t yymmdd, int32_t hhmmss);

// The archive of the members stored with -lh0-, with header level 0 or 1
// (level 1: OS ID 'M', no extended headers), ended by a 0 byte. LZHPACK_OK,
// or LZHPACK_BAD_INPUT (error set) when a name does not fit the header.
int lzhpack_stored(const std::vector<LzhMember>& members, int level, std::string* archive,
                   std::string* error);
// The archive of the members compressed by jlha (method 5, 6 or 7, header
// level 0 or 1), each header then given the member's name, time stamp and
// attribute byte, its checksum and header CRC made right. The members are
// laid out under a temporary folder with their names (a name that cannot be a
// host path, or a second member of the same name, gets a placeholder) and
// handed to jlha in order; its result must hold them in that order with their
// sizes and CRCs. LZHPACK_OK, LZHPACK_BAD_INPUT, or LZHPACK_NO_JLHA (error set).
int lzhpack_jlha(const std::vector<LzhMember>& members, int level, int method,
                 std::string* archive, std::string* error);

// Splits an archive into member headers. LZHPACK_OK or LZHPACK_BAD_ARCHIVE
// (error set): a truncated header, a level other than 0 and 1, a bad checksum.
int lzhpack_parse(const std::string& archive, std::vector<LzhHeader>* headers,
                  std::string* error);
// The archive of the headers, with header sizes, packed sizes, checksums and
// the header CRC (extended header 00h, when there is one) computed anew,
// ended by a 0 byte. LZHPACK_OK or LZHPACK_BAD_INPUT (error set).
int lzhpack_serialize(const std::vector<LzhHeader>& headers, std::string* archive,
                      std::string* error);
// The full stored name of a header: for level 1 the directory of extended
// header 02h (FFh separators read as '\') before the name field.
std::string lzhpack_full_name(const LzhHeader& h);
// Gives a header the full name `name` the way the header already keeps it:
// level 0 in the name field; level 1 with the directory in extended header
// 02h (FFh separators) when the header has one or the name has a directory.
void lzhpack_set_full_name(LzhHeader* h, const std::string& name);

// The program run for jlha ("jlha", looked up in PATH); tests change it.
extern std::string lzhpack_jlha_program;
void lzhpack_reset_state();
