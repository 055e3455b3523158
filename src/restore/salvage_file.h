// What can be trusted of a stored file that failed (velko --salvage DIR):
// the copy pass (format 2) hands over a stored copy or a split file that
// could not be read whole, the machine reads it again itself, unit by unit
// (platform/dos/salvage.h), and what it read is written to the salvage
// folder with the listed date and attributes, or, in a check, only said.
// The report's entry stays failed; its detail gains "salvaged to PATH:
// bytes A-B unreadable" (a check: "salvage: bytes A-B unreadable"). Nothing
// of VELKO's screen, counters or DOS files changes. Every call does nothing
// when salvage is off or the entry is -1.
#pragma once
#include <cstdint>
#include <string>

struct ListFileRecord;

// A stored copy (a .KMA file, or the join file of a split file) that could
// not be read to its end: when the machine finds unreadable ranges in it,
// the salvage file is written (or, in a check, described).
void salvage_stored_copy(int entry, const char* source, const ListFileRecord& record,
                         uint8_t attributes);

// The split-file join (join.cc) tells which volume it is at: before a
// volume is appended, the volume file's name and the join file.
void salvage_volume_begin(int16_t index, int16_t count, const char* volume_name,
                          const char* join_name);
// The join of a split file of a KMA set failed at volume failed_volume (the
// one last begun, which could not be read; or the one after it, not listed): the volumes before
// it (from the join file), its own readable bytes at their offsets and
// zeros for the rest; the volumes after it are not read.
void salvage_split_file(int entry, const ListFileRecord& record, uint8_t attributes,
                        int32_t failed_volume);

// The machine's LHA kept what can be trusted of a failed member for the
// entry: the detail of its salvage result ("FILE RANGES", platform/dos/
// lharesults.h). Written with the entry's listed date and attributes.
void salvage_member(int entry, const std::string& detail);

void salvage_file_reset_state();
