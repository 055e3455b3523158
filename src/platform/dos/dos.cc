// The DOS services of the emulated machine over the host's files, and over
// the disk image in a floppy slot (imagedrive.h: a handle reads its file
// through the one read step there, a path's entry stands in for the host's
// status).
//
// Every path goes through host_path_resolve (the one containment routine);
// an empty floppy slot and a write-protected disk raise the critical error
// through the program's int 24h handler. DOS rules that the host would not
// enforce (read-only files even for root, directories are not files, Z: is
// read-only, the `free =` budget) are checked here before the host is asked.
#include "platform/dos/dos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/base/sjis.h"
#include "platform/bios/critical.h"
#include "platform/dos/dirindex.h"
#include "platform/dos/floppy.h"
#include "platform/dos/hostpath.h"
#include "platform/dos/imagedrive.h"
#include "platform/dos/process.h"
#include "platform/dos/unfinished.h"
#include "platform/dos/zdrive.h"
#include "platform/machine/machine.h"

namespace {

enum HandleKind { HANDLE_FREE = 0, HANDLE_DEVICE, HANDLE_FILE, HANDLE_MEMORY, HANDLE_IMAGE };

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

struct DosHandle {
  HandleKind kind = HANDLE_FREE;
  int fd = -1;
  int access = DOS_OPEN_READ;
  char drive = 0;
  std::string dos_path;          // resolved
  std::vector<uint64_t> damaged; // the damaged spots of the file (offsets)
  uint64_t pos = 0;              // the file position (the host file's own offset is not used)
  uint64_t size = 0;             // the host file's size when it was opened
  dev_t dev = 0;                 // the host file, to find the other handles on it
  ino_t ino = 0;
  ReadBuffer buffer;
  const std::string* mem = nullptr;   // Z: file contents
  uint32_t mem_pos = 0;
  ImageFile image;               // HANDLE_IMAGE: the file of an image disk (no fd)
  bool ftime_set = false;        // dos_set_ftime was called: re-applied at close
  bool written = false;          // ... when the file was written after it
  uint16_t date = 0, time = 0;
};

// A file's value for the "0x21" date and time words of Z: files.
const uint16_t kZDate = (15 << 9) | (4 << 5) | 1;   // 1995-04-01
const uint16_t kZTime = 12 << 11;                    // 12:00:00
const uint32_t kConventionalBytes = 600 * 1024;
const char kXattrName[] = "user.DOSATTRIB";
// A special result of one attempt of an operation: the critical-error handler
// answered Retry, so the whole operation starts again (the disk may have
// changed meanwhile).
const int kRetry = -1;

DosHandle g_handles[DOS_MAX_HANDLES];
bool g_has_budget[26];
uint64_t g_budget[26];
std::vector<std::pair<std::string, std::string>> g_env;
std::vector<std::string> g_env_entries;
std::string g_program_path;
DosOutputSink g_sink = nullptr;
uint64_t g_file_activity = 0;     // file services called (path and handle calls)
std::map<void*, uint32_t> g_blocks;
uint32_t g_block_bytes = 0;
bool g_xattr_warned = false;

int drive_index(char drive) {
  int i = std::toupper(static_cast<unsigned char>(drive)) - 'A';
  return (i >= 0 && i < 26) ? i : -1;
}

const DriveConfig* drive_config(char drive) {
  int i = drive_index(drive);
  if (i < 0 || machine.drives[i].kind == DRIVE_NONE) return nullptr;
  return &machine.drives[i];
}

// The drive a DOS path names: its "X:" prefix, else the current drive.
char path_drive(const char* path) {
  if (path && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':')
    return static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
  return host_path_current_drive();
}

// Drive number of the DOS calls (0 = current, 1 = A:) -> letter, or 0.
char drive_letter(int drive) {
  if (drive == 0) return host_path_current_drive();
  if (drive < 1 || drive > 26) return 0;
  return static_cast<char>('A' + drive - 1);
}

// The critical error "data error" of a read: kRetry after a Retry answer, 83
// on Fail.
int data_error(char drive, bool writing = false) {
  if (raise_critical_error(drive - 'A', CRIT_DATA_ERROR, writing) == CRIT_RETRY) return kRetry;
  return DOSERR_FAIL_ON_INT24;
}

// 0 when the drive may be written; kRetry after a Retry answer; 83 on Fail.
// A file of an image disk is never written, whatever disk is in the slot now.
int check_write_protect(char drive, bool image = false) {
  if (!image && !floppy_write_protected(drive)) return 0;
  if (raise_critical_error(drive - 'A', CRIT_WRITE_PROTECT, true) == CRIT_RETRY) return kRetry;
  return DOSERR_FAIL_ON_INT24;
}

// A file read or write is a point where a run that is to end (a signal was
// caught) ends, the DOS way, rather than after the rest of a long copy; not
// once the end is under way.
void end_if_signalled() {
  if (!dos_run_ending()) frontend_check_signal();
}

// Runs one attempt of an operation until it gives something other than kRetry.
template <typename F>
int with_retry(F attempt) {
  critical_begin_operation();
  dirindex_begin_operation();
  for (;;) {
    int rc = attempt();
    if (rc != kRetry) return rc;
  }
}

// Resolves a path (critical error for an empty slot) and, for host drives,
// the host path to use and its lstat.
// On an image disk the entry's status stands in for the host's lstat (its
// write bits say read-only), so the DOS rules below hold there too; every
// change then meets the write protection before it reaches the host.
struct Target {
  HostPath hp;
  std::string host;       // final host path ("" on Z:, on an image, or when missing)
  struct stat st = {};
  bool z = false;         // on Z:
  bool image = false;     // on the disk image in a floppy slot
  FatEntry entry;         // ... its directory entry, when it exists
};

// The resolver's host path holds no symlink (one inside the drive is
// replaced by its real target), and its look at the final component is the
// status used here, so that every later host call, made with O_NOFOLLOW
// where it opens, never follows a link.
// `status`: the caller uses t->st (else only the file type is sure).
int resolve_target(const char* path, bool writing, Target* t, bool status = true) {
  int rc = dos_resolve(path, writing, &t->hp, status);
  if (rc) return rc;
  t->z = drive_config(t->hp.drive) && drive_config(t->hp.drive)->kind == DRIVE_SYSTEM;
  if (t->z) return 0;
  t->image = imagedrive_mounted(t->hp.drive);
  if (t->image) {
    if (!t->hp.exists || t->hp.is_root) return 0;
    rc = imagedrive_entry(t->hp, &t->entry, &t->st);
    if (rc == DOSERR_CRC) return data_error(t->hp.drive, writing);
    if (rc) t->hp.exists = false;
    return 0;
  }
  t->host = t->hp.host_path;
  if (!t->hp.exists) return 0;
  if (!t->hp.is_root) {
    t->st = t->hp.st;
  } else if (lstat(t->host.c_str(), &t->st) != 0) {
    t->hp.exists = false;   // the drive folder went away
    t->hp.is_dir = false;
  }
  return 0;
}

void warn_no_xattr(const std::string& host) {
  if (g_xattr_warned) return;
  g_xattr_warned = true;
  std::fprintf(stderr,
               "velko: warning: no extended attributes at %s; only read-only is kept "
               "of the DOS attributes\n",
               host.c_str());
}

// The DOS attribute byte of an existing host file.
uint8_t read_attr(const std::string& host, const struct stat& st) {
  uint8_t attr = 0;
  char buf[512];
  // An image's entry has no host file: its status alone says read-only.
  ssize_t n = host.empty() ? -1 : lgetxattr(host.c_str(), kXattrName, buf, sizeof buf);
  if (n >= 0) {
    uint8_t a = 0;
    if (dos_attr_decode(buf, static_cast<size_t>(n), &a)) attr = a & DOSATTR_KEPT;
  }
  if ((st.st_mode & 0222) == 0) attr |= DOSATTR_READONLY;
  if (S_ISDIR(st.st_mode)) attr |= DOSATTR_DIRECTORY;
  return attr;
}

bool is_readonly(const std::string& host, const struct stat& st) {
  return read_attr(host, st) & DOSATTR_READONLY;
}

mode_t current_umask() {
  static bool known = false;
  static mode_t mask = 022;
  if (known) return mask;
  known = true;
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
      unsigned m;
      if (std::sscanf(line, "Umask: %o", &m) == 1) {
        mask = static_cast<mode_t>(m);
        std::fclose(f);
        return mask;
      }
    }
    std::fclose(f);
  }
  mask = umask(022);
  umask(mask);
  return mask;
}

int set_xattr(const std::string& host, uint8_t attr) {
  std::string value = dos_attr_encode(attr);
  int r = value.empty() ? lremovexattr(host.c_str(), kXattrName)
                        : lsetxattr(host.c_str(), kXattrName, value.data(), value.size(), 0);
  if (r == 0) return 0;
  if (errno == ENODATA) return 0;
  if (errno == ENOTSUP) {
    if (!value.empty()) warn_no_xattr(host);
    return 0;
  }
  return DOSERR_ACCESS_DENIED;
}

// Writes the DOS attributes of an existing host file: read-only as the host
// write bits (of files; a directory keeps its bits, as DOS does not stop
// writing into a read-only directory), the kept bits in user.DOSATTRIB.
// The extended attribute is written while the file is still writable.
int write_attr(const std::string& host, const struct stat& st, uint8_t attr) {
  attr &= DOSATTR_KEPT;
  mode_t mode = st.st_mode & 07777;
  mode_t want = mode;
  if (!S_ISDIR(st.st_mode)) {
    if (attr & DOSATTR_READONLY)
      want = mode & ~0222;
    else if ((mode & 0222) == 0)
      want = mode | 0200 | (0022 & ~current_umask());
  }
  bool gives_write = (want & 0222) && !(mode & 0222);
  if (gives_write && chmod(host.c_str(), want) != 0) return DOSERR_ACCESS_DENIED;
  int rc = set_xattr(host, attr);
  if (rc) return rc;
  if (!gives_write && want != mode && chmod(host.c_str(), want) != 0) return DOSERR_ACCESS_DENIED;
  return 0;
}

int alloc_handle() {
  for (int h = 5; h < DOS_MAX_HANDLES; ++h)
    if (g_handles[h].kind == HANDLE_FREE) return h;
  return -1;
}

DosHandle* handle_of(int handle) {
  g_file_activity++;
  if (handle < 0 || handle >= DOS_MAX_HANDLES || g_handles[handle].kind == HANDLE_FREE)
    return nullptr;
  return &g_handles[handle];
}

// A slot made free (or ready for a new file); its buffer's memory stays for
// the next file, its bytes do not.
void clear_handle(DosHandle& d) {
  ReadBuffer keep = std::move(d.buffer);
  d = DosHandle();
  d.buffer = std::move(keep);
  d.buffer.len = 0;
  d.buffer.end = UINT64_MAX;
}

// The handles of the same file as `d` now know it to be `size` bytes long.
void note_size(const DosHandle& d, uint64_t size) {
  for (DosHandle& h : g_handles)
    if (h.kind == HANDLE_FILE && h.dev == d.dev && h.ino == d.ino) h.size = size;
}

// The bytes of the handle's file change: no handle on it keeps them buffered.
void drop_buffers(const DosHandle& changed) {
  for (DosHandle& h : g_handles)
    if (h.kind == HANDLE_FILE && h.dev == changed.dev && h.ino == changed.ino) {
      h.buffer.len = 0;
      h.buffer.end = UINT64_MAX;
    }
}

// A host file opened as a DOS handle.
void set_file_handle(DosHandle& d, int fd, int access, const HostPath& hp, const struct stat& st) {
  clear_handle(d);
  d.kind = HANDLE_FILE;
  d.fd = fd;
  d.access = access;
  d.drive = hp.drive;
  d.dos_path = hp.dos_path;
  d.damaged = floppy_damaged_spots(hp.dos_path);
  d.dev = st.st_dev;
  d.ino = st.st_ino;
  d.size = static_cast<uint64_t>(st.st_size);
}

void budget_give(char drive, uint64_t bytes) {
  int i = drive_index(drive);
  if (i >= 0 && g_has_budget[i]) g_budget[i] += bytes;
}

void budget_take(char drive, uint64_t bytes) {
  int i = drive_index(drive);
  if (i >= 0 && g_has_budget[i]) g_budget[i] = bytes > g_budget[i] ? 0 : g_budget[i] - bytes;
}

void default_sink(int handle, const char* bytes, uint32_t count) {
  int fd = handle == DOS_STDERR ? 2 : 1;
  while (count > 0) {
    ssize_t n = ::write(fd, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    count -= static_cast<uint32_t>(n);
  }
}

void rebuild_env_entries() {
  g_env_entries.clear();
  for (const auto& e : g_env) g_env_entries.push_back(e.first + "=" + e.second);
}

// ASCII letters upper-cased; a Shift-JIS double-byte character is stepped
// over whole (its trail byte may look like a letter).
std::string env_name(const char* name) {
  std::string out;
  for (const char* p = name; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (sjis_lead(c)) {
      out += *p;
      if (p[1]) out += *++p;
      continue;
    }
    out += static_cast<char>(std::toupper(c));
  }
  return out;
}

int open_file(const char* path, int mode, int* handle) {
  if (!handle) return DOSERR_INVALID_FUNCTION;
  int access = mode & 7;
  if (access > DOS_OPEN_READWRITE) return DOSERR_INVALID_ACCESS;
  Target t;
  // A file opened to be read needs only to be there: the open's own status
  // says that it is a regular file.
  int rc = resolve_target(path, false, &t, access != DOS_OPEN_READ);
  if (rc) return rc;
  if (t.hp.is_root || (t.hp.exists && t.hp.is_dir)) return DOSERR_ACCESS_DENIED;
  if (!t.hp.exists) return DOSERR_FILE_NOT_FOUND;
  int h = alloc_handle();
  if (h < 0) return DOSERR_TOO_MANY_FILES;
  DosHandle& d = g_handles[h];
  if (t.z) {
    if (access != DOS_OPEN_READ) return DOSERR_ACCESS_DENIED;
    const std::string* data = zdrive_file(t.hp.dos_path.substr(3));
    if (!data) return DOSERR_FILE_NOT_FOUND;
    clear_handle(d);
    d.kind = HANDLE_MEMORY;
    d.drive = 'Z';
    d.dos_path = t.hp.dos_path;
    d.mem = data;
    *handle = h;
    return 0;
  }
  if (access != DOS_OPEN_READ && is_readonly(t.host, t.st)) return DOSERR_ACCESS_DENIED;
  if (t.image) {
    // Opened for writing too, as on a write-protected floppy: the first
    // write raises the critical error.
    ImageFile file;
    rc = imagedrive_open(t.hp, &file);
    if (rc == DOSERR_CRC) return data_error(t.hp.drive);
    if (rc) return rc;
    clear_handle(d);
    d.kind = HANDLE_IMAGE;
    d.access = access;
    d.drive = t.hp.drive;
    d.dos_path = t.hp.dos_path;
    d.damaged = floppy_damaged_spots(t.hp.dos_path);
    d.size = file.entry.size;
    d.image = std::move(file);
    *handle = h;
    return 0;
  }
  // On a write-protected disk the open itself succeeds, as on DOS; the first
  // write raises the critical error. The host file is then only read.
  // O_NONBLOCK keeps a special file put in its place meanwhile from
  // hanging the open; on the regular file that it must be it changes
  // nothing, so it stays.
  int flags = O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  if (access == DOS_OPEN_READ || floppy_write_protected(t.hp.drive))
    flags |= O_RDONLY;
  else
    flags |= access == DOS_OPEN_WRITE ? O_WRONLY : O_RDWR;
  int fd = ::open(t.host.c_str(), flags);
  if (fd < 0) return errno == ENOENT ? DOSERR_FILE_NOT_FOUND : DOSERR_ACCESS_DENIED;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return DOSERR_ACCESS_DENIED;
  }
  set_file_handle(d, fd, access, t.hp, st);
  *handle = h;
  return 0;
}

int create_file(const char* path, uint8_t attr, bool must_be_new, int* handle) {
  if (!handle) return DOSERR_INVALID_FUNCTION;
  if (attr & (DOSATTR_VOLUME | DOSATTR_DIRECTORY)) return DOSERR_ACCESS_DENIED;
  Target t;
  int rc = resolve_target(path, true, &t);
  if (rc) return rc;
  if (t.z) return DOSERR_ACCESS_DENIED;
  if (t.hp.exists && must_be_new) return DOSERR_FILE_EXISTS;
  if (t.hp.is_root || t.hp.is_dir) return DOSERR_ACCESS_DENIED;
  if (t.hp.exists && (!S_ISREG(t.st.st_mode) || is_readonly(t.host, t.st)))
    return DOSERR_ACCESS_DENIED;
  rc = check_write_protect(t.hp.drive);
  if (rc) return rc;
  int h = alloc_handle();
  if (h < 0) return DOSERR_TOO_MANY_FILES;
  int flags = O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
  if (!t.hp.exists) flags |= O_EXCL;
  int fd = ::open(t.host.c_str(), flags, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return must_be_new ? DOSERR_FILE_EXISTS : DOSERR_ACCESS_DENIED;
    return errno == ENOENT || errno == ENOTDIR ? DOSERR_PATH_NOT_FOUND : DOSERR_ACCESS_DENIED;
  }
  if (t.hp.exists)
    budget_give(t.hp.drive, static_cast<uint64_t>(t.st.st_size));
  else
    dirindex_path_added(t.hp.host_path, false);
  struct stat st;
  if (fstat(fd, &st) != 0) {
    ::close(fd);
    return DOSERR_ACCESS_DENIED;
  }
  if (attr != 0 || t.hp.exists) {
    rc = write_attr(t.host, st, attr);
    if (rc) {
      ::close(fd);
      return rc;
    }
  }
  DosHandle& d = g_handles[h];
  set_file_handle(d, fd, DOS_OPEN_READWRITE, t.hp, st);
  drop_buffers(d);   // truncated
  *handle = h;
  return 0;
}

// The one step that reads a file's bytes: up to `count` bytes at `offset`,
// fewer only at the end of the file (a short host read that reaches the
// size the file had at open is taken as its end), or (a buffer's fill,
// `some`) fewer as the host gives them. 0, 5 when the host read fails, or
// 23 when a sector of an image file's range cannot be read (the image's
// own read step, which reads the whole range or nothing).
int read_at(const DosHandle& d, uint64_t offset, char* out, uint32_t count, bool some,
            uint32_t* got) {
  if (d.kind == HANDLE_IMAGE)
    return imagedrive_read_at(d.image, offset, out, count, got) == IMAGEDRIVE_OK ? 0 : DOSERR_CRC;
  uint32_t n = 0;
  while (n < count) {
    ssize_t r = ::pread(d.fd, out + n, count - n, static_cast<off_t>(offset + n));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return DOSERR_ACCESS_DENIED;
    if (r == 0) break;
    n += static_cast<uint32_t>(r);
    if (some || (n < count && offset + n >= d.size)) break;
  }
  *got = n;
  return 0;
}

bool holds_damaged_spot(const DosHandle& d, uint64_t offset, uint32_t count) {
  for (uint64_t spot : d.damaged)
    if (spot >= offset && spot - offset < count) return true;
  return false;
}

int read_file(DosHandle& d, void* buf, uint32_t count, uint32_t* done) {
  if (d.access == DOS_OPEN_WRITE) return DOSERR_ACCESS_DENIED;
  if (count == 0) return 0;
  if (holds_damaged_spot(d, d.pos, count)) {
    if (raise_critical_error(d.drive - 'A', CRIT_DATA_ERROR, false) == CRIT_RETRY) return kRetry;
    return DOSERR_FAIL_ON_INT24;
  }
  char* out = static_cast<char*>(buf);
  ReadBuffer& b = d.buffer;
  uint32_t got = 0;
  if (b.len > 0 && d.pos >= b.start && d.pos < b.start + b.len) {
    got = static_cast<uint32_t>(std::min<uint64_t>(count, b.start + b.len - d.pos));
    std::memcpy(out, b.bytes.get() + (d.pos - b.start), got);
  }
  if (got < count) {
    const uint64_t at = d.pos + got;
    const uint32_t want = count - got;
    uint32_t n = 0;
    bool filled = false;
    if (at == b.end) {
      filled = true;   // the end of the file, as the last read found it
    } else if (want < kDirectRead) {
      if (!b.bytes) b.bytes.reset(new char[kReadBuffer]);
      b.len = 0;
      if (read_at(d, at, b.bytes.get(), kReadBuffer, true, &n) == 0) {
        b.start = at;
        b.len = n;
        // A short fill that reaches the size the file had at open is its end.
        if (n < kReadBuffer && at + n >= d.size) b.end = at + n;
        n = std::min(n, want);
        std::memcpy(out + got, b.bytes.get(), n);
        filled = true;
      }
    }
    // A large read, or one whose wider fill failed: its own range alone.
    if (!filled) {
      int rc = read_at(d, at, out + got, want, false, &n);
      if (rc == DOSERR_CRC) return data_error(d.drive);   // the range holds a bad sector
      if (rc) return rc;
      if (n < want && at + n >= d.size) b.end = at + n;
    }
    got += n;
  }
  d.pos += got;
  *done = got;
  return 0;
}

int write_file(DosHandle& d, const void* buf, uint32_t count, uint32_t* done) {
  if (d.access == DOS_OPEN_READ) return DOSERR_ACCESS_DENIED;
  int rc = check_write_protect(d.drive, d.kind == HANDLE_IMAGE);
  if (rc) return rc;
  drop_buffers(d);
  d.written = true;
  int bi = drive_index(d.drive);
  bool budgeted = bi >= 0 && g_has_budget[bi];
  // The size matters only for a budget and for a count of 0.
  uint64_t size = 0;
  const uint64_t at = d.pos;
  if (budgeted || count == 0) {
    struct stat st;
    if (fstat(d.fd, &st) != 0) return DOSERR_ACCESS_DENIED;
    size = static_cast<uint64_t>(st.st_size);
  }
  uint64_t limit = budgeted ? size + g_budget[bi] : UINT64_MAX;   // largest size allowed
  if (count == 0) {
    // Sets the file's size to the position: truncates, or extends as far as
    // the free space allows.
    uint64_t new_size = at;
    if (new_size > size && new_size > limit) new_size = limit;
    if (ftruncate(d.fd, static_cast<off_t>(new_size)) != 0) return DOSERR_ACCESS_DENIED;
    note_size(d, new_size);
    if (new_size < size)
      budget_give(d.drive, size - new_size);
    else
      budget_take(d.drive, new_size - size);
    *done = 0;
    return 0;
  }
  uint64_t allowed = count;
  if (budgeted && at + count > limit) allowed = limit > at ? limit - at : 0;
  uint32_t put = 0;
  const char* p = static_cast<const char*>(buf);
  while (put < allowed) {
    ssize_t n = ::pwrite(d.fd, p + put, static_cast<size_t>(allowed - put),
                         static_cast<off_t>(at + put));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != ENOSPC && errno != EFBIG && errno != EDQUOT && put == 0)
      return DOSERR_ACCESS_DENIED;
    if (n <= 0) break;   // the host disk is full: a short count, as DOS gives
    put += static_cast<uint32_t>(n);
  }
  d.pos = at + put;
  if (at + put > d.size) note_size(d, at + put);
  if (budgeted && at + put > size) budget_take(d.drive, at + put - size);
  *done = put;
  return 0;
}

int apply_ftime(const DosHandle& d) {
  struct timespec ts[2];
  ts[0].tv_sec = 0;
  ts[0].tv_nsec = UTIME_OMIT;
  ts[1].tv_sec = static_cast<time_t>(dos_time_to_host(d.date, d.time));
  ts[1].tv_nsec = 0;
  return futimens(d.fd, ts) == 0 ? 0 : DOSERR_ACCESS_DENIED;
}

int delete_once(const char* path) {
  Target t;
  int rc = resolve_target(path, true, &t);
  if (rc) return rc;
  if (t.z) return DOSERR_ACCESS_DENIED;
  if (t.hp.is_root) return DOSERR_ACCESS_DENIED;
  if (!t.hp.exists) return DOSERR_FILE_NOT_FOUND;
  if (t.hp.is_dir) return DOSERR_ACCESS_DENIED;
  if (is_readonly(t.host, t.st)) return DOSERR_ACCESS_DENIED;
  rc = check_write_protect(t.hp.drive);
  if (rc) return rc;
  // The name itself goes (a link inside the drive is removed, not its target).
  if (unlink(t.hp.host_path.c_str()) != 0)
    return errno == ENOENT ? DOSERR_FILE_NOT_FOUND : DOSERR_ACCESS_DENIED;
  unfinished_forget(t.hp.host_path.c_str());
  dirindex_path_removed(t.hp.host_path, false);
  if (S_ISREG(t.st.st_mode) && t.st.st_nlink <= 1)
    budget_give(t.hp.drive, static_cast<uint64_t>(t.st.st_size));
  return 0;
}

int rename_once(const char* from, const char* to, bool replace) {
  if (!from || !to) return DOSERR_PATH_NOT_FOUND;
  if (path_drive(from) != path_drive(to)) return DOSERR_NOT_SAME_DEVICE;
  Target a, b;
  int rc = resolve_target(from, true, &a, false);
  if (rc) return rc;
  rc = resolve_target(to, true, &b);
  if (rc) return rc;
  if (a.hp.drive != b.hp.drive) return DOSERR_NOT_SAME_DEVICE;
  if (a.z) return DOSERR_ACCESS_DENIED;
  if (a.hp.is_root || b.hp.is_root) return DOSERR_ACCESS_DENIED;
  if (!a.hp.exists) return DOSERR_FILE_NOT_FOUND;
  if (b.hp.exists) {
    if (!replace) return DOSERR_ACCESS_DENIED;
    if (a.hp.host_path == b.hp.host_path) return 0;
    if (b.hp.is_dir || a.hp.is_dir || is_readonly(b.host, b.st)) return DOSERR_ACCESS_DENIED;
  }
  rc = check_write_protect(a.hp.drive);
  if (rc) return rc;
  int r;
  if (b.hp.exists) {
    r = ::rename(a.hp.host_path.c_str(), b.hp.host_path.c_str());
  } else {
    // Never replaces a file that appeared meanwhile.
    r = renameat2(AT_FDCWD, a.hp.host_path.c_str(), AT_FDCWD, b.hp.host_path.c_str(),
                  RENAME_NOREPLACE);
    if (r != 0 && errno == EINVAL) {
      struct stat st;
      if (lstat(b.hp.host_path.c_str(), &st) == 0) return DOSERR_ACCESS_DENIED;
      r = ::rename(a.hp.host_path.c_str(), b.hp.host_path.c_str());
    }
  }
  if (r != 0) {
    if (errno == ENOENT) return DOSERR_PATH_NOT_FOUND;
    return DOSERR_ACCESS_DENIED;
  }
  unfinished_forget(a.hp.host_path.c_str());
  dirindex_path_renamed(a.hp.host_path, b.hp.host_path, a.hp.is_dir);
  if (b.hp.exists && S_ISREG(b.st.st_mode) && b.st.st_nlink <= 1)
    budget_give(b.hp.drive, static_cast<uint64_t>(b.st.st_size));
  return 0;
}

int mkdir_once(const char* path) {
  Target t;
  int rc = resolve_target(path, true, &t, false);
  if (rc) return rc;
  if (t.z || t.hp.is_root || t.hp.exists) return DOSERR_ACCESS_DENIED;
  rc = check_write_protect(t.hp.drive);
  if (rc) return rc;
  if (::mkdir(t.hp.host_path.c_str(), 0777) != 0)
    return errno == ENOENT || errno == ENOTDIR ? DOSERR_PATH_NOT_FOUND : DOSERR_ACCESS_DENIED;
  dirindex_path_added(t.hp.host_path, true);
  return 0;
}

int rmdir_once(const char* path) {
  Target t;
  int rc = resolve_target(path, true, &t);
  if (rc) return rc;
  if (t.z) return DOSERR_ACCESS_DENIED;
  if (t.hp.is_root) return DOSERR_CURRENT_DIR;
  if (!t.hp.exists || !t.hp.is_dir) return DOSERR_PATH_NOT_FOUND;
  const std::string& cur = host_path_current_dir(t.hp.drive);
  if (t.hp.dos_path.size() >= 2 && t.hp.dos_path.compare(2, std::string::npos, cur) == 0)
    return DOSERR_CURRENT_DIR;
  if (is_readonly(t.host, t.st)) return DOSERR_ACCESS_DENIED;
  rc = check_write_protect(t.hp.drive);
  if (rc) return rc;
  if (::rmdir(t.host.c_str()) != 0) return DOSERR_ACCESS_DENIED;
  dirindex_path_removed(t.host, true);
  return 0;
}

int set_attr_once(const char* path, uint8_t attr) {
  Target t;
  int rc = resolve_target(path, true, &t);
  if (rc) return rc;
  if (t.z) return t.hp.exists || t.hp.is_root ? DOSERR_ACCESS_DENIED : DOSERR_FILE_NOT_FOUND;
  if (t.hp.is_root) return DOSERR_ACCESS_DENIED;
  if (!t.hp.exists) return DOSERR_FILE_NOT_FOUND;
  if (attr & DOSATTR_VOLUME) return DOSERR_ACCESS_DENIED;
  if ((attr & DOSATTR_DIRECTORY) && !t.hp.is_dir) return DOSERR_ACCESS_DENIED;
  rc = check_write_protect(t.hp.drive);
  if (rc) return rc;
  return write_attr(t.host, t.st, attr);
}

}  // namespace

// ---------------------------------------------------------------- codec

std::string dos_attr_encode(uint8_t attr) {
  attr &= DOSATTR_KEPT;
  if (attr == 0) return "";
  char text[8];
  int n = std::snprintf(text, sizeof text, "0x%x", attr);
  std::string value(text, static_cast<size_t>(n));
  value += '\0';
  return value;
}

namespace {

uint32_t le16(const uint8_t* p) { return p[0] | (p[1] << 8); }
uint32_t le32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Samba's binary DOS attribute blob starting at `start` of the value: the
// NDR form (aligned to 2: uint16 version, uint16 union level = version;
// aligned to 4: the info struct), else the packed form (uint16 version then
// the info struct). Info version 1 starts with the attribute, versions 2-5
// with a flags word and then the attribute.
bool decode_binary(const uint8_t* p, size_t size, size_t start, uint8_t* attr) {
  auto info_attr = [&](uint32_t version, size_t at) {
    size_t off = at + (version == 1 ? 0 : 4);
    if (off + 4 > size) return false;
    *attr = static_cast<uint8_t>(le32(p + off) & DOSATTR_KEPT);
    return true;
  };
  size_t off = (start + 1) & ~static_cast<size_t>(1);
  if (off + 4 <= size) {
    uint32_t version = le16(p + off), level = le16(p + off + 2);
    if (version >= 1 && version <= 5 && level == version &&
        info_attr(version, (off + 4 + 3) & ~static_cast<size_t>(3)))
      return true;
  }
  if (start + 2 <= size) {
    uint32_t version = le16(p + start);
    if (version >= 1 && version <= 5 && info_attr(version, start + 2)) return true;
  }
  return false;
}

}  // namespace

bool dos_attr_decode(const void* data, size_t size, uint8_t* attr) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  if (size >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    uint32_t value = 0;
    size_t i = 2;
    for (; i < size && p[i] != 0; ++i) {
      int c = p[i];
      int digit = std::isdigit(c) ? c - '0'
                  : std::isxdigit(c) ? (std::tolower(c) - 'a' + 10) : -1;
      if (digit < 0 || value > 0xFFFFFFF) return false;
      value = value * 16 + static_cast<uint32_t>(digit);
    }
    if (i == 2) return false;
    if (i + 1 < size && decode_binary(p, size, i + 1, attr)) return true;
    *attr = static_cast<uint8_t>(value & DOSATTR_KEPT);
    return true;
  }
  return decode_binary(p, size, 0, attr);
}

// ---------------------------------------------------------------- paths

int dos_resolve(const char* path, bool writing, HostPath* out, bool status) {
  g_file_activity++;
  if (!path) return DOSERR_PATH_NOT_FOUND;
  for (;;) {
    *out = HostPath();
    int rc = host_path_resolve(path, out, status);
    if (rc != DOSERR_NOT_READY && rc != DOSERR_CRC) return rc;
    char d = path_drive(path);
    if (raise_critical_error(d - 'A', rc == DOSERR_CRC ? CRIT_DATA_ERROR : CRIT_NOT_READY,
                             writing) != CRIT_RETRY)
      return DOSERR_FAIL_ON_INT24;
  }
}

// ---------------------------------------------------------------- handles

int dos_open(const char* path, int mode, int* handle) {
  return with_retry([&] { return open_file(path, mode, handle); });
}

int dos_create(const char* path, uint8_t attr, int* handle) {
  return with_retry([&] { return create_file(path, attr, false, handle); });
}

int dos_create_new(const char* path, uint8_t attr, int* handle) {
  return with_retry([&] { return create_file(path, attr, true, handle); });
}

int dos_read(int handle, void* buf, uint32_t count, uint32_t* done) {
  uint32_t dummy;
  if (!done) done = &dummy;
  *done = 0;
  DosHandle* d = handle_of(handle);
  if (!d) return DOSERR_INVALID_HANDLE;
  if (count > 0 && !buf) return DOSERR_INVALID_FUNCTION;
  switch (d->kind) {
    case HANDLE_DEVICE:
      return 0;   // the keyboard comes later; the other devices give nothing
    case HANDLE_MEMORY: {
      uint32_t size = static_cast<uint32_t>(d->mem->size());
      uint32_t n = d->mem_pos >= size ? 0 : std::min(count, size - d->mem_pos);
      if (n) std::memcpy(buf, d->mem->data() + d->mem_pos, n);
      d->mem_pos += n;
      *done = n;
      return 0;
    }
    default:
      end_if_signalled();
      return with_retry([&] { return read_file(*d, buf, count, done); });
  }
}

int dos_write(int handle, const void* buf, uint32_t count, uint32_t* done) {
  uint32_t dummy;
  if (!done) done = &dummy;
  *done = 0;
  DosHandle* d = handle_of(handle);
  if (!d) return DOSERR_INVALID_HANDLE;
  if (count > 0 && !buf) return DOSERR_INVALID_FUNCTION;
  switch (d->kind) {
    case HANDLE_DEVICE:
      if ((handle == DOS_STDOUT || handle == DOS_STDERR) && count > 0)
        (g_sink ? g_sink : default_sink)(handle, static_cast<const char*>(buf), count);
      *done = count;
      return 0;
    case HANDLE_MEMORY:
      return DOSERR_ACCESS_DENIED;
    default:
      end_if_signalled();
      return with_retry([&] { return write_file(*d, buf, count, done); });
  }
}

int dos_seek(int handle, int32_t offset, int origin, uint32_t* position) {
  uint32_t dummy;
  if (!position) position = &dummy;
  DosHandle* d = handle_of(handle);
  if (!d) return DOSERR_INVALID_HANDLE;
  if (origin < DOS_SEEK_SET || origin > DOS_SEEK_END) return DOSERR_INVALID_FUNCTION;
  // From the start the offset is unsigned (CX:DX), from the others signed.
  int64_t off = origin == DOS_SEEK_SET ? static_cast<int64_t>(static_cast<uint32_t>(offset))
                                       : static_cast<int64_t>(offset);
  if (d->kind == HANDLE_DEVICE) {
    *position = 0;
    return 0;
  }
  int64_t base = 0;
  if (d->kind == HANDLE_MEMORY) {
    base = origin == DOS_SEEK_SET ? 0
           : origin == DOS_SEEK_CUR ? d->mem_pos
                                    : static_cast<int64_t>(d->mem->size());
  } else {
    struct stat st;
    if (origin == DOS_SEEK_CUR) base = static_cast<int64_t>(d->pos);
    if (origin == DOS_SEEK_END && d->kind == HANDLE_IMAGE) base = static_cast<int64_t>(d->size);
    else if (origin == DOS_SEEK_END) base = fstat(d->fd, &st) == 0 ? st.st_size : -1;
    if (base < 0) return DOSERR_ACCESS_DENIED;
  }
  int64_t target = base + off;
  if (target < 0) return DOSERR_SEEK;
  if (target > 0xFFFFFFFFLL) return DOSERR_SEEK;
  if (d->kind == HANDLE_MEMORY)
    d->mem_pos = static_cast<uint32_t>(target);
  else
    d->pos = static_cast<uint64_t>(target);
  *position = static_cast<uint32_t>(target);
  return 0;
}

int dos_write_room(int handle, uint64_t* bytes) {
  uint64_t dummy;
  if (!bytes) bytes = &dummy;
  *bytes = 0;
  DosHandle* d = handle_of(handle);
  if (!d) return DOSERR_INVALID_HANDLE;
  if (d->kind != HANDLE_FILE || d->access == DOS_OPEN_READ || floppy_write_protected(d->drive))
    return 0;
  const int i = drive_index(d->drive);
  if (i >= 0 && g_has_budget[i]) {
    *bytes = g_budget[i];
    return 0;
  }
  // The host's count of free blocks is not what a write of that size surely
  // gets (the file system's own blocks come out of it too, and other
  // programs write meanwhile): a margin stays, and half of the rest.
  const uint64_t kMargin = 4u << 20;
  struct statvfs vfs;
  if (fstatvfs(d->fd, &vfs) != 0) return 0;
  const uint64_t free_bytes = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  *bytes = free_bytes > kMargin ? (free_bytes - kMargin) / 2 : 0;
  return 0;
}

int dos_close(int handle) {
  DosHandle* d = handle_of(handle);
  if (!d) return DOSERR_INVALID_HANDLE;
  if (d->kind == HANDLE_DEVICE) return 0;   // the standard devices stay
  int rc = 0;
  if (d->kind == HANDLE_FILE) {
    // Writes after the date was set changed the host mtime; DOS keeps the date.
    if (d->ftime_set && d->written) rc = apply_ftime(*d);
    if (::close(d->fd) != 0 && errno != EINTR && rc == 0) rc = DOSERR_ACCESS_DENIED;
  }
  clear_handle(*d);
  return rc;
}

int dos_get_ftime(int handle, uint16_t* date, uint16_t* time) {
  DosHandle* d = handle_of(handle);
  if (!d) return DOSERR_INVALID_HANDLE;
  uint16_t dd = 0, tt = 0;
  if (d->kind == HANDLE_MEMORY) {
    dd = kZDate;
    tt = kZTime;
  } else if (d->kind == HANDLE_IMAGE) {
    dd = d->image.entry.date;
    tt = d->image.entry.time;
  } else if (d->kind == HANDLE_DEVICE) {
    dos_time_from_host(static_cast<int64_t>(::time(nullptr)), &dd, &tt);
  } else if (d->ftime_set) {
    dd = d->date;
    tt = d->time;
  } else {
    struct stat st;
    if (fstat(d->fd, &st) != 0) return DOSERR_ACCESS_DENIED;
    dos_time_from_host(static_cast<int64_t>(st.st_mtime), &dd, &tt);
  }
  if (date) *date = dd;
  if (time) *time = tt;
  return 0;
}

int dos_set_ftime(int handle, uint16_t date, uint16_t time) {
  DosHandle* d = handle_of(handle);
  if (!d) return DOSERR_INVALID_HANDLE;
  if (d->kind == HANDLE_MEMORY) return DOSERR_ACCESS_DENIED;
  if (d->kind == HANDLE_DEVICE) return 0;
  return with_retry([&] {
    int rc = check_write_protect(d->drive, d->kind == HANDLE_IMAGE);
    if (rc) return rc;
    d->date = date;
    d->time = time;
    d->ftime_set = true;
    d->written = false;
    return apply_ftime(*d);
  });
}

// ---------------------------------------------------------------- paths

int dos_delete(const char* path) {
  return with_retry([&] { return delete_once(path); });
}

int dos_rename(const char* from, const char* to) {
  return with_retry([&] { return rename_once(from, to, false); });
}

int dos_replace(const char* from, const char* to) {
  return with_retry([&] { return rename_once(from, to, true); });
}

int dos_mkdir(const char* path) {
  return with_retry([&] { return mkdir_once(path); });
}

int dos_rmdir(const char* path) {
  return with_retry([&] { return rmdir_once(path); });
}

int dos_chdir(const char* path) {
  critical_begin_operation();
  HostPath hp;
  int rc;
  for (;;) {
    hp = HostPath();
    rc = host_path_resolve_dir(path ? path : "", &hp);
    if (rc != DOSERR_NOT_READY && rc != DOSERR_CRC) break;
    if (raise_critical_error(path_drive(path) - 'A',
                             rc == DOSERR_CRC ? CRIT_DATA_ERROR : CRIT_NOT_READY,
                             false) != CRIT_RETRY)
      return DOSERR_FAIL_ON_INT24;
  }
  if (rc) return rc;
  if (!hp.is_root && (!hp.exists || !hp.is_dir)) return DOSERR_PATH_NOT_FOUND;
  host_path_set_current_dir(hp.drive, hp.is_root ? std::string("\\") : hp.dos_path.substr(2));
  return 0;
}

int dos_get_attr(const char* path, uint8_t* attr) {
  return with_retry([&] {
    Target t;
    int rc = resolve_target(path, false, &t);
    if (rc) return rc;
    uint8_t a;
    if (t.hp.is_root) {
      a = DOSATTR_DIRECTORY;
    } else if (!t.hp.exists) {
      return static_cast<int>(DOSERR_FILE_NOT_FOUND);
    } else if (t.z) {
      a = DOSATTR_READONLY;
    } else if (t.image) {
      a = imagedrive_attr(t.entry);
    } else {
      a = read_attr(t.host, t.st);
    }
    if (attr) *attr = a;
    return 0;
  });
}

int dos_set_attr(const char* path, uint8_t attr) {
  return with_retry([&] { return set_attr_once(path, attr); });
}

int dos_file_status(const char* path, DosFileStatus* status) {
  return with_retry([&] {
    Target t;
    int rc = resolve_target(path, false, &t);
    if (rc) return rc;
    DosFileStatus s;
    if (t.hp.is_root) {
      s.is_dir = true;
      s.attr = DOSATTR_DIRECTORY;
      s.year = 1980;
      s.month = s.day = 1;
      // The root's time: its folder's, or the image file's.
      struct stat st;
      int64_t root_time = t.image ? imagedrive_disk_mtime(t.hp.drive)
                          : !t.z && stat(t.hp.drive_root.c_str(), &st) == 0 ? int64_t(st.st_mtime)
                                                                              : -1;
      if (root_time >= 0) {
        time_t mt = time_t(root_time);
        struct tm tm;
        if (localtime_r(&mt, &tm)) {
          s.year = tm.tm_year + 1900, s.month = tm.tm_mon + 1, s.day = tm.tm_mday;
          s.hour = tm.tm_hour, s.minute = tm.tm_min, s.second = tm.tm_sec;
        }
      }
    } else if (!t.hp.exists) {
      return static_cast<int>(DOSERR_FILE_NOT_FOUND);
    } else if (t.image) {
      // The entry's own date and time words, seconds in their 2-second steps.
      s.is_dir = t.hp.is_dir;
      s.attr = imagedrive_attr(t.entry);
      s.size = t.entry.size;
      const uint16_t dd = t.entry.date, tt = t.entry.time;
      s.year = 1980 + (dd >> 9), s.month = (dd >> 5) & 15, s.day = dd & 31;
      s.hour = tt >> 11, s.minute = (tt >> 5) & 63, s.second = (tt & 31) * 2;
    } else if (t.z) {
      const std::string* data = zdrive_file(t.hp.dos_path.substr(3));
      s.size = data ? static_cast<uint32_t>(data->size()) : 0;
      s.attr = DOSATTR_READONLY;
      s.year = 1980 + (kZDate >> 9), s.month = (kZDate >> 5) & 15, s.day = kZDate & 31;
      s.hour = kZTime >> 11, s.minute = (kZTime >> 5) & 63, s.second = (kZTime & 31) * 2;
    } else {
      s.is_dir = S_ISDIR(t.st.st_mode);
      s.attr = read_attr(t.host, t.st);
      s.size = s.is_dir ? 0
               : t.st.st_size > 0xFFFFFFFFLL ? 0xFFFFFFFFu
                                              : static_cast<uint32_t>(t.st.st_size);
      time_t mt = t.st.st_mtime;
      struct tm tm;
      if (localtime_r(&mt, &tm)) {
        s.year = tm.tm_year + 1900, s.month = tm.tm_mon + 1, s.day = tm.tm_mday;
        s.hour = tm.tm_hour, s.minute = tm.tm_min, s.second = tm.tm_sec;
      }
    }
    if (status) *status = s;
    return 0;
  });
}

// ---------------------------------------------------------------- drives

int dos_free_space(int drive, uint64_t* bytes) {
  char letter = drive_letter(drive);
  const DriveConfig* cfg = letter ? drive_config(letter) : nullptr;
  if (!cfg) return DOSERR_INVALID_DRIVE;
  uint64_t dummy;
  if (!bytes) bytes = &dummy;
  *bytes = 0;
  if (cfg->kind == DRIVE_SYSTEM) return 0;
  int i = drive_index(letter);
  critical_begin_operation();
  std::string folder;
  if (cfg->kind == DRIVE_FLOPPY) {
    for (;;) {
      if (floppy_inserted(letter)) break;
      if (raise_critical_error(i, CRIT_NOT_READY, false) != CRIT_RETRY)
        return DOSERR_FAIL_ON_INT24;
    }
    if (imagedrive_mounted(letter)) return 0;   // a write-protected image: nothing free
    folder = floppy_inserted_dir(letter);
  } else {
    folder = cfg->dir;
  }
  if (g_has_budget[i]) {
    *bytes = g_budget[i];
    return 0;
  }
  struct statvfs vfs;
  if (statvfs(folder.c_str(), &vfs) != 0) return DOSERR_ACCESS_DENIED;
  *bytes = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  return 0;
}

int dos_ioctl_removable(int drive, int* fixed) {
  char letter = drive_letter(drive);
  const DriveConfig* cfg = letter ? drive_config(letter) : nullptr;
  if (!cfg) return DOSERR_INVALID_DRIVE;
  if (cfg->kind == DRIVE_SYSTEM) return DOSERR_INVALID_FUNCTION;
  if (fixed) *fixed = cfg->kind == DRIVE_FLOPPY ? 0 : 1;
  return 0;
}

int dos_get_drive() { return host_path_current_drive() - 'A'; }

int dos_set_drive(int drive) {
  if (drive < 0 || drive >= 26 || !drive_config(static_cast<char>('A' + drive)))
    return DOSERR_INVALID_DRIVE;
  host_path_set_current_drive(static_cast<char>('A' + drive));
  return 0;
}

int dos_get_current_dir(int drive, std::string* dir) {
  char letter = drive_letter(drive);
  if (!letter || !drive_config(letter)) return DOSERR_INVALID_DRIVE;
  std::string d = host_path_current_dir(letter);
  while (!d.empty() && (d[0] == '\\' || d[0] == '/')) d.erase(0, 1);
  if (d.size() > 63) d.resize(63);
  if (dir) *dir = d;
  return 0;
}

uint64_t dos_drive_budget(char drive) {
  int i = drive_index(drive);
  return i >= 0 && g_has_budget[i] ? g_budget[i] : 0;
}

void dos_set_drive_budget(char drive, uint64_t bytes) {
  int i = drive_index(drive);
  if (i < 0) return;
  g_has_budget[i] = true;
  g_budget[i] = bytes;
}

// ---------------------------------------------------------------- memory

int dos_alloc(uint16_t paragraphs, void** block) {
  if (!block) return DOSERR_NO_MEMORY;
  *block = nullptr;
  uint32_t bytes = static_cast<uint32_t>(paragraphs) * 16;
  if (bytes > kConventionalBytes - g_block_bytes) return DOSERR_NO_MEMORY;
  void* p = std::calloc(bytes ? bytes : 16, 1);
  if (!p) return DOSERR_NO_MEMORY;
  g_blocks[p] = bytes;
  g_block_bytes += bytes;
  *block = p;
  return 0;
}

int dos_free(void* block) {
  auto it = g_blocks.find(block);
  if (it == g_blocks.end()) return DOSERR_INVALID_BLOCK;
  g_block_bytes -= it->second;
  std::free(it->first);
  g_blocks.erase(it);
  return 0;
}

// ---------------------------------------------------------------- environment

const char* dos_getenv(const char* name) {
  if (!name) return nullptr;
  std::string key = env_name(name);
  for (const auto& e : g_env)
    if (e.first == key) return e.second.c_str();
  return nullptr;
}

void dos_setenv(const char* name, const char* value) {
  if (!name || !*name || std::strchr(name, '=')) return;
  std::string key = env_name(name);
  for (size_t i = 0; i < g_env.size(); ++i) {
    if (g_env[i].first != key) continue;
    if (!value || !*value)
      g_env.erase(g_env.begin() + static_cast<long>(i));
    else
      g_env[i].second = value;
    rebuild_env_entries();
    return;
  }
  if (value && *value) g_env.emplace_back(key, value);
  rebuild_env_entries();
}

int dos_environment_count() { return static_cast<int>(g_env_entries.size()); }

const char* dos_environment_entry(int index) {
  if (index < 0 || index >= static_cast<int>(g_env_entries.size())) return nullptr;
  return g_env_entries[static_cast<size_t>(index)].c_str();
}

const char* dos_program_path() { return g_program_path.c_str(); }
void dos_set_program_path(const char* path) { g_program_path = path ? path : ""; }

// ---------------------------------------------------------------- time

void dos_time_from_host(int64_t host_time, uint16_t* date, uint16_t* time) {
  time_t t = static_cast<time_t>(host_time);
  struct tm tm;
  uint16_t d, w;
  if (!localtime_r(&t, &tm) || tm.tm_year + 1900 < 1980) {
    d = (0 << 9) | (1 << 5) | 1;
    w = 0;
  } else if (tm.tm_year + 1900 > 2107) {
    d = (127 << 9) | (12 << 5) | 31;
    w = (23 << 11) | (59 << 5) | 29;
  } else {
    d = static_cast<uint16_t>(((tm.tm_year + 1900 - 1980) << 9) | ((tm.tm_mon + 1) << 5) |
                              tm.tm_mday);
    int sec = tm.tm_sec > 59 ? 59 : tm.tm_sec;   // a leap second
    w = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (sec / 2));
  }
  if (date) *date = d;
  if (time) *time = w;
}

int64_t dos_time_to_host(uint16_t date, uint16_t time) {
  struct tm tm = {};
  tm.tm_year = 80 + (date >> 9);
  int month = (date >> 5) & 15, day = date & 31;
  // Month and day 0 (an unset date) would be taken as the month and day
  // before; they count as the first.
  tm.tm_mon = (month < 1 ? 1 : month > 12 ? 12 : month) - 1;
  tm.tm_mday = day < 1 ? 1 : day;
  tm.tm_hour = time >> 11;
  tm.tm_min = (time >> 5) & 63;
  tm.tm_sec = (time & 31) * 2;
  tm.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&tm));
}

void dos_set_output_sink(DosOutputSink sink) { g_sink = sink; }

void dos_files_changed() {
  for (DosHandle& h : g_handles) {
    h.buffer.len = 0;
    h.buffer.end = UINT64_MAX;
  }
}

uint64_t dos_file_activity() { return g_file_activity; }

int dos_host_set_attributes(const std::string& host, uint8_t attr) {
  struct stat st;
  if (lstat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return DOSERR_FILE_NOT_FOUND;
  return write_attr(host, st, attr);
}

void dos_reset_state() {
  for (int h = 0; h < DOS_MAX_HANDLES; ++h) {
    if (g_handles[h].kind == HANDLE_FILE) ::close(g_handles[h].fd);
    g_handles[h] = DosHandle();
    if (h < 5) g_handles[h].kind = HANDLE_DEVICE;
  }
  for (int i = 0; i < 26; ++i) {
    g_has_budget[i] = false;
    g_budget[i] = 0;
  }
  g_env.clear();
  g_env_entries.clear();
  g_program_path.clear();
  g_sink = nullptr;
  for (auto& b : g_blocks) std::free(b.first);
  g_blocks.clear();
  g_block_bytes = 0;
  g_xattr_warned = false;
}

namespace {
// The standard devices are open from the start, before any reset.
struct InitHandles {
  InitHandles() {
    for (int h = 0; h < 5; ++h) g_handles[h].kind = HANDLE_DEVICE;
  }
} g_init_handles;
}  // namespace
