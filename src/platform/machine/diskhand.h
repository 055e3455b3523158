// The disk listing of a floppy drive handed from a parent to its child (the
// machine's LHA, run once per archive), so that the child does not list the
// floppy folder and every disk folder in it again: the parent writes the
// listing of each of its floppy drives, as it stands at the child's start,
// into a memory file that the child inherits, named by VELKO_DISKSCAN in the
// child's environment (/proc/self/fd/N); the child takes the one of its
// drive's path in place of its own listing when it is there, well formed
// and current, and lists the folder itself otherwise.
//
// The text form: a first line "VDSK 1", then per drive a line
//   drive =PATH KIND DEV INO MODE SIZE MTIME MTIME_NS CTIME CTIME_NS OTHERS COUNT
// (KIND "folder" or "archive": a folder of disks, or an archive named as the
// drive; the stat fields are the path's when the listing was made) and
// COUNT lines, one per disk in the drive's order,
//   disk =NAME PART =ARCHIVE =MEMBER FOLDER =NO_DISK
// (DiskSource's fields; FOLDER 0 or 1). Every field of the form =TEXT is
// TEXT in the %XX form of state_text.h; the rest are decimal numbers.
// Lines end in '\n'.
#pragma once
#include <string>

#include "platform/machine/machine.h"

extern const char kDiskHandVariable[];   // "VELKO_DISKSCAN"

// What a path was when a listing of it was made: a changed one is listed
// anew.
struct DiskHandStamp {
  unsigned long long dev = 0, ino = 0, mode = 0, size = 0;
  long long mtime = 0, mtime_ns = 0, ctime = 0, ctime_ns = 0;
  bool operator==(const DiskHandStamp& o) const {
    return dev == o.dev && ino == o.ino && mode == o.mode && size == o.size && mtime == o.mtime &&
           mtime_ns == o.mtime_ns && ctime == o.ctime && ctime_ns == o.ctime_ns;
  }
};
// The stamp of a host path as it is now; false when it cannot be had.
bool diskhand_stamp(const std::string& path, DiskHandStamp* stamp);

// The parent: the lines of one drive's listing (after the first line).
// `archive`: the drive is an archive named as the drive, else a folder.
std::string diskhand_block(const std::string& path, bool archive, const DiskHandStamp& stamp,
                           const DriveConfig& d);
// The first line of the text.
std::string diskhand_head();

enum {
  DISKHAND_OK = 0,        // d holds the handed listing
  DISKHAND_NONE = 1,      // the text holds no listing of the path
  DISKHAND_STALE = 2,     // it does, made when the path was otherwise (or is gone now)
  DISKHAND_MALFORMED = 3, // the text is not of this form, or names a host path outside the drive
};
// The child: the listing of the drive at `path` (absolute, as the machine
// file gives it) from a handed text, checked field by field: a disk's host
// entry must be one entry of the folder (or of one folder of disks in it),
// an archive the drive's own or one entry of its folder. On DISKHAND_OK
// d->disks, disk_part, sources and other_files are set; otherwise d is
// left as it was.
int diskhand_parse(const std::string& text, const std::string& path, DriveConfig* d);
// The same from the memory file that VELKO_DISKSCAN names (read once per
// process): true when d now holds its listing of `path`; false (d as it was)
// when there is none, or it is stale or malformed: the caller lists the
// folder itself.
bool diskhand_take(const std::string& path, DriveConfig* d);

void diskhand_reset_state();
