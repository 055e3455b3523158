// The one containment routine: every host path that the machine touches for
// a DOS path is built here, and it always lies inside its drive's folder.
//
// `.` and `..` are resolved the DOS way (`..` at the root stays at the root),
// each component is looked up case-insensitively (the exact host name first,
// on a miss the folder's index (dirindex.h); of several matches the first
// in byte order wins), a component that does not exist keeps the name as
// given, and a symlink is never followed out of the drive's folder (the
// folder's real path, taken once at machine start): a symlink that
// leads inside is replaced by its real target, so `host_path` holds no
// symlink when it is returned (callers may open it with O_NOFOLLOW).
#pragma once
#include <sys/stat.h>

#include <string>
#include <vector>

struct HostPath {
  char drive = 0;           // 'A'..'Z'
  std::string dos_path;     // the resolved absolute DOS path, "C:\DIR\NAME" ("C:\" for the root)
  std::string host_path;    // the host path below the drive folder; empty on Z: and on an image disk
  std::string drive_root;   // the drive folder (the disk's folder on a floppy); empty as host_path
  bool exists = false;      // the final component exists
  bool is_dir = false;      // ... and is a directory
  bool is_root = false;     // the path names the drive's root directory
  // Of host_path when it exists and is not the root; with the status not
  // asked for, only its file type may be set (from the folder's index).
  struct stat st = {};
};

// Maps a DOS path (absolute or relative to the drive's current directory).
// Returns DOSERR_NONE (0) or a DOS error (base/doserror.h):
//   DOSERR_PATH_NOT_FOUND (3)  a directory of the path does not exist, is not a
//                              directory or leaves the drive (symlink); the path is
//                              longer than 127 bytes, empty, or holds a wildcard in
//                              a directory component; on Z:, any subdirectory
//   DOSERR_INVALID_DRIVE (15)  the drive is not in the machine
//   DOSERR_NOT_READY (21)      a floppy drive with an empty slot (the caller raises
//                              the critical error)
//   DOSERR_FILE_NOT_FOUND (2)  the final component holds a wildcard (the fields
//                              are filled as for a missing file)
//   DOSERR_ACCESS_DENIED (5)   the final component is a host special file (pipe,
//                              socket, device)
//   DOSERR_CRC (23)            an image disk's directory on the way cannot be read
//                              (the caller raises the critical error "data error")
// A missing final component is not an error (exists = false; host_path = the
// parent's host path + the mapped name).
// `status`: the final component's full status is wanted in `st` (without it
// the resolver may save the host call that reads it).
int host_path_resolve(const char* dos_path, HostPath* out, bool status = true);

// The look up of a host folder drive (drive.h): `parts` below the drive
// folder, as host_path_resolve has resolved them. The host folder kind calls
// it; every other caller goes through host_path_resolve.
int host_path_walk(char drive, const std::vector<std::string>& parts, bool wildcard, bool status,
                   HostPath* out);

// The same for a resolved path that must also exist as a directory: the
// current directory of a change-directory call and the spawn's working
// folder. DOSERR_NONE, DOSERR_PATH_NOT_FOUND, DOSERR_INVALID_DRIVE,
// DOSERR_NOT_READY or DOSERR_CRC. Its status (st) is not filled.
int host_path_resolve_dir(const char* dos_path, HostPath* out);

// The same rules for a DOS path (without its drive) below a host folder
// that is no drive of the machine (the salvage folder): the folder's real
// path is its root, "." and ".." never leave it, no symlink is followed out
// of it. `drive` is the letter given to out->dos_path. DOSERR_NONE or
// DOSERR_PATH_NOT_FOUND (no component, a wildcard, a directory on the way
// missing or a file, the folder missing, longer than 127 bytes);
// DOSERR_ACCESS_DENIED for a host special file.
int host_path_resolve_below(const std::string& folder, char drive, const std::string& path,
                            HostPath* out);
// The components of such a path (without its drive) with "." and ".."
// resolved as above; false for an empty component, a wildcard or more than
// 127 bytes.
bool host_path_settle(const std::string& path, std::vector<std::string>* parts);

// Current directory of each drive (DOS keeps one per drive); "\" at start.
// `dir` is a resolved absolute path without the drive ("\DOC").
const std::string& host_path_current_dir(char drive);
void host_path_set_current_dir(char drive, const std::string& dir);
char host_path_current_drive();                // 'A'..'Z'
void host_path_set_current_drive(char drive);
// Takes the real paths of the fixed drives' folders once; machine_start
// calls it. A floppy disk's folder is taken at its first use, and so is a
// folder that was missing then: a set of hundreds of disks would otherwise
// cost each velko-lha a realpath of every disk at its start.
void host_path_start();
void hostpath_reset_state();
