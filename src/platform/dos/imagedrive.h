// Image disks behind the DOS services. When a floppy drive's slot holds a
// disk image instead of a disk folder, the containment routine, the DOS
// file services and the changer ask this module in place of the host's
// files, so that the program, the machine's LHA and the changer see the
// same drive either way.
//
// The image is read, indexed and its FAT mounted once, when it goes into
// the slot (imagedrive_mount); every later look-up and read is served from
// memory. The bytes read of a slot's image are handed to the machine's LHA,
// which mounts the same disk from them (imageshare.h). A file opened on it keeps the disk it was opened on, as a host
// file stays open when its folder leaves the slot. An image disk is always
// write-protected: the DOS layer raises the write-protect critical error for
// every change, and the free space is 0. An unreadable sector or a broken
// cluster chain is reported as IMAGEDRIVE_DATA_ERROR (or DOSERR_CRC), which
// the DOS layer raises as the critical error "data error", as it does for a
// `damaged =` spot (checked by the DOS layer before it reads).
//
// The changer and the disk list learn what an image is (a disk or not, its
// container and size, its ID file and list) from imagedrive_probe, which
// reads the image once and keeps only that summary for as long as the file
// stays the same.
//
// A flux image is decoded a track at a time as reads reach it; its volume
// is kept for the run while the file (or the KryoFlux folder) stays the
// same, so that each track is decoded once however often the disk goes in
// and out, and its description ("SCP 2HD 3 revs, 1230 of 1232 sectors
// good") counts what has been decoded.
#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/disk/fat.h"

struct HostPath;

enum {
  IMAGEDRIVE_OK = 0,
  IMAGEDRIVE_NO_DISK = 1,      // mount, probe: the file is no disk; the reason says why
  IMAGEDRIVE_DATA_ERROR = 2,   // read: an unreadable sector or a broken cluster chain
};

// A file of an image disk, open behind a DOS handle.
struct ImageFile {
  std::shared_ptr<const FatVolume> volume;   // the disk it was opened on
  FatEntry entry;
  std::string disk;                          // that disk's name in its drive ("fd07.scp")
};

// What identifies a file's content without reading it: its identity, size
// and time.
struct ImageStamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  int64_t sec = 0, nsec = 0;
  bool operator==(const ImageStamp& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && sec == o.sec && nsec == o.nsec;
  }
};
// The file's stamp; false when it cannot be had, and for a device, whose
// status says nothing of the medium in it (a device is always read afresh).
bool imagedrive_stamp(const std::string& host_path, ImageStamp* stamp);

// Reads and mounts the image at host_path (its disk `disk_in_file`, from 0,
// for a file of several disks) as the disk in the drive's slot, in place of
// any disk there: IMAGEDRIVE_OK, or IMAGEDRIVE_NO_DISK with *reason (the
// slot is then left as it was).
int imagedrive_mount(char drive, const std::string& host_path, std::string* reason,
                     uint32_t disk_in_file = 0);
// Before a child of the machine's LHA starts: the images in the slots
// handed to it (imageshare.h), as the environment word that names them (""
// when none); imageshare_unpublish once it has ended.
std::string imagedrive_share();
// Mounts a disk already read and mounted (a disk image from an archive) as
// the disk in the drive's slot; `mtime` is the root directory's time.
void imagedrive_mount_volume(char drive, std::shared_ptr<const FatVolume> volume, int64_t mtime);
// The same, with spare copies of the disk (each a host path and its disk in
// the file): every sector the image cannot read is taken from the first
// spare that reads the same sector good (image_spare.h) before the FAT is
// mounted, so the disk in the slot reads as the best of its copies. The
// spares are asked for (`spares` called) only when the image has a sector
// it cannot read: finding the copies of a disk reads the other disks.
struct ImageSpare {
  std::string host_path;
  uint32_t disk_in_file = 0;
};
int imagedrive_mount_with_spares(char drive, const std::string& host_path, uint32_t disk_in_file,
                                 const std::function<std::vector<ImageSpare>()>& spares, std::string* reason);
// Drops the slot's image (open files keep theirs).
void imagedrive_unmount(char drive);
// True when the drive's slot holds an image mounted from host_path whose
// file's status (identity, size, time) is no longer what it was then.
bool imagedrive_changed_since_mount(char drive, const std::string& host_path);
// True when the drive's slot holds a mounted image.
bool imagedrive_mounted(char drive);
// The sector size of the slot's image, 0 when none is mounted.
uint32_t imagedrive_sector_size(char drive);

// The containment routine's step for an image disk: `parts` are the path's
// components below the root, "." and ".." already resolved, the last one
// holding a wildcard when `wildcard`. Fills out->dos_path with the names as
// the disk holds them, exists, is_dir and is_root (host_path and drive_root
// stay empty). DOSERR_NONE, DOSERR_PATH_NOT_FOUND (a directory on the way is
// missing or a file), DOSERR_FILE_NOT_FOUND (the wildcard), DOSERR_CRC (a
// directory cannot be read).
int imagedrive_resolve(char drive, const std::vector<std::string>& parts, bool wildcard,
                       HostPath* out);
// The walk that the look up of every disk held in memory shares: `parts` as
// above, each prefix of them ("DATA", "DATA\\X.KMA") asked of `look_up`,
// which answers DOSERR_NONE with *dir and the entry's own name (left empty:
// the component as given), DOSERR_FILE_NOT_FOUND, or another DOS error that
// ends the walk. Fills out as imagedrive_resolve says; its codes.
using ImageLookUp = std::function<int(const std::string& given, bool* dir, std::string* name)>;
int imagedrive_walk(char drive, const std::vector<std::string>& parts, bool wildcard,
                    const ImageLookUp& look_up, HostPath* out);

// The directory entry of a resolved path that exists on the slot's image,
// and the host-style status that stands for it (st_mode: a directory, or a
// regular file without write bits when it is read-only; size; the entry's
// date and time as mtime). DOSERR_NONE, DOSERR_FILE_NOT_FOUND, DOSERR_CRC.
int imagedrive_entry(const HostPath& hp, FatEntry* entry, struct stat* st);
// Opens a file (not a directory) of the slot's image: DOSERR_NONE,
// DOSERR_FILE_NOT_FOUND, DOSERR_ACCESS_DENIED (a directory), DOSERR_CRC.
int imagedrive_open(const HostPath& hp, ImageFile* file);
// The one read step of an image file: [offset, offset + count) clipped at
// the file's size. IMAGEDRIVE_OK with *done bytes, or IMAGEDRIVE_DATA_ERROR
// (nothing read) when any sector of the range cannot be read; then, when
// `note`, the first unreadable sector of the range is the one
// imagedrive_last_unreadable names (a read ahead that may fail passes
// false: its own range is read again).
int imagedrive_read_at(const ImageFile& file, uint64_t offset, void* buf, uint32_t count,
                       uint32_t* done, bool note = true);
// The sector the last failed read met, for messages: "unreadable sector
// C12 H0 R3 on fd07.scp", or "" when none was named since the last clear.
const std::string& imagedrive_last_unreadable();
// Such a text (as imagedrive_last_unreadable gives it, or as the machine's
// LHA wrote it into its results) in the user's language, in Shift-JIS for
// the report's details; "" for ""; any other text as it stands.
std::string imagedrive_unreadable_sjis(const std::string& english);
void imagedrive_clear_last_unreadable();
// For the end of the run: when the image at host_path is a flux image
// that went into a drive in this run, decodes what is left of it and gives its unreadable
// sectors' addresses ("C12 H0 R3") in order, and true; else false.
bool imagedrive_flux_unreadable(const std::string& host_path, std::vector<std::string>* sectors);
// The DOS attribute byte of an entry: its read-only, hidden, system and
// archive bits, and 10h for a directory.
uint8_t imagedrive_attr(const FatEntry& entry);
// The modification time of the slot's image file (the root directory's
// time), -1 when none is mounted.
int64_t imagedrive_disk_mtime(char drive);

// What the changer and the disk list know of an image file.
struct ImageProbe {
  bool disk = false;          // a disk this machine reads
  std::string description;    // its container and size: "D88 1232 KB (77x2x8x1024)"
  std::string reason;         // why it is no disk
  bool has_list = false;      // KOLMA.LST is a file in its root
  bool has_id = false;        // KMADSKNO.TXT is a file in its root that reads
  std::string id_head;        // its first bytes (at most IMAGEDRIVE_ID_HEAD)
};
constexpr uint32_t IMAGEDRIVE_ID_HEAD = 128;
// Probes the image at host_path, its disk `disk_in_file` (read once; the
// summary is kept while the file's identity, size and time stay the same):
// IMAGEDRIVE_OK or IMAGEDRIVE_NO_DISK, *probe filled either way.
int imagedrive_probe(const std::string& host_path, ImageProbe* probe, uint32_t disk_in_file = 0);

// The summary of a mounted volume (its container's description, its list
// and ID file).
void imagedrive_probe_volume(const FatVolume* volume, ImageProbe* probe);

void imagedrive_reset_state();
