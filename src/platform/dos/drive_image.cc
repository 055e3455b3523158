// The disk image in a floppy slot as a kind of drive (imagedrive.h): the
// disk's own directories and files, read from the image mounted when it
// went into the slot. An image disk is always write-protected: every change
// raises the write-protect critical error, and nothing is free on it.
#include <sys/stat.h>

#include <utility>

#include "platform/dos/drive.h"
#include "platform/dos/floppy.h"
#include "platform/dos/imagedrive.h"

using namespace dossvc;

namespace {

bool serves(char drive) { return imagedrive_mounted(drive); }

int look_up(char drive, const std::vector<std::string>& parts, bool wildcard, bool,
            HostPath* out) {
  return imagedrive_resolve(drive, parts, wildcard, out);
}

int entry(Target* t, bool writing) {
  if (!t->hp.exists || t->hp.is_root) return 0;
  int rc = imagedrive_entry(t->hp, &t->entry, &t->st);
  if (rc == DOSERR_CRC) return data_error(t->hp.drive, writing);
  if (rc) t->hp.exists = false;
  return 0;
}

uint8_t attributes(const Target& t) { return imagedrive_attr(t.entry); }

// The root's time: the image file's.
void status(const Target& t, DosFileStatus* s) { status_from_entry(t, imagedrive_disk_mtime(t.hp.drive), s); }

// A file of an image disk is never written, whatever disk is in the slot now.
int change(char drive) { return check_write_protect(drive, true); }

int open(const Target& t, int access, DosHandle* d) {
  if (access != DOS_OPEN_READ && is_readonly(t.host, t.st)) return DOSERR_ACCESS_DENIED;
  // Opened for writing too, as on a write-protected floppy: the first
  // write raises the critical error.
  ImageFile file;
  int rc = imagedrive_open(t.hp, &file);
  if (rc == DOSERR_CRC) return data_error(t.hp.drive);
  if (rc) return rc;
  clear_handle(*d);
  d->access = access;
  d->drive = t.hp.drive;
  d->dos_path = t.hp.dos_path;
  d->damaged = floppy_damaged_spots(t.hp.dos_path);
  d->size = file.entry.size;
  d->image = std::move(file);
  return 0;
}

// The image's own read step reads the whole range or nothing. A buffer's
// fill (`some`) that fails names no sector: the read's own range is read
// next, and names the one it meets.
int read_at(const DosHandle& d, uint64_t offset, char* out, uint32_t count, bool some,
            uint32_t* got) {
  return imagedrive_read_at(d.image, offset, out, count, got, !some) == IMAGEDRIVE_OK ? 0 : DOSERR_CRC;
}

}  // namespace

const DriveOps kDriveImage = {
    "image disk", false, serves, look_up, entry, attributes, status, change,
    open, read_at, dates_from_entry, nothing_free,
};
