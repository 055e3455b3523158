// The DOS services of the emulated machine: file handles, attributes, dates,
// directories, free space, the removable-medium query, memory blocks, the
// DOS environment and the current drive and directory. Paths are Shift-JIS
// DOS paths; every host path is built by host_path_resolve. Every call
// returns 0 or a DOS error number.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/base/doserror.h"

struct HostPath;

enum { DOS_OPEN_READ = 0, DOS_OPEN_WRITE = 1, DOS_OPEN_READWRITE = 2 };
enum { DOS_SEEK_SET = 0, DOS_SEEK_CUR = 1, DOS_SEEK_END = 2 };
enum : uint8_t {
  DOSATTR_READONLY = 0x01, DOSATTR_HIDDEN = 0x02, DOSATTR_SYSTEM = 0x04,
  DOSATTR_VOLUME = 0x08, DOSATTR_DIRECTORY = 0x10, DOSATTR_ARCHIVE = 0x20,
  DOSATTR_KEPT = 0x27,           // the bits kept in user.DOSATTRIB
};
enum { DOS_STDIN = 0, DOS_STDOUT = 1, DOS_STDERR = 2, DOS_MAX_HANDLES = 20 };

int dos_open(const char* path, int mode, int* handle);              // 3Dh
int dos_create(const char* path, uint8_t attr, int* handle);        // 3Ch (truncates)
int dos_create_new(const char* path, uint8_t attr, int* handle);    // 5Bh (80 if it exists)
int dos_read(int handle, void* buf, uint32_t count, uint32_t* done);          // 3Fh
// The machine's own read of an open file (no DOS call: the salvage of a
// damaged file): up to `count` bytes at `offset`, fewer only at the end of
// the file, the handle's position and buffer untouched, and no critical
// error raised. 0 with *got; DOSERR_CRC when the range holds a damaged spot
// or a sector that cannot be read (nothing read then); 5 when the host read
// fails; 6 for no open file.
int dos_read_at_quietly(int handle, uint64_t offset, void* buf, uint32_t count, uint32_t* got);
// 40h; a short count (and result 0) when the drive's free space runs out;
// count 0 truncates the file at the current position.
int dos_write(int handle, const void* buf, uint32_t count, uint32_t* done);
int dos_seek(int handle, int32_t offset, int origin, uint32_t* position);     // 42h
// Platform extension: bytes that writes through the handle surely take now
// (the drive's budget; a host disk's free space less a margin; 0 on a
// write-protected disk or a device). A writer may hold back small writes up
// to it without hiding the write that would meet a full disk.
int dos_write_room(int handle, uint64_t* bytes);
int dos_close(int handle);                                         // 3Eh
// Platform extension: the host file that a create through the handle made
// (its device and inode; its birth time where the file system keeps one),
// with no host call. 0; 6 when the handle holds no file made by a create.
struct DosFileBirth {
  uint64_t dev = 0, ino = 0;
  bool has_birth = false;
  int64_t sec = 0;
  uint32_t nsec = 0;
};
int dos_handle_birth(int handle, DosFileBirth* out);
int dos_delete(const char* path);                                  // 41h
int dos_rename(const char* from, const char* to);                  // 56h
// Platform extension: renames over an existing target in one step (the host's
// rename), for write-to-a-temporary-then-rename. Same rules as dos_rename,
// except that an existing target is replaced unless it is read-only or a
// directory (5).
int dos_replace(const char* from, const char* to);
// Platform extension: a new file that is to become `path`, made with no name
// in its folder, so that nothing of it is ever left behind (a failed copy, a
// run killed outright) and the folder shows it only once it is whole. It is
// written, dated and given attributes through its handle like any new file;
// dos_link_unnamed gives it its name, a close without that takes it away.
// 0; 80 when `path` exists; 1 when the drive or the host file system cannot
// make such a file (the caller makes a named one instead); the errors of a
// create otherwise.
int dos_create_unnamed(const char* path, int* handle);
// Platform extension: the file of a dos_create_unnamed handle gets the name
// `path`, which it must not have meanwhile been given to another file (80:
// nothing is replaced). 0; 6 for a handle that holds no such file; 1 when
// the host cannot name it (the caller closes it and makes a named one);
// the errors of a create otherwise.
int dos_link_unnamed(int handle, const char* path);
int dos_mkdir(const char* path);                                   // 39h
int dos_rmdir(const char* path);                                   // 3Ah
int dos_chdir(const char* path);                                   // 3Bh
int dos_get_attr(const char* path, uint8_t* attr);                 // 4300h
int dos_set_attr(const char* path, uint8_t attr);                  // 4301h
int dos_get_ftime(int handle, uint16_t* date, uint16_t* time);     // 5700h
int dos_set_ftime(int handle, uint16_t date, uint16_t time);       // 5701h (kept at close)
// Platform extension: gives the open file the DOS attributes hidden, system
// and archive through its handle, with no look-up of its path (a file
// written under a temporary name gets them before its rename). The file's
// read-only state is left as it is: 5 when attr holds read-only (a failed
// file must still be deleted), a write-protected disk's error as a write's; 1 when the
// file lies on no host folder (an image disk, Z:, a device) or the host
// keeps no extended attributes there: the caller sets them by path then;
// 6 for no open file.
int dos_set_handle_attr(int handle, uint8_t attr);

// File status of a path: size, modification time to the second in local time.
struct DosFileStatus {
  uint32_t size = 0;
  uint8_t attr = 0;
  bool is_dir = false;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
int dos_file_status(const char* path, DosFileStatus* status);

// 36h: free bytes of a drive (0 = current, 1 = A:).
int dos_free_space(int drive, uint64_t* bytes);
// 4408h: 0 removable, 1 fixed in *fixed; 15 for a drive not in the machine;
// 1 (function not supported) for Z:.
int dos_ioctl_removable(int drive, int* fixed);

// 19h / 0Eh: current drive, 0 = A.
int dos_get_drive();
int dos_set_drive(int drive);
// 47h: current directory of a drive (0 = current, 1 = A:) without drive and
// leading backslash, at most 63 bytes.
int dos_get_current_dir(int drive, std::string* dir);

// 48h / 49h: a memory block of `paragraphs` * 16 bytes; 8 when none is left.
int dos_alloc(uint16_t paragraphs, void** block);
int dos_free(void* block);

// The DOS environment (names upper case); nullptr when not set.
const char* dos_getenv(const char* name);
void dos_setenv(const char* name, const char* value);   // "" or nullptr unsets
// The environment as "NAME=value" strings in order.
int dos_environment_count();
const char* dos_environment_entry(int index);
// The program's own full DOS path (argv[0]).
const char* dos_program_path();
void dos_set_program_path(const char* path);

// Date and time words <-> host time in local time (TZ). A time before 1980 or
// after 2107 is clamped to the nearest representable word pair.
void dos_time_from_host(int64_t host_time, uint16_t* date, uint16_t* time);
int64_t dos_time_to_host(uint16_t date, uint16_t time);

// Where DOS handle 1 and 2 writes go (the console driver); by default the
// host's standard output / error.
typedef void (*DosOutputSink)(int handle, const char* bytes, uint32_t count);
void dos_set_output_sink(DosOutputSink sink);
// Files may have changed behind the open handles (a child program ran):
// what the handles hold read ahead is dropped.
void dos_files_changed();
// Grows with every file service call (path and handle calls): a program
// that polls the keyboard between pieces of work is not waiting in a loop.
uint64_t dos_file_activity();

// Free-space budget bookkeeping of `free =` drives, for the child programs.
uint64_t dos_drive_budget(char drive);
void dos_set_drive_budget(char drive, uint64_t bytes);

// host_path_resolve with the empty-slot critical error raised the DOS way:
// retried while the handler answers Retry, else 83. 0 or a DOS error.
int dos_resolve(const char* path, bool writing, HostPath* out, bool status = true);

// The user.DOSATTRIB value: the text form "0x21" plus one NUL byte ("" for
// attribute 0, which removes the extended attribute).
std::string dos_attr_encode(uint8_t attr);
// Reads a user.DOSATTRIB value: the text form with or without its NUL, and
// Samba's binary form (after the text's NUL, or alone). The DOS bits 27h in
// *attr; false when the value is in no known form.
bool dos_attr_decode(const void* data, size_t size, uint8_t* attr);
// Gives a host file that lies outside the drives (a salvage file) the DOS
// attributes as the drives keep them: read-only as the write bits, the rest
// in user.DOSATTRIB. 0 or DOSERR_ACCESS_DENIED (DOSERR_FILE_NOT_FOUND: no file).
int dos_host_set_attributes(const std::string& host, uint8_t attr);
void dos_reset_state();
