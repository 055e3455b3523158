// The DOS file handles: the table, opening and creating files, the read
// buffer of each handle, reads, writes, seeks, dates and closing; the
// standard devices and where their output goes.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <functional>
#include <iterator>
#include <utility>

#include "platform/bios/critical.h"
#include "platform/dos/copies.h"
#include "platform/dos/dirindex.h"
#include "platform/dos/dos.h"
#include "platform/dos/drive.h"
#include "platform/dos/floppy.h"
#include "platform/dos/hostpath.h"
#include "platform/dos/services.h"

using namespace dossvc;

namespace {

DosHandle g_handles[DOS_MAX_HANDLES];
DosOutputSink g_sink = nullptr;
// Per drive: the host would not make or name a file with no name there (a
// file system without unnamed files, no /proc): such drives are not asked
// again.
bool g_unnamed_refused[26];
// The identity given to files with no name: device 0, which no host file
// has, and inodes counted down from the top.
ino_t g_unnamed_ino = ~ino_t(0);

}  // namespace

namespace dossvc {

void clear_handle(DosHandle& d) {
  ReadBuffer keep = std::move(d.buffer);
  d = DosHandle();
  d.buffer = std::move(keep);
  d.buffer.len = 0;
  d.buffer.end = UINT64_MAX;
}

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

}  // namespace dossvc

namespace {

int alloc_handle() {
  for (int h = 5; h < DOS_MAX_HANDLES; ++h)
    if (g_handles[h].kind == HANDLE_FREE) return h;
  return -1;
}

DosHandle* handle_of(int handle) {
  note_file_activity();
  if (handle < 0 || handle >= DOS_MAX_HANDLES || g_handles[handle].kind == HANDLE_FREE)
    return nullptr;
  return &g_handles[handle];
}

// The handles of the same file as `d` now know it to be `size` bytes long.
void note_size(const DosHandle& d, uint64_t size) {
  for (DosHandle& h : g_handles)
    if (h.kind == HANDLE_FILE && h.fd >= 0 && h.dev == d.dev && h.ino == d.ino) h.size = size;
}

// The bytes of the handle's file change: no handle on it keeps them buffered.
void drop_buffers(const DosHandle& changed) {
  for (DosHandle& h : g_handles)
    if (h.kind == HANDLE_FILE && h.fd >= 0 && h.dev == changed.dev && h.ino == changed.ino) {
      h.buffer.len = 0;
      h.buffer.end = UINT64_MAX;
    }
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

int open_file(const char* path, int mode, int* handle) {
  if (!handle) return DOSERR_INVALID_FUNCTION;
  int access = mode & 7;
  if (access > DOS_OPEN_READWRITE) return DOSERR_INVALID_ACCESS;
  // A program's open on an auto-changer drive whose slot is empty: the
  // changer puts in the first disk that holds the file, as the user would
  // have started with the right disk in the drive.
  floppy_insert_holding(path);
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
  rc = t.ops->open(t, access, &d);
  if (rc) return rc;
  d.kind = HANDLE_FILE;
  d.on = t.ops;
  *handle = h;
  return 0;
}

int create_file(const char* path, uint8_t attr, bool must_be_new, int* handle,
                const std::function<void(const HostPath&)>* announce = nullptr) {
  if (!handle) return DOSERR_INVALID_FUNCTION;
  if (attr & (DOSATTR_VOLUME | DOSATTR_DIRECTORY)) return DOSERR_ACCESS_DENIED;
  Target t;
  int rc = resolve_target(path, true, &t);
  if (rc) return rc;
  if (t.ops->read_only) return DOSERR_ACCESS_DENIED;
  if (t.hp.exists && must_be_new) return DOSERR_FILE_EXISTS;
  if (t.hp.is_root || t.hp.is_dir) return DOSERR_ACCESS_DENIED;
  if (t.hp.exists && (!S_ISREG(t.st.st_mode) || is_readonly(t.host, t.st)))
    return DOSERR_ACCESS_DENIED;
  rc = t.ops->change(t.hp.drive);
  if (rc) return rc;
  int h = alloc_handle();
  if (h < 0) return DOSERR_TOO_MANY_FILES;
  if (announce) (*announce)(t.hp);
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
  // The status and, for the journal of temporary files, the birth time of
  // the file made, in one call. A file just made has its three times equal
  // to its birth, which stands in for them: asking for its change time
  // would oblige the kernel to give its first write a fine-grained time of
  // its own, a journal transaction for every file written.
  struct statx sx;
  const unsigned kNoTimes = STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_UID | STATX_GID | STATX_INO |
                            STATX_SIZE | STATX_BLOCKS | STATX_BTIME;
  const bool fresh = !t.hp.exists;
  if (statx(fd, "", AT_EMPTY_PATH, fresh ? kNoTimes : STATX_BASIC_STATS | STATX_BTIME, &sx) != 0 ||
      (fresh && !(sx.stx_mask & STATX_BTIME) &&
       statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)) {
    ::close(fd);
    return DOSERR_ACCESS_DENIED;
  }
  if (fresh && !(sx.stx_mask & STATX_MTIME)) sx.stx_mtime = sx.stx_ctime = sx.stx_atime = sx.stx_btime;
  struct stat st = {};
  st.st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  st.st_ino = sx.stx_ino;
  st.st_mode = sx.stx_mode;
  st.st_nlink = sx.stx_nlink;
  st.st_uid = sx.stx_uid;
  st.st_gid = sx.stx_gid;
  st.st_size = static_cast<off_t>(sx.stx_size);
  st.st_mtim.tv_sec = sx.stx_mtime.tv_sec;
  st.st_mtim.tv_nsec = sx.stx_mtime.tv_nsec;
  st.st_ctim.tv_sec = sx.stx_ctime.tv_sec;
  st.st_ctim.tv_nsec = sx.stx_ctime.tv_nsec;
  st.st_atim.tv_sec = sx.stx_atime.tv_sec;
  st.st_atim.tv_nsec = sx.stx_atime.tv_nsec;
  if (attr != 0 || t.hp.exists) {
    rc = write_attr(t.host, st, attr);
    if (rc) {
      ::close(fd);
      return rc;
    }
  }
  DosHandle& d = g_handles[h];
  set_file_handle(d, fd, DOS_OPEN_READWRITE, t.hp, st);
  d.on = t.ops;
  d.made = true;
  d.has_birth = (sx.stx_mask & STATX_BTIME) != 0;
  d.birth_sec = sx.stx_btime.tv_sec;
  d.birth_nsec = sx.stx_btime.tv_nsec;
  drop_buffers(d);   // truncated
  *handle = h;
  return 0;
}

// True when a spare copy of the floppy disk in the slot read the range.
bool read_from_spare(const DosHandle& d, uint64_t offset, void* out, uint32_t count, uint32_t* done) {
  return floppy_spare_read_first(d.dos_path, offset, out, count, done) == SPARE_READ_OK;
}

bool holds_damaged_spot(const DosHandle& d, uint64_t offset, uint32_t count) {
  for (uint64_t spot : d.damaged)
    if (spot >= offset && spot - offset < count) return true;
  return false;
}

int read_file(DosHandle& d, void* buf, uint32_t count, uint32_t* done) {
  if (d.access == DOS_OPEN_WRITE) return DOSERR_ACCESS_DENIED;
  if (count == 0) return 0;
  // A range this disk cannot read is read from a spare copy of it.
  if (holds_damaged_spot(d, d.pos, count)) {
    if (read_from_spare(d, d.pos, buf, count, done)) {
      d.pos += *done;
      return 0;
    }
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
      if (d.on->read_at(d, at, b.bytes.get(), kReadBuffer, true, &n) == 0) {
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
      int rc = d.on->read_at(d, at, out + got, want, false, &n);
      if (rc == DOSERR_CRC && read_from_spare(d, at, out + got, want, &n)) rc = 0;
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
  int rc = d.on->change(d.drive);
  if (rc) return rc;
  drop_buffers(d);
  d.written = true;
  uint64_t budget = 0;
  const bool budgeted = budget_held(d.drive, &budget);
  // The size matters only for a budget and for a count of 0.
  uint64_t size = 0;
  const uint64_t at = d.pos;
  if (budgeted || count == 0) {
    struct stat st;
    if (fstat(d.fd, &st) != 0) return DOSERR_ACCESS_DENIED;
    size = static_cast<uint64_t>(st.st_size);
  }
  uint64_t limit = budgeted ? size + budget : UINT64_MAX;   // largest size allowed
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
}  // namespace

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

namespace {

int create_unnamed(const char* path, int* handle) {
  if (!handle) return DOSERR_INVALID_FUNCTION;
  Target t;
  int rc = resolve_target(path, true, &t);
  if (rc) return rc;
  if (t.ops->read_only) return DOSERR_ACCESS_DENIED;
  if (t.hp.exists) return DOSERR_FILE_EXISTS;
  if (t.hp.is_root) return DOSERR_ACCESS_DENIED;
  const int drive = drive_index(t.hp.drive);
  const size_t slash = t.hp.host_path.rfind('/');
  if (drive < 0 || g_unnamed_refused[drive] || slash == std::string::npos || slash == 0)
    return DOSERR_INVALID_FUNCTION;
  rc = t.ops->change(t.hp.drive);
  if (rc) return rc;
  const int h = alloc_handle();
  if (h < 0) return DOSERR_TOO_MANY_FILES;
  const std::string folder = t.hp.host_path.substr(0, slash);
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return DOSERR_PATH_NOT_FOUND;
    // A kernel or file system without unnamed files says so by one of
    // these; a full disk or a denied folder is no reason not to ask again.
    if (errno == EOPNOTSUPP || errno == EINVAL || errno == EISDIR) g_unnamed_refused[drive] = true;
    return DOSERR_INVALID_FUNCTION;
  }
  DosHandle& d = g_handles[h];
  clear_handle(d);
  d.kind = HANDLE_FILE;
  d.on = t.ops;
  d.fd = fd;
  d.access = DOS_OPEN_READWRITE;
  d.drive = t.hp.drive;
  d.dos_path = t.hp.dos_path;
  d.ino = g_unnamed_ino--;
  d.unnamed = true;
  *handle = h;
  return 0;
}

int link_unnamed(int handle, const char* path) {
  if (handle < 0 || handle >= DOS_MAX_HANDLES || g_handles[handle].kind != HANDLE_FILE ||
      !g_handles[handle].unnamed)
    return DOSERR_INVALID_HANDLE;
  Target t;
  int rc = resolve_target(path, true, &t);
  if (rc) return rc;
  DosHandle& d = g_handles[handle];
  if (t.hp.drive != d.drive) return DOSERR_NOT_SAME_DEVICE;
  if (t.ops->read_only || t.hp.is_root) return DOSERR_ACCESS_DENIED;
  if (t.hp.exists) return DOSERR_FILE_EXISTS;
  rc = t.ops->change(t.hp.drive);
  if (rc) return rc;
  // The descriptor's own entry in /proc names the file: linked from there,
  // the file gets its name without the right to link by descriptor alone.
  char from[32] = "/proc/self/fd/";
  const size_t prefix = std::strlen(from);
  *std::to_chars(from + prefix, from + sizeof from - 1, d.fd).ptr = 0;
  if (linkat(AT_FDCWD, from, AT_FDCWD, t.hp.host_path.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    if (errno == EEXIST) return DOSERR_FILE_EXISTS;
    // No /proc to name it through, or a host that will not link it: the
    // drive's files are made with names from now on. A full disk is no
    // reason for that.
    const int drive = drive_index(d.drive);
    if (drive >= 0 && errno != ENOSPC && errno != EDQUOT && errno != EIO) g_unnamed_refused[drive] = true;
    return DOSERR_INVALID_FUNCTION;
  }
  d.unnamed = false;
  d.dos_path = t.hp.dos_path;
  dirindex_path_added(t.hp.host_path, false);
  return 0;
}

}  // namespace

int dos_create_unnamed(const char* path, int* handle) {
  return with_retry([&] { return create_unnamed(path, handle); });
}

int dos_link_unnamed(int handle, const char* path) {
  return with_retry([&] { return link_unnamed(handle, path); });
}

int dossvc::create_new_announced(const char* path, int* handle,
                                 const std::function<void(const HostPath&)>& announce) {
  return with_retry([&] { return create_file(path, 0, true, handle, &announce); });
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
    default:
      end_if_signalled();
      return with_retry([&] { return read_file(*d, buf, count, done); });
  }
}

int dos_read_at_quietly(int handle, uint64_t offset, void* buf, uint32_t count, uint32_t* got) {
  uint32_t dummy;
  if (!got) got = &dummy;
  *got = 0;
  DosHandle* d = handle_of(handle);
  if (!d || d->kind != HANDLE_FILE) return DOSERR_INVALID_HANDLE;
  if (d->access == DOS_OPEN_WRITE) return DOSERR_ACCESS_DENIED;
  if (count > 0 && !buf) return DOSERR_INVALID_FUNCTION;
  if (count == 0) return 0;
  if (holds_damaged_spot(*d, offset, count)) return DOSERR_CRC;
  return d->on->read_at(*d, offset, static_cast<char*>(buf), count, false, got);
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
  struct stat st;
  if (origin == DOS_SEEK_CUR) base = static_cast<int64_t>(d->pos);
  // A host file's end is where it is now (another handle may have moved
  // it); a file that is never written keeps the size it had at open.
  if (origin == DOS_SEEK_END && d->fd < 0) base = static_cast<int64_t>(d->size);
  else if (origin == DOS_SEEK_END) base = fstat(d->fd, &st) == 0 ? st.st_size : -1;
  if (base < 0) return DOSERR_ACCESS_DENIED;
  int64_t target = base + off;
  if (target < 0) return DOSERR_SEEK;
  if (target > 0xFFFFFFFFLL) return DOSERR_SEEK;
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
  // Only a host file is ever written.
  if (d->fd < 0 || d->access == DOS_OPEN_READ || floppy_write_protected(d->drive)) return 0;
  if (budget_held(d->drive, bytes)) return 0;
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
  if (d->fd >= 0) {
    // Writes after the date was set changed the host mtime; DOS keeps the date.
    if (d->ftime_set && d->written) rc = apply_ftime(*d);
    if (::close(d->fd) != 0 && errno != EINTR && rc == 0) rc = DOSERR_ACCESS_DENIED;
    // A file that never got its name is gone with its handle, and so is the
    // room it took.
    if (d->unnamed) budget_give(d->drive, d->size);
  }
  clear_handle(*d);
  return rc;
}

int dos_handle_birth(int handle, DosFileBirth* out) {
  if (handle < 0 || handle >= DOS_MAX_HANDLES || g_handles[handle].kind != HANDLE_FILE ||
      !g_handles[handle].made)
    return DOSERR_INVALID_HANDLE;
  const DosHandle& d = g_handles[handle];
  out->dev = d.dev;
  out->ino = d.ino;
  out->has_birth = d.has_birth;
  out->sec = d.birth_sec;
  out->nsec = d.birth_nsec;
  return 0;
}

int dos_get_ftime(int handle, uint16_t* date, uint16_t* time) {
  DosHandle* d = handle_of(handle);
  if (!d) return DOSERR_INVALID_HANDLE;
  uint16_t dd = 0, tt = 0;
  if (d->kind == HANDLE_DEVICE) {
    dos_time_from_host(static_cast<int64_t>(::time(nullptr)), &dd, &tt);
  } else {
    int rc = d->on->dates(*d, &dd, &tt);
    if (rc) return rc;
  }
  if (date) *date = dd;
  if (time) *time = tt;
  return 0;
}

int dos_set_ftime(int handle, uint16_t date, uint16_t time) {
  DosHandle* d = handle_of(handle);
  if (!d) return DOSERR_INVALID_HANDLE;
  if (d->kind == HANDLE_DEVICE) return 0;
  if (d->on->read_only) return DOSERR_ACCESS_DENIED;
  return with_retry([&] {
    int rc = d->on->change(d->drive);
    if (rc) return rc;
    d->date = date;
    d->time = time;
    d->ftime_set = true;
    d->written = false;
    return apply_ftime(*d);
  });
}

int dos_set_handle_attr(int handle, uint8_t attr) {
  DosHandle* d = handle_of(handle);
  if (!d) return DOSERR_INVALID_HANDLE;
  if (d->kind != HANDLE_FILE || d->fd < 0) return DOSERR_INVALID_FUNCTION;
  if (d->on->read_only || (attr & ~(DOSATTR_KEPT & ~DOSATTR_READONLY))) return DOSERR_ACCESS_DENIED;
  return with_retry([&] {
    const int rc = d->on->change(d->drive);
    return rc ? rc : write_attr_fd(d->fd, attr);
  });
}

void dos_set_output_sink(DosOutputSink sink) { g_sink = sink; }

void dos_files_changed() {
  for (DosHandle& h : g_handles) {
    h.buffer.len = 0;
    h.buffer.end = UINT64_MAX;
  }
}

namespace dossvc {

void handles_reset() {
  for (int h = 0; h < DOS_MAX_HANDLES; ++h) {
    if (g_handles[h].fd >= 0) ::close(g_handles[h].fd);
    g_handles[h] = DosHandle();
    if (h < 5) g_handles[h].kind = HANDLE_DEVICE;
  }
  g_sink = nullptr;
  std::fill(std::begin(g_unnamed_refused), std::end(g_unnamed_refused), false);
  g_unnamed_ino = ~ino_t(0);
}

}  // namespace dossvc

namespace {
// The standard devices are open from the start, before any reset.
struct InitHandles {
  InitHandles() {
    for (int h = 0; h < 5; ++h) g_handles[h].kind = HANDLE_DEVICE;
  }
} g_init_handles;
}  // namespace
