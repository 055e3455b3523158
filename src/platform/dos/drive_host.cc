// A host folder as a kind of drive: a fixed drive's folder, or the disk
// folder in a floppy drive's slot. Paths are looked up below the folder by
// the containment routine (host_path_walk), files are host files read and
// written through their descriptors, attributes are the write bits and
// user.DOSATTRIB (attrs.cc), and the free space is the host's, or what is
// left of a `free =` budget.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/resets.h"
#include "platform/dos/drive.h"
#include "platform/dos/floppy.h"
#include "platform/dos/hostpath.h"
#include "platform/machine/machine.h"

using namespace dossvc;

namespace {

bool serves(char drive) {
  const int i = drive_index(drive);
  return i >= 0 && (machine.drives[i].kind == DRIVE_DIR || machine.drives[i].kind == DRIVE_FLOPPY);
}

int look_up(char drive, const std::vector<std::string>& parts, bool wildcard, bool status,
            HostPath* out) {
  return host_path_walk(drive, parts, wildcard, status, out);
}

// The resolver's look at the final component is the status used.
int entry(Target* t, bool) {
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

uint8_t attributes(const Target& t) { return read_attr(t.host, t.st); }

void status(const Target& t, DosFileStatus* s) {
  if (t.hp.is_root) {
    // The root's time: its folder's.
    struct stat st;
    if (stat(t.hp.drive_root.c_str(), &st) == 0 && st.st_mtime >= 0)
      status_from_host_time(s, int64_t(st.st_mtime));
    return;
  }
  s->is_dir = S_ISDIR(t.st.st_mode);
  s->attr = read_attr(t.host, t.st);
  s->size = s->is_dir ? 0
            : t.st.st_size > 0xFFFFFFFFLL ? 0xFFFFFFFFu
                                           : static_cast<uint32_t>(t.st.st_size);
  status_from_host_time(s, int64_t(t.st.st_mtime));
}

int change(char drive) { return check_write_protect(drive); }

int open(const Target& t, int access, DosHandle* d) {
  if (access != DOS_OPEN_READ && is_readonly(t.host, t.st)) return DOSERR_ACCESS_DENIED;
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
  set_file_handle(*d, fd, access, t.hp, st);
  return 0;
}

// A short host read that reaches the size the file had at open is taken as
// its end.
int read_at(const DosHandle& d, uint64_t offset, char* out, uint32_t count, bool some,
            uint32_t* got) {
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

// The date set through the handle, else the host file's time.
int dates(const DosHandle& d, uint16_t* date, uint16_t* time) {
  if (d.ftime_set) {
    *date = d.date;
    *time = d.time;
    return 0;
  }
  struct stat st;
  if (fstat(d.fd, &st) != 0) return DOSERR_ACCESS_DENIED;
  dos_time_from_host(static_cast<int64_t>(st.st_mtime), date, time);
  return 0;
}

// A floppy drive's last answer, kept while its slot's stamp says the disk
// in it stays as it was: the probe of the backup drive before each file
// asks again and again, and a disk folder's answer is not the disk's own
// anyway (the host's free space, which this run's writes elsewhere move).
uint64_t g_floppy_stamp[26] = {};
uint64_t g_floppy_free[26] = {};

int free_space(char drive, uint64_t* bytes) {
  const DriveConfig* cfg = drive_config(drive);
  if (budget_held(drive, bytes)) return 0;
  const int i = drive_index(drive);
  const uint64_t stamp = cfg->kind == DRIVE_FLOPPY ? floppy_slot_stamp(drive) : 0;
  if (stamp != 0 && g_floppy_stamp[i] == stamp) {
    *bytes = g_floppy_free[i];
    return 0;
  }
  const std::string folder = cfg->kind == DRIVE_FLOPPY ? floppy_inserted_dir(drive) : cfg->dir;
  struct statvfs vfs;
  if (statvfs(folder.c_str(), &vfs) != 0) return DOSERR_ACCESS_DENIED;
  *bytes = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  g_floppy_stamp[i] = stamp;
  g_floppy_free[i] = *bytes;
  return 0;
}

void drive_host_reset_state() {
  for (int i = 0; i < 26; i++) g_floppy_stamp[i] = g_floppy_free[i] = 0;
}

}  // namespace

const DriveOps kDriveHost = {
    "host folder", false, serves, look_up, entry, attributes, status, change,
    open, read_at, dates, free_space,
};

RESET_REGISTER(drive_host_reset_state, RESET_STAGE_MACHINE);
