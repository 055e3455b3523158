// The pieces that the files of the DOS services share (dos.h is their
// public face): the handle table's slots, a path's target, one attempt of an
// operation and its retry after the critical error, the drive helpers. Only
// the files that implement dos.h include it.
#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/hostpath.h"
#include "platform/dos/imagedrive.h"
#include "platform/disk/fat.h"

struct DriveConfig;
struct DriveOps;

namespace dossvc {

enum HandleKind { HANDLE_FREE = 0, HANDLE_DEVICE, HANDLE_FILE };

// Reads of a file handle go through a buffer of its own: a read that the
// buffer holds is a copy, a small one that it does not hold fills it from
// the read's position, a large one (the copy routine's blocks) goes straight
// to the caller, as a copy would cost more than the host call it saves. The
// buffer only saves host calls: the damaged-spot check and the critical
// error belong to each read's own range, and a write through any handle of
// the same file drops it.
const uint32_t kReadBuffer = 65536;
const uint32_t kDirectRead = 16384;   // reads of at least this many bytes go straight

struct ReadBuffer {
  std::unique_ptr<char[]> bytes;   // kReadBuffer bytes once used; kept while the slot is reused
  uint64_t start = 0;              // file offset of bytes[0]
  uint32_t len = 0;                // bytes held (0: none)
  uint64_t end = UINT64_MAX;       // where a read found the end of the file (none: UINT64_MAX)
};

// A handle's slot. A file is read through its drive kind's read step
// (`on`); only a host file has a descriptor, and only it is ever written.
struct DosHandle {
  HandleKind kind = HANDLE_FREE;
  const DriveOps* on = nullptr; // HANDLE_FILE: the kind of drive it was opened on
  int fd = -1;                   // a host file's descriptor (-1: none)
  int access = DOS_OPEN_READ;
  char drive = 0;
  std::string dos_path;          // resolved
  std::vector<uint64_t> damaged; // the damaged spots of the file (offsets)
  uint64_t pos = 0;              // the file position (the host file's own offset is not used)
  uint64_t size = 0;             // the file's size when it was opened
  dev_t dev = 0;                 // the host file, to find the other handles on it
  ino_t ino = 0;
  bool made = false;             // the handle's create made the file
  bool unnamed = false;          // made by dos_create_unnamed and not yet given its name
  bool has_birth = false;        // ... and its birth time, where the file system keeps one
  int64_t birth_sec = 0;
  uint32_t birth_nsec = 0;
  ReadBuffer buffer;
  const std::string* mem = nullptr;   // a file of Z:: its contents
  ImageFile image;               // a file of an image disk (of a disk folder in an archive: its entry)
  std::shared_ptr<const std::vector<uint8_t>> held;   // a file of a disk folder in an archive: its bytes
  bool ftime_set = false;        // dos_set_ftime was called: re-applied at close
  bool written = false;          // ... when the file was written after it
  uint16_t date = 0, time = 0;
};

// A special result of one attempt of an operation: the critical-error handler
// answered Retry, so the whole operation starts again (the disk may have
// changed meanwhile).
const int kRetry = -1;

// The shared steps (dos.cc).
// A file or path service was called (dos_file_activity).
void note_file_activity();
int drive_index(char drive);
const DriveConfig* drive_config(char drive);
// The drive a DOS path names: its "X:" prefix, else the current drive.
char path_drive(const char* path);
// Drive number of the DOS calls (0 = current, 1 = A:) -> letter, or 0.
char drive_letter(int drive);
// The critical error "data error" of a read: kRetry after a Retry answer, 83
// on Fail.
int data_error(char drive, bool writing = false);
// 0 when the drive may be written; kRetry after a Retry answer; 83 on Fail.
// `always`: the disk is write-protected whatever is in the slot now (a file
// of an image disk).
int check_write_protect(char drive, bool always = false);
// A file read or write is a point where a run that is to end (a signal was
// caught) ends, the DOS way, rather than after the rest of a long copy; not
// once the end is under way.
void end_if_signalled();
// Starts one operation: the critical error's retry and the folder indexes
// count from here.
void begin_operation();
// The operation is tried again (Retry at a critical error): what changed
// meanwhile is looked at anew.
void retry_operation();
// The operation has ended.
void end_operation();

// Runs one attempt of an operation until it gives something other than kRetry.
template <typename F>
int with_retry(F attempt) {
  begin_operation();
  for (;;) {
    int rc = attempt();
    if (rc != kRetry) {
      end_operation();
      return rc;
    }
    retry_operation();
  }
}

// A resolved path (critical error for an empty slot), the kind of drive
// that serves it and, for host drives, the host path to use and its lstat.
// On an image disk the entry's status stands in for the host's lstat (its
// write bits say read-only), so the DOS rules of the services hold there
// too; every change then meets the write protection before it reaches the
// host.
struct Target {
  HostPath hp;
  const DriveOps* ops = nullptr;   // the kind of drive that serves it
  std::string host;       // final host path ("" on Z:, on an image, or when missing)
  struct stat st = {};
  FatEntry entry;         // on an image disk: its directory entry, when it exists
};

// Resolves a path for a service (paths.cc).
// The resolver's host path holds no symlink (one inside the drive is
// replaced by its real target), and its look at the final component is the
// status used here, so that every later host call, made with O_NOFOLLOW
// where it opens, never follows a link.
// `status`: the caller uses t->st (else only the file type is sure).
int resolve_target(const char* path, bool writing, Target* t, bool status = true);

// The attributes of host files (attrs.cc).
// The DOS attribute byte of an existing host file ("" host: the status alone).
uint8_t read_attr(const std::string& host, const struct stat& st);
bool is_readonly(const std::string& host, const struct stat& st);
// Writes the DOS attributes of an existing host file: read-only as the host
// write bits (of files; a directory keeps its bits, as DOS does not stop
// writing into a read-only directory), the kept bits in user.DOSATTRIB.
// The extended attribute is written while the file is still writable.
int write_attr(const std::string& host, const struct stat& st, uint8_t attr);
// The same through an open host file's descriptor, for every kept bit but
// read-only (its write bits are left as they are). 0, 5, or 1 where the
// host keeps no extended attributes (write_attr by path then warns of it).
int write_attr_fd(int fd, uint8_t attr);

// The handle table (handles.cc).
// A slot made free (or ready for a new file); its buffer's memory stays for
// the next file, its bytes do not.
void clear_handle(DosHandle& d);
// A host file opened as a DOS handle.
void set_file_handle(DosHandle& d, int fd, int access, const HostPath& hp, const struct stat& st);
// dos_create_new(path, 0, handle) that calls `announce` with the resolved
// path once every check has passed, just before the file is made (its one
// look-up serves the caller too: the journal of temporary files enters the
// host path there).
int create_new_announced(const char* path, int* handle,
                         const std::function<void(const HostPath&)>& announce);

// A path's file status from a host time (local time) or from DOS date and
// time words (dostime.cc).
void status_from_host_time(DosFileStatus* s, int64_t host_time);
void status_from_words(DosFileStatus* s, uint16_t date, uint16_t time);
// The steps that the kinds of disk held in memory share (an image, a disk
// folder of an archive), whose entries are FatEntry's: the status of a path
// (the root's time is `root_time`, -1 unknown), the dates of an open file
// (its entry's words), and the free space of a write-protected disk (0).
void status_from_entry(const Target& t, int64_t root_time, DosFileStatus* s);
int dates_from_entry(const DosHandle& d, uint16_t* date, uint16_t* time);
int nothing_free(char drive, uint64_t* bytes);

// The `free =` budgets (drives.cc): true and *bytes when the drive has one.
bool budget_held(char drive, uint64_t* bytes);
void budget_give(char drive, uint64_t bytes);
void budget_take(char drive, uint64_t bytes);

// Each file's own state, reset by dos_reset_state.
void handles_reset();
void attrs_reset();
void drives_reset();
void environment_reset();
void memblocks_reset();

}  // namespace dossvc
