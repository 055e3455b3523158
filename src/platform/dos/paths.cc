// The DOS path services: resolving a path for a service (the critical error
// of an empty slot), deleting, renaming, directories, the current directory,
// attributes and a path's file status.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "platform/bios/critical.h"
#include "platform/dos/dirindex.h"
#include "platform/dos/dos.h"
#include "platform/dos/drive.h"
#include "platform/dos/hostpath.h"
#include "platform/dos/services.h"
#include "platform/dos/unfinished.h"
#include "platform/machine/machine.h"

using namespace dossvc;

namespace dossvc {

// Both steps can fail, and t->ops is set after the first has succeeded, so a caller must return on
// a nonzero code before it touches t->ops or the entry's fields.
int resolve_target(const char* path, bool writing, Target* t, bool status) {
  int rc = dos_resolve(path, writing, &t->hp, status);
  if (rc) return rc;
  t->ops = drive_ops_of(t->hp.drive);
  return t->ops->entry(t, writing);
}

}  // namespace dossvc

namespace {

// The order of the checks decides the error: on a read-only drive a missing file gives access
// denied, not file not found, because the drive is looked at first. A directory is refused here
// and has to go through rmdir_once.
int delete_once(const char* path) {
  Target t;
  int rc = resolve_target(path, true, &t);
  if (rc) return rc;
  if (t.ops->read_only) return DOSERR_ACCESS_DENIED;
  if (t.hp.is_root) return DOSERR_ACCESS_DENIED;
  if (!t.hp.exists) return DOSERR_FILE_NOT_FOUND;
  if (t.hp.is_dir) return DOSERR_ACCESS_DENIED;
  if (is_readonly(t.host, t.st)) return DOSERR_ACCESS_DENIED;
  // Asked after the checks and right before the host call, so a refused delete does not get this
  // far, and an error here leaves the file in place.
  rc = t.ops->change(t.hp.drive);
  if (rc) return rc;
  // The name itself goes (a link inside the drive is removed, not its target).
  if (unlink(t.hp.host_path.c_str()) != 0)
    return errno == ENOENT ? DOSERR_FILE_NOT_FOUND : DOSERR_ACCESS_DENIED;
  // The list goes by name. An entry left behind would make the end of the run remove a later file
  // that happens to have the same name.
  unfinished_forget(t.hp.host_path.c_str());
  dirindex_path_removed(t.hp.host_path, false);
  // The status dates from before the unlink: a link count of 1 means that this was the last name
  // and the bytes are free. With 2, the data lives on under the other name and nothing is given
  // back.
  if (S_ISREG(t.st.st_mode) && t.st.st_nlink <= 1)
    budget_give(t.hp.drive, static_cast<uint64_t>(t.st.st_size));
  return 0;
}

// Serves dos_rename and dos_replace; the replace flag matters just when the target exists.
int rename_once(const char* from, const char* to, bool replace) {
  if (!from || !to) return DOSERR_PATH_NOT_FOUND;
  // Compared before either path is resolved, so a rename across drives fails without a critical
  // error for an empty slot.
  if (path_drive(from) != path_drive(to)) return DOSERR_NOT_SAME_DEVICE;
  Target a, b;
  int rc = resolve_target(from, true, &a, false);
  if (rc) return rc;
  rc = resolve_target(to, true, &b);
  if (rc) return rc;
  if (a.hp.drive != b.hp.drive) return DOSERR_NOT_SAME_DEVICE;
  if (a.ops->read_only) return DOSERR_ACCESS_DENIED;
  if (a.hp.is_root || b.hp.is_root) return DOSERR_ACCESS_DENIED;
  if (!a.hp.exists) return DOSERR_FILE_NOT_FOUND;
  if (b.hp.exists) {
    if (!replace) return DOSERR_ACCESS_DENIED;
    // Replacing a file with itself succeeds untouched. Going on would give its size back to the
    // budget although the file is still there.
    if (a.hp.host_path == b.hp.host_path) return 0;
    if (b.hp.is_dir || a.hp.is_dir || is_readonly(b.host, b.st)) return DOSERR_ACCESS_DENIED;
  }
  rc = a.ops->change(a.hp.drive);
  if (rc) return rc;
  int r;
  if (b.hp.exists) {
    r = ::rename(a.hp.host_path.c_str(), b.hp.host_path.c_str());
  } else {
    // Never replaces a file that appeared meanwhile.
    r = renameat2(AT_FDCWD, a.hp.host_path.c_str(), AT_FDCWD, b.hp.host_path.c_str(),
                  RENAME_NOREPLACE);
    // EINVAL can mean that the file system lacks the no-replace flag. The name is then looked up
    // with lstat, which also sees a dangling link, and a plain rename follows if it is free.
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
  // A temporary file moved to its final name is finished; from here on the end of the run must
  // leave it alone.
  unfinished_forget(a.hp.host_path.c_str());
  dirindex_path_renamed(a.hp.host_path, b.hp.host_path, a.hp.is_dir);
  // b.st was read before the rename, so it describes the overwritten file: replacing a 5000-byte
  // file that has one link gives back 5000 bytes. The moved file stays on the same drive, so its
  // own size needs no change.
  if (b.hp.exists && S_ISREG(b.st.st_mode) && b.st.st_nlink <= 1)
    budget_give(b.hp.drive, static_cast<uint64_t>(b.st.st_size));
  return 0;
}

int mkdir_once(const char* path) {
  Target t;
  int rc = resolve_target(path, true, &t, false);
  if (rc) return rc;
  if (t.ops->read_only || t.hp.is_root || t.hp.exists) return DOSERR_ACCESS_DENIED;
  rc = t.ops->change(t.hp.drive);
  if (rc) return rc;
  // The mode is narrowed by the process's umask. A missing parent, or a parent that is a file, is
  // a path error; other failures are access denied.
  if (::mkdir(t.hp.host_path.c_str(), 0777) != 0)
    return errno == ENOENT || errno == ENOTDIR ? DOSERR_PATH_NOT_FOUND : DOSERR_ACCESS_DENIED;
  dirindex_path_added(t.hp.host_path, true);
  return 0;
}

int rmdir_once(const char* path) {
  Target t;
  int rc = resolve_target(path, true, &t);
  if (rc) return rc;
  if (t.ops->read_only) return DOSERR_ACCESS_DENIED;
  if (t.hp.is_root) return DOSERR_CURRENT_DIR;
  if (!t.hp.exists || !t.hp.is_dir) return DOSERR_PATH_NOT_FOUND;
  const std::string& cur = host_path_current_dir(t.hp.drive);
  // The current directory is kept without its drive: for "C:\WORK" the text from index 2, "\WORK",
  // is compared. The size test keeps compare from throwing on a shorter path. A parent of the
  // current directory does not match, but the host's rmdir refuses it as not empty.
  if (t.hp.dos_path.size() >= 2 && t.hp.dos_path.compare(2, std::string::npos, cur) == 0)
    return DOSERR_CURRENT_DIR;
  if (is_readonly(t.host, t.st)) return DOSERR_ACCESS_DENIED;
  rc = t.ops->change(t.hp.drive);
  if (rc) return rc;
  if (::rmdir(t.host.c_str()) != 0) return DOSERR_ACCESS_DENIED;
  dirindex_path_removed(t.host, true);
  return 0;
}

int set_attr_once(const char* path, uint8_t attr) {
  Target t;
  int rc = resolve_target(path, true, &t);
  if (rc) return rc;
  if (t.hp.is_root) return DOSERR_ACCESS_DENIED;
  if (!t.hp.exists) return DOSERR_FILE_NOT_FOUND;
  if (t.ops->read_only) return DOSERR_ACCESS_DENIED;
  if (attr & DOSATTR_VOLUME) return DOSERR_ACCESS_DENIED;
  // The directory bit may be repeated for a directory but cannot turn a file into one.
  if ((attr & DOSATTR_DIRECTORY) && !t.hp.is_dir) return DOSERR_ACCESS_DENIED;
  rc = t.ops->change(t.hp.drive);
  if (rc) return rc;
  return write_attr(t.host, t.st, attr);
}

}  // namespace

// ---------------------------------------------------------------- paths

int dos_resolve(const char* path, bool writing, HostPath* out, bool status) {
  note_file_activity();
  if (!path) return DOSERR_PATH_NOT_FOUND;
  // Goes round again as long as a drive that is not ready or has a data error is answered with
  // Retry. Other results, success included, go straight to the caller.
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

// ---------------------------------------------------------------- paths

int dos_delete(const char* path) {
  // Resolving is part of the callable, so a repeated attempt starts with a fresh Target and not
  // with what an earlier one found.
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

// Has its own retry loop, since it resolves through host_path_resolve_dir and not through
// dos_resolve.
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
  // Stored without the drive letter, "C:\WORK" as "\WORK" and the root as "\", the form that
  // rmdir_once compares with.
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
      // The cast keeps the lambda's deduced return type int, the same as in its other returns.
      return static_cast<int>(DOSERR_FILE_NOT_FOUND);
    } else {
      a = t.ops->attributes(t);
    }
    // Written on success alone; after an error the caller's value is unchanged.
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
      // 1980-01-01 is the earliest date DOS can express; it stands unless the drive's status call
      // puts another in.
      s.year = 1980;
      s.month = s.day = 1;
      t.ops->status(t, &s);   // the root's time
    } else if (!t.hp.exists) {
      return static_cast<int>(DOSERR_FILE_NOT_FOUND);
    } else {
      t.ops->status(t, &s);
    }
    if (status) *status = s;
    return 0;
  });
}
