// Disks read from an archive of the floppy folder (platform/disk/archive.h):
// a disk image member, read into memory and mounted as an image disk
// (imagedrive.h) when it goes into the slot, and a disk folder of the
// archive, whose files are read into memory as it goes in and served from
// there by its own kind of drive (drive_archive.cc). A file opened on such a
// disk keeps its bytes while it is open, whatever is in the slot later. Both
// are always write-protected, like every image disk.
//
// The changer and the disk list learn what such a disk is from
// archivedisk_probe, which reads what it needs from the archive once and
// keeps the summary while the archive file stays the same.
#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/disk/fat.h"
#include "platform/dos/imagedrive.h"

struct DiskSource;
struct HostPath;

// Puts the disk into the drive's slot in place of any disk there:
// IMAGEDRIVE_OK, or IMAGEDRIVE_NO_DISK with *reason (the slot is then
// left as it was).
int archivedisk_mount(char drive, const DiskSource& source, std::string* reason);
// Drops the slot's disk folder (open files keep their bytes).
void archivedisk_unmount(char drive);
// True when the drive's slot holds a disk folder of an archive.
bool archivedisk_mounted(char drive);
// What the changer and the disk list know of the disk: IMAGEDRIVE_OK or
// IMAGEDRIVE_NO_DISK, *probe filled either way (a folder's description is
// "folder").
int archivedisk_probe(const DiskSource& source, ImageProbe* probe);

// The disk folder in the slot, for its kind of drive. The look up: `parts`
// below the root, "." and ".." resolved, the last holding a wildcard when
// `wildcard`; fills out->dos_path with the disk's own names, exists, is_dir
// and is_root. DOSERR_NONE, DOSERR_PATH_NOT_FOUND, DOSERR_FILE_NOT_FOUND
// (the wildcard), DOSERR_NOT_READY (nothing in the slot).
int archivedisk_resolve(char drive, const std::vector<std::string>& parts, bool wildcard,
                        HostPath* out);
// The entry of a resolved path that exists (its attributes, date, time and
// size as a FatEntry) and the host-style status for it, as imagedrive_entry
// gives them. DOSERR_NONE or DOSERR_FILE_NOT_FOUND.
int archivedisk_entry(const HostPath& hp, FatEntry* entry, struct stat* st);
// The bytes of a file (not a directory) of the slot's disk folder:
// DOSERR_NONE, DOSERR_FILE_NOT_FOUND, DOSERR_ACCESS_DENIED (a directory).
int archivedisk_open(const HostPath& hp, FatEntry* entry,
                     std::shared_ptr<const std::vector<uint8_t>>* bytes);
// The archive file's modification time (the root's time), -1 when none is
// mounted.
int64_t archivedisk_mtime(char drive);

void archivedisk_reset_state();
