// Z:, the machine's own system drive, as a kind of drive: its files
// (zdrive.h) are read from memory, all in the root, read-only, dated
// 1995-04-01 12:00, and nothing on it ever changes.
#include <algorithm>
#include <cstring>

#include "platform/dos/drive.h"
#include "platform/dos/zdrive.h"
#include "platform/machine/machine.h"

using namespace dossvc;

namespace {

// The date and time words of every file of Z:.
const uint16_t kZDate = (15 << 9) | (4 << 5) | 1;   // 1995-04-01
// The hour starts at bit 11, so noon is 12 << 11 = 0x6000; in the date word above, the 15 counts
// years from 1980.
const uint16_t kZTime = 12 << 11;                    // 12:00:00

bool serves(char drive) {
  const int i = drive_index(drive);
  return i >= 0 && machine.drives[i].kind == DRIVE_SYSTEM;
}

// Only root files; no subdirectory.
int look_up(char, const std::vector<std::string>& parts, bool wildcard, bool, HostPath* out) {
  if (parts.size() > 1) return DOSERR_PATH_NOT_FOUND;
  if (parts.empty()) {
    out->dos_path = "Z:\\";
    out->exists = out->is_dir = out->is_root = true;
    return DOSERR_NONE;
  }
  // A pattern gets its path filled in but no match, so it ends as file not found; a plain name
  // that is missing succeeds with exists false.
  if (wildcard) {
    out->dos_path = "Z:\\" + parts[0];
    return DOSERR_FILE_NOT_FOUND;
  }
  const std::string name = zdrive_name(parts[0]);
  out->exists = !name.empty();
  out->dos_path = "Z:\\" + (out->exists ? name : parts[0]);
  return DOSERR_NONE;
}

int entry(Target*, bool) { return 0; }

uint8_t attributes(const Target&) { return DOSATTR_READONLY; }

void status(const Target& t, DosFileStatus* s) {
  if (t.hp.is_root) return;
  const std::string* data = zdrive_file(t.hp.dos_path.substr(3));
  s->size = data ? static_cast<uint32_t>(data->size()) : 0;
  s->attr = DOSATTR_READONLY;
  status_from_words(s, kZDate, kZTime);
}

// Refused with a plain error code; no critical error is raised from here.
int change(char) { return DOSERR_ACCESS_DENIED; }

int open(const Target& t, int access, DosHandle* d) {
  if (access != DOS_OPEN_READ) return DOSERR_ACCESS_DENIED;
  const std::string* data = zdrive_file(t.hp.dos_path.substr(3));
  if (!data) return DOSERR_FILE_NOT_FOUND;
  clear_handle(*d);
  d->drive = 'Z';
  d->dos_path = t.hp.dos_path;
  // The handle borrows the file's bytes and owns no copy, so the string must stay in place while
  // the handle is in use.
  d->mem = data;
  d->size = data->size();
  return 0;
}

int read_at(const DosHandle& d, uint64_t offset, char* out, uint32_t count, bool,
            uint32_t* got) {
  const uint64_t size = d.mem->size();
  // Past the end the count is 0; testing that first keeps size - offset from wrapping round. With
  // 10 bytes, offset 8 and count 5, it gives 2.
  const uint32_t n = offset >= size ? 0 : static_cast<uint32_t>(std::min<uint64_t>(count, size - offset));
  if (n) std::memcpy(out, d.mem->data() + offset, n);
  *got = n;
  return 0;
}

int dates(const DosHandle&, uint16_t* date, uint16_t* time) {
  *date = kZDate;
  *time = kZTime;
  return 0;
}

int free_space(char, uint64_t* bytes) {
  *bytes = 0;
  return 0;
}

}  // namespace

const DriveOps kDriveZ = {
    "system drive", true, serves, look_up, entry, attributes, status, change,
    open, read_at, dates, free_space,
};
