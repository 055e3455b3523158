// A member's data as the spare copies of its disk hold it. When the archive
// lies on a floppy disk that has spare copies (platform/dos/copies.h), a
// member whose CRC is wrong, or whose data could not be read, is decoded
// again from each spare whose bytes under the member differ from the
// disk's, in name order; the first that decodes right is kept.
#pragma once
#include <lhasa.h>

#include <cstdint>
#include <string>
#include <vector>

// A member as one spare holds it: its header (the disk's, whose check
// passed) and the spare's bytes of its data.
struct LhaSpareMember {
  std::string disk;              // the spare's name, as the drive lists it
  std::vector<uint8_t> bytes;    // header and data, an archive of one member
};

// The member whose header is `h` (`header` its bytes as the disk holds
// them) and whose data starts at `data_start` of the archive `archive` (a
// DOS path): one entry per spare copy of the disk
// that holds the archive whose bytes of the data read and differ from
// `first` (the disk's own bytes; `first_read` false when they could not be
// read). None when the archive lies on no disk with spares.
std::vector<LhaSpareMember> lha_spare_members(const std::string& archive, const LHAFileHeader* h,
                                              const std::vector<uint8_t>& header, uint64_t data_start, const std::vector<uint8_t>& first,
                                              bool first_read);
// True when the archive lies on a disk with spare copies.
bool lha_archive_has_spares(const std::string& archive);

// An input stream over a spare member's bytes, for a reader of its own.
LHAInputStream* lha_spare_stream(LhaSpareMember* member);
