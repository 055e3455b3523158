// Floppy drives: a slot that is empty or holds one disk of the drive's set,
// the auto and manual changers, write protection and damaged spots.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The name (folder name) of the disk in the drive's slot, or nullptr when the
// slot is empty or the drive is not a floppy drive.
const char* floppy_inserted(char drive);
// The host folder of the disk in the slot ("" when empty).
std::string floppy_inserted_dir(char drive);
int floppy_disk_count(char drive);
const char* floppy_disk_name(char drive, int index);
// Puts the named disk (exact folder name) into the slot: 0, or -1 when the
// drive has no such disk.
int floppy_insert(char drive, const char* name);
int floppy_insert_index(char drive, int index);
void floppy_eject(char drive);
// The auto changer: VELKO wants disk n (0: the disk that holds KOLMA.LST).
// A disk is disk n >= 1 when the first line of its root file KMADSKNO.TXT
// reads n as the program reads it (from column 1: blanks, sign, digits). Both
// names are matched ignoring case; what the files say is kept until a change
// in the set's folder or a disk's root folder is seen (then read again).
// When exactly one disk of the set matches it goes into the slot and 0 is
// returned; otherwise the slot is unchanged and -1 is returned. A manual
// changer never changes the slot (-1).
int floppy_wanted(char drive, int n);
// The first floppy drive of the machine, or 0.
char floppy_first_drive();
// True when the drive is a floppy drive whose disks are write-protected.
bool floppy_write_protected(char drive);
// True when a read of [offset, offset+length) of the disk file `dos_path`
// (absolute, "E:\DATA\X.KMA") holds a damaged spot.
bool floppy_read_damaged(const std::string& dos_path, uint64_t offset, uint64_t length);
// The damaged spots (offsets) of the disk file `dos_path`; none for a file
// of any other drive.
std::vector<uint64_t> floppy_damaged_spots(const std::string& dos_path);
// The host folder of disk `index` of a floppy drive ("" when there is none).
std::string floppy_disk_dir(char drive, int index);
void floppy_reset_state();
