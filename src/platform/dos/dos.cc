// The DOS services of the emulated machine over the host's files, over the
// disk image in a floppy slot and over Z:, in one file per concept: the
// handles and their buffering (handles.cc), the attribute codec and the
// attributes of host files (attrs.cc), the path services (paths.cc), the
// drives and their budgets (drives.cc), memory blocks (memblocks.cc), the
// environment (environment.cc) and time (dostime.cc). What differs between
// a host folder, an image disk and Z: is asked of the drive's kind
// (drive.h: one file per kind). This file holds the steps they share and
// the reset of them all.
//
// Every path goes through host_path_resolve (the one containment routine);
// an empty floppy slot and a write-protected disk raise the critical error
// through the program's int 24h handler. DOS rules that the host would not
// enforce (read-only files even for root, directories are not files, Z: is
// read-only, the `free =` budget) are checked here before the host is asked.
#include "platform/dos/dos.h"

#include <cctype>

#include "platform/base/resets.h"
#include "platform/bios/critical.h"
#include "platform/dos/dirindex.h"
#include "platform/dos/floppy.h"
#include "platform/dos/hostpath.h"
#include "platform/dos/process.h"
#include "platform/dos/services.h"
#include "platform/machine/machine.h"

namespace {
uint64_t g_file_activity = 0;     // file services called (path and handle calls)
}  // namespace

namespace dossvc {

void note_file_activity() { g_file_activity++; }

int drive_index(char drive) {
  int i = std::toupper(static_cast<unsigned char>(drive)) - 'A';
  return (i >= 0 && i < 26) ? i : -1;
}

const DriveConfig* drive_config(char drive) {
  int i = drive_index(drive);
  if (i < 0 || machine.drives[i].kind == DRIVE_NONE) return nullptr;
  return &machine.drives[i];
}

char path_drive(const char* path) {
  if (path && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':')
    return static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
  return host_path_current_drive();
}

char drive_letter(int drive) {
  if (drive == 0) return host_path_current_drive();
  if (drive < 1 || drive > 26) return 0;
  return static_cast<char>('A' + drive - 1);
}

int data_error(char drive, bool writing) {
  if (raise_critical_error(drive - 'A', CRIT_DATA_ERROR, writing) == CRIT_RETRY) return kRetry;
  return DOSERR_FAIL_ON_INT24;
}

int check_write_protect(char drive, bool image) {
  if (!image && !floppy_write_protected(drive)) return 0;
  if (raise_critical_error(drive - 'A', CRIT_WRITE_PROTECT, true) == CRIT_RETRY) return kRetry;
  return DOSERR_FAIL_ON_INT24;
}

void end_if_signalled() {
  if (!dos_run_ending()) frontend_check_signal();
}

void begin_operation() {
  critical_begin_operation();
  dirindex_begin_operation();
}

void retry_operation() { dirindex_begin_operation(); }

void end_operation() { dirindex_end_operation(); }

}  // namespace dossvc

uint64_t dos_file_activity() { return g_file_activity; }

void dos_reset_state() {
  dossvc::handles_reset();
  dossvc::drives_reset();
  dossvc::environment_reset();
  dossvc::memblocks_reset();
  dossvc::attrs_reset();
}

RESET_REGISTER(dos_reset_state, RESET_STAGE_MACHINE);
