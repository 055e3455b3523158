// The kinds of DOS drive behind one table of operations: a host folder
// (drive_host.cc), the disk image in a floppy slot (drive_image.cc), a disk
// folder of an archive in a floppy slot (drive_archive.cc) and Z:, the
// machine's own system drive (drive_z.cc). The containment routine and
// the DOS services keep the DOS rules that every drive shares (what may be
// opened, created, removed or renamed, in which order the errors come, the
// critical errors and their retry, the handles and their buffering) and ask
// the kind that serves the drive for the rest. Changes reach only a host
// folder's files (through their descriptors and host paths): every other
// kind refuses them (read_only) or meets them with the write protection
// (its change step).
//
// A new kind is one file that defines its table and one line in the
// registration (drive.cc), ahead of the host folder, which serves every
// drive that no other kind claims.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos/services.h"

struct HostPath;
struct DosFileStatus;

struct DriveOps {
  const char* name;   // "host folder", "image disk", "system drive"
  // Files never change on it: every change is refused (5) before anything
  // else of the path is looked at.
  bool read_only;
  // True when this kind serves the drive now (the drive is in the machine).
  bool (*serves)(char drive);

  // Look up: the containment routine's step below the drive's root.
  // `parts` are the path's components, "." and ".." resolved, the last one
  // holding a wildcard when `wildcard`; `status`: the caller wants the final
  // component's full status. Fills out->dos_path with the names as the drive
  // holds them, exists, is_dir and is_root (host_path, drive_root and st on a
  // host folder). The codes of host_path_resolve.
  int (*look_up)(char drive, const std::vector<std::string>& parts, bool wildcard, bool status,
                 HostPath* out);
  // The status of a path that the look up resolved: fills t->host, t->st
  // (and the kind's own entry), or clears t->hp.exists when the entry has
  // gone. 0, or the data error's answer (kRetry, 83) when it cannot be read.
  int (*entry)(dossvc::Target* t, bool writing);
  // Attributes: the DOS attribute byte of an existing entry that is not the
  // root.
  uint8_t (*attributes)(const dossvc::Target& t);
  // Dates of a path: what the kind knows of an existing entry (size,
  // attributes, directory, its time), or of the root (its time; the
  // caller has set the rest).
  void (*status)(const dossvc::Target& t, DosFileStatus* s);
  // Change: a change of the drive's files (a new, changed or removed file or
  // directory, a write, a new date) meets the drive's write protection here:
  // 0 when it may go on, else the critical error's answer (kRetry, 83), or 5.
  int (*change)(char drive);

  // Open: an existing file (not a directory) as the handle `d`, with the
  // access asked for. 0 or a DOS error (5, 2; the data error's answer).
  int (*open)(const dossvc::Target& t, int access, dossvc::DosHandle* d);
  // Read at an offset: the one step that reads a file's bytes, up to `count`
  // bytes at `offset`, fewer only at the end of the file, or (`some`, a
  // buffer's fill) fewer as the drive gives them. 0 with *got, 5 when the
  // host read fails, 23 when a sector of the range cannot be read (nothing
  // read then).
  int (*read_at)(const dossvc::DosHandle& d, uint64_t offset, char* out, uint32_t count,
                 bool some, uint32_t* got);
  // Dates of an open file: its date and time words. 0 or 5.
  int (*dates)(const dossvc::DosHandle& d, uint16_t* date, uint16_t* time);

  // Free space: the bytes free on the drive (its disk is in the slot). 0 or 5.
  int (*free_space)(char drive, uint64_t* bytes);
};

// The kind that serves a drive now ('A'..'Z', in the machine).
const DriveOps* drive_ops_of(char drive);

// Each kind's table.
extern const DriveOps kDriveHost;
extern const DriveOps kDriveImage;
extern const DriveOps kDriveZ;
extern const DriveOps kDriveArchive;
