// What the listing of a floppy folder passed over, and a new medium: a
// single-image drive that looks again at its file or device after a key,
// and the disk the auto changer puts in for a program's open on an empty
// slot (floppy.h).
#include <sys/stat.h>

#include <cctype>
#include <string>

#include "platform/base/names.h"
#include "platform/base/resets.h"
#include "platform/dos/floppy.h"
#include "platform/dos/hostpath.h"
#include "platform/dos/imagedrive.h"
#include "platform/machine/machine.h"

namespace {

bool g_look[26];      // per drive: look again at the next drive check
bool g_emptied[26];   // per drive: the look found no disk and emptied the slot

const DriveConfig* floppy_of(char drive, int* index) {
  const int i = std::toupper(static_cast<unsigned char>(drive)) - 'A';
  if (i < 0 || i >= 26 || machine.drives[i].kind != DRIVE_FLOPPY) return nullptr;
  *index = i;
  return &machine.drives[i];
}

// The index of the disk in the slot, -1 when it is empty.
int slot_of(char drive) {
  const char* name = floppy_inserted(drive);
  if (!name) return -1;
  for (int k = 0; k < floppy_disk_count(drive); k++)
    if (floppy_disk_name(drive, k) == std::string(name)) return k;
  return -1;
}

}  // namespace

int floppy_other_files(char drive) {
  int i;
  const DriveConfig* d = floppy_of(drive, &i);
  return d ? d->other_files : 0;
}

std::string floppy_other_files_text(int count) {
  return count == 1 ? "1 other file is no disk" : std::to_string(count) + " other files are no disks";
}

std::string floppy_missing_folder(char drive) {
  int i;
  const DriveConfig* d = floppy_of(drive, &i);
  return d ? d->missing : std::string();
}

std::string floppy_container_text(const DriveConfig& d, int index, const std::string& description) {
  const size_t k = size_t(index);
  std::string where;
  if (k < d.sources.size() && !d.sources[k].archive.empty())
    where = d.sources[k].archive.substr(d.sources[k].archive.rfind('/') + 1);
  // The container and its size, without the geometry where more follows.
  const std::string size = description.substr(0, description.find(" ("));
  if (k >= d.disk_part.size() || d.disk_part[k] == 0)
    return where.empty() ? description : size + " in " + where;
  // A disk of a file of several: which of them, and the file.
  auto file_of = [&](size_t j) { return d.disks[j].substr(0, d.disks[j].rfind('#')); };
  const std::string file = file_of(k);
  int of = 0;
  for (size_t j = 0; j < d.disks.size() && j < d.disk_part.size(); j++)
    if (d.disk_part[j] > 0 && file_of(j) == file) of++;
  return size + ", disk " + std::to_string(d.disk_part[k]) + " of " + std::to_string(of) + " in " + file;
}

void floppy_key_read() {
  for (int i = 0; i < 26; i++)
    g_look[i] = machine.drives[i].kind == DRIVE_FLOPPY && machine.drives[i].single_image;
}

void floppy_look_again(char drive) {
  int i;
  const DriveConfig* d = floppy_of(drive, &i);
  if (!d || !g_look[i]) return;
  g_look[i] = false;
  struct stat st;
  const bool device = stat(d->floppy.c_str(), &st) == 0 && (S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode));
  int slot = slot_of(drive);
  if (slot < 0) {
    // Only a slot that the look itself emptied is filled again: one that
    // the user emptied stays empty.
    if (!g_emptied[i]) return;
    slot = d->inserted >= 0 ? d->inserted : 0;
  } else if (!device && !imagedrive_changed_since_mount(drive, d->floppy)) {
    return;
  }
  if (floppy_insert_index(drive, slot) == 0) {
    g_emptied[i] = false;
  } else {
    floppy_eject(drive);   // the medium now is no disk: the drive is not ready
    g_emptied[i] = true;
  }
}

int floppy_insert_holding(const char* dos_path) {
  if (!dos_path) return -1;
  const char drive = dos_path[0] && dos_path[1] == ':' ? dos_path[0] : host_path_current_drive();
  int i;
  const DriveConfig* d = floppy_of(drive, &i);
  if (!d || d->changer != CHANGER_AUTO || floppy_inserted(drive)) return -1;
  // The ID file and the list are the changer's own to choose by
  // (floppy_wanted): a disk that is asked for is never put in by a look
  // for them, so that VELKO's own questions stay where they were.
  std::string last = dos_path;
  last = dos_fold_case(last.substr(last.find_last_of("\\/:") + 1));
  if (last == "KMADSKNO.TXT" || last == "KOLMA.LST") return -1;
  for (int k = 0; k < floppy_disk_count(drive); k++) {
    if (floppy_insert_index(drive, k) != 0) continue;
    HostPath hp;
    if (host_path_resolve(dos_path, &hp, false) == 0 && hp.exists && !hp.is_dir) return 0;
  }
  floppy_eject(drive);
  return -1;
}

void floppy_set_reset_state() {
  for (int i = 0; i < 26; i++) g_look[i] = g_emptied[i] = false;
}

RESET_REGISTER(floppy_set_reset_state, RESET_STAGE_MACHINE);
