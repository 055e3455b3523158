// The DOS drives: free space and the `free =` budgets, the removable-medium
// query, the current drive and each drive's current directory.
#include <string>

#include "platform/bios/critical.h"
#include "platform/dos/dos.h"
#include "platform/dos/drive.h"
#include "platform/dos/floppy.h"
#include "platform/dos/hostpath.h"
#include "platform/dos/services.h"
#include "platform/machine/machine.h"

using namespace dossvc;

namespace {

// The flag is kept apart from the amount, so a budget of 0 bytes is a full disk and not the lack
// of a budget.
bool g_has_budget[26];
uint64_t g_budget[26];

}  // namespace

namespace dossvc {

// On false *bytes is left alone, and the caller finds the free space by its own means.
bool budget_held(char drive, uint64_t* bytes) {
  int i = drive_index(drive);
  if (i < 0 || !g_has_budget[i]) return false;
  *bytes = g_budget[i];
  return true;
}

void budget_give(char drive, uint64_t bytes) {
  int i = drive_index(drive);
  if (i >= 0 && g_has_budget[i]) g_budget[i] += bytes;
}

void budget_take(char drive, uint64_t bytes) {
  int i = drive_index(drive);
  // A take larger than the rest stops at zero: 150 from 100 leaves 0, where plain unsigned
  // subtraction would wrap to a huge number.
  if (i >= 0 && g_has_budget[i]) g_budget[i] = bytes > g_budget[i] ? 0 : g_budget[i] - bytes;
}
void drives_reset() {
  for (int i = 0; i < 26; ++i) {
    g_has_budget[i] = false;
    g_budget[i] = 0;
  }
}

}  // namespace dossvc

int dos_free_space(int drive, uint64_t* bytes) {
  char letter = drive_letter(drive);
  const DriveConfig* cfg = letter ? drive_config(letter) : nullptr;
  if (!cfg) return DOSERR_INVALID_DRIVE;
  uint64_t dummy;
  if (!bytes) bytes = &dummy;
  *bytes = 0;
  int i = drive_index(letter);
  critical_begin_operation();
  // A floppy drive's disk must be in the slot; the drive's kind says the rest.
  if (cfg->kind == DRIVE_FLOPPY) {
    // Each retry looks at the slot again, so a disk put in meanwhile ends the loop. Any other
    // answer gives up, with *bytes already 0.
    for (;;) {
      if (floppy_inserted(letter)) break;
      if (raise_critical_error(i, CRIT_NOT_READY, false) != CRIT_RETRY)
        return DOSERR_FAIL_ON_INT24;
    }
  }
  // The kind is looked up only now, after the wait, because the disk that went in decides whether
  // a folder or an image answers.
  return drive_ops_of(letter)->free_space(letter, bytes);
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
  // DOS gives the path a 64-byte buffer: 63 bytes and the closing zero.
  if (d.size() > 63) d.resize(63);
  if (dir) *dir = d;
  return 0;
}

// A result of 0 means either no budget or a spent one; budget_held tells them apart.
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
