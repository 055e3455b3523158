// A disk folder of an archive in a floppy slot as a kind of drive
// (archivedisk.h): its files and folders, read into memory when it went into
// the slot. Like an image disk it is always write-protected: every change
// raises the write-protect critical error, and nothing is free on it.
#include <sys/stat.h>

#include <cstring>
#include <utility>

#include "platform/dos/archivedisk.h"
#include "platform/dos/drive.h"
#include "platform/dos/floppy.h"

using namespace dossvc;

namespace {

bool serves(char drive) { return archivedisk_mounted(drive); }

int look_up(char drive, const std::vector<std::string>& parts, bool wildcard, bool,
            HostPath* out) {
  return archivedisk_resolve(drive, parts, wildcard, out);
}

int entry(Target* t, bool) {
  if (!t->hp.exists || t->hp.is_root) return 0;
  if (archivedisk_entry(t->hp, &t->entry, &t->st) != DOSERR_NONE) t->hp.exists = false;
  return 0;
}

uint8_t attributes(const Target& t) { return imagedrive_attr(t.entry); }

// The root's time: the archive file's.
void status(const Target& t, DosFileStatus* s) { status_from_entry(t, archivedisk_mtime(t.hp.drive), s); }

int change(char drive) { return check_write_protect(drive, true); }

int open(const Target& t, int access, DosHandle* d) {
  if (access != DOS_OPEN_READ && is_readonly(t.host, t.st)) return DOSERR_ACCESS_DENIED;
  FatEntry e;
  std::shared_ptr<const std::vector<uint8_t>> bytes;
  const int rc = archivedisk_open(t.hp, &e, &bytes);
  if (rc) return rc;
  clear_handle(*d);
  d->access = access;
  d->drive = t.hp.drive;
  d->dos_path = t.hp.dos_path;
  d->damaged = floppy_damaged_spots(t.hp.dos_path);
  d->size = e.size;
  d->image.entry = e;
  d->held = std::move(bytes);
  return 0;
}

int read_at(const DosHandle& d, uint64_t offset, char* out, uint32_t count, bool,
            uint32_t* got) {
  *got = 0;
  const size_t size = d.held ? d.held->size() : 0;
  if (offset >= size) return 0;
  *got = uint32_t(std::min<uint64_t>(count, size - offset));
  std::memcpy(out, d.held->data() + offset, *got);
  return 0;
}

}  // namespace

const DriveOps kDriveArchive = {
    "archive disk folder", false, serves, look_up, entry, attributes, status, change,
    open, read_at, dates_from_entry, nothing_free,
};
