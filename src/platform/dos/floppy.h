// Floppy drives: a slot that is empty or holds one disk of the drive's set,
// the auto and manual changers, write protection and damaged spots. A disk
// is a folder or a disk image (served by imagedrive.h while it is in the
// slot); a disk's name is its folder's or its image file's name, and for
// disk k of an image file of several, the file's name and "#k".
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The name (folder or file name) of the disk in the drive's slot, or nullptr
// when the slot is empty or the drive is not a floppy drive.
const char* floppy_inserted(char drive);
// The host folder (or image file) of the disk in the slot ("" when empty).
std::string floppy_inserted_dir(char drive);
int floppy_disk_count(char drive);
const char* floppy_disk_name(char drive, int index);
// Puts the named disk (exact folder or file name) into the slot: 0, -1 when
// the drive has no such disk, -2 when it is an image file that is no disk
// (the slot is then unchanged). An image is read and mounted as it goes in.
int floppy_insert(char drive, const char* name);
int floppy_insert_index(char drive, int index);
void floppy_eject(char drive);
// The auto changer: VELKO wants disk n (0: the disk that holds KOLMA.LST).
// A disk is disk n >= 1 when the first line of its root file KMADSKNO.TXT
// reads n as the program reads it (from column 1: blanks, sign, digits). Both
// names are matched ignoring case; what a disk's files say is kept until a
// change in the set's folder (an image file is one of its entries) or the
// disk's root folder is seen (then read again). The disk already in the
// slot stays in, unread (an image file changed since it went in is mounted
// anew).
// When exactly one disk of the set matches it goes into the slot and 0 is
// returned; otherwise the slot is unchanged and -1 is returned. A manual
// changer never changes the slot (-1).
int floppy_wanted(char drive, int n);
// A number that stays the same while the disk in the slot and its files
// surely stay as they are: every insert and eject gives a new one, and so
// does every change that the auto changer's watches report (they are read
// by this call). 0 when that cannot be known (a manual changer, an empty
// slot, no watches, a disk of symlinks or a single image, damaged spots):
// the caller reads what it needs again.
uint64_t floppy_slot_stamp(char drive);
// The first floppy drive of the machine, or 0.
char floppy_first_drive();
// What the changer and the disk list know of a disk of the set.
struct FloppyDiskInfo {
  bool image = false;       // an image file (else a folder)
  bool disk = true;         // false: an image file that is no disk; `reason` says why
  std::string kind;         // "folder", the container and size ("D88 1232 KB (77x2x8x1024)"), "no disk"
  std::string reason;
  bool has_number = false;  // its ID file has a first line
  int number = 0;           // ... and this is the disk number it reads
  bool has_list = false;    // KOLMA.LST is in its root
};
// 0, or -1 when the drive has no disk `index`.
int floppy_disk_info(char drive, int index, FloppyDiskInfo* info);
// True when the drive is a floppy drive whose disks are write-protected, or
// whose slot holds an image disk (always write-protected).
bool floppy_write_protected(char drive);
// The damaged spots (offsets) of the disk file `dos_path` on the disk in
// the slot; none for a file of any other drive.
std::vector<uint64_t> floppy_damaged_spots(const std::string& dos_path);
// The damaged spots of the file `disk_path` (below the root, "DATA\X.KMA")
// of disk `disk` of the drive: those named for every disk, and those
// named with that disk's name ('fd2a.d88:DATA\X.KMA@N').
std::vector<uint64_t> floppy_damaged_spots_on(char drive, int disk, const std::string& disk_path);
// The host folder (or image file) of disk `index` of a floppy drive ("" when
// there is none).
std::string floppy_disk_dir(char drive, int index);
// What the listing of the floppy folder passed over (floppy_set.cc): how
// many of its files are no disks and bear no image or archive name, that
// count as one line ("3 other files are no disks"), and the folder as said
// when it does not exist ("./disks"; "" when it does).
int floppy_other_files(char drive);
std::string floppy_other_files_text(int count);
std::string floppy_missing_folder(char drive);
// What the disk list says of a disk's container (floppy_set.cc): the
// image's own description, and where the disk lies when a file holds more
// than it: "D88 1232 KB, disk 3 of 4 in set.d88", "D88 1232 KB in fd.zip",
// "folder in fd.zip".
struct DriveConfig;
std::string floppy_container_text(const DriveConfig& d, int index, const std::string& description);
// A new medium (floppy_set.cc). A key was read: a drive over one image file
// or device looks again at its medium at the next drive check.
void floppy_key_read();
// The drive check: a single-image drive that is to look again reads its
// image afresh when the file's status changed since it went in, and a
// device always (it leaves the slot empty when the medium is no disk now).
void floppy_look_again(char drive);
// A program opens `dos_path` ("E:\LHA.EXE") on a drive of the auto changer
// whose slot is empty: the first disk in name order that holds the file
// goes in (0); none holds it: the slot stays empty (-1, also for any other
// drive, a slot that holds a disk, and the ID file and the list, which the
// changer chooses by their numbers alone: floppy_wanted).
int floppy_insert_holding(const char* dos_path);
void floppy_set_reset_state();
// For the end of the run: one line per flux disk of the floppy drives that
// went into a drive in this run and holds unreadable sectors (the rest of it decoded
// first), "fd07.scp: 2 sectors unreadable: C12 H0 R3, C12 H0 R4".
std::vector<std::string> floppy_unreadable_lines();
void floppy_reset_state();
