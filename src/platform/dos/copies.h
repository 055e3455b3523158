// Two entries of one disk. Disks of a floppy drive whose ID files name the
// same disk number and whose file trees agree (every file's and directory's
// name, size, date, time and attributes, as far as both can be read) are
// copies of one disk; disks with the same number whose trees differ belong
// to different sets and are never mixed.
//
// Copies with the same content (the same status and bytes in every sector
// of an image, the same bytes in every file of a folder) are one disk: the
// overlay says "same as NAME". Copies that differ are one disk with spare
// copies: the changer inserts the first in name order, the sectors that the
// first cannot read are taken from the first spare image that reads them
// good as the disk is mounted (image_spare.h), and a read that still fails
// (a damaged spot, an unreadable sector no spare has) is served from the
// first spare that reads the same file and offset. velko-lha, which sees
// the same drives, reads a member again from the spares whose bytes under
// it differ (floppy_spare_read).
//
// What a disk's tree and content are is read when it is asked for, and kept
// for an image while its file stays the same; a folder is read again.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The other disks of the drive that are copies of disk `index`, in name
// order (none when the drive has no such disk, or it has no number).
std::vector<int> floppy_copies_of(char drive, int index);
// Of several disks that answer the number the changer wants: the first one
// when every other is a copy of it, else -1.
int floppy_copies_choice(char drive, const std::vector<int>& candidates);
// What the disk list says of disk `index` beside its number: ", N copies"
// when it is one of N copies that differ, ", same as NAME" when its content
// is that of an earlier copy, "" when it has no copy.
std::string floppy_copies_note(char drive, int index);

// The spare copies of the disk in the drive's slot: its copies, in name
// order (one with the same bytes still serves a damaged spot that is named
// for the slot's disk alone).
std::vector<int> floppy_spares(char drive);

enum {
  SPARE_READ_OK = 0,        // *done bytes read (fewer only at the file's end)
  SPARE_READ_NO_FILE = 1,   // the spare holds no such file, or it is not the same size
  SPARE_READ_BAD = 2,       // the range cannot be read there either (a sector, a damaged spot)
  SPARE_READ_NO_SPARE = 3,  // the drive has no such disk
};
// Reads [offset, offset + count) of the file `disk_path` (its path on the
// disk below the root, "DATA\BU000001.LZH", as resolved on the disk in the
// slot) from disk `disk` of the drive, its spare.
int floppy_spare_read(char drive, int disk, const std::string& disk_path, uint64_t offset,
                      void* buf, uint32_t count, uint32_t* done);

// The same from the first spare of the disk in the slot that reads the
// range: `dos_path` the file's resolved absolute path ("E:\DATA\X.KMA").
// SPARE_READ_OK, or SPARE_READ_BAD when no spare does (or there is none).
int floppy_spare_read_first(const std::string& dos_path, uint64_t offset, void* buf, uint32_t count,
                            uint32_t* done);

void copies_reset_state();
