#include "media/crit.h"

#include "core/settings.h"
#include "platform/base/memory.h"
#include "platform/base/resets.h"
#include "platform/bios/critical.h"
#include "platform/dos/dos.h"

int16_t crit_error_code = 0;

namespace {

const uint8_t kCritVector = 0x24;
const uint16_t kCritVectorOff = 0x0090;   // 24h * 4 in the interrupt table
const uint16_t kCritVectorSeg = 0x0092;

FarPtr saved_crit_vector;   // the vector in place before install_crit_handler

// The PC-98 extended DOS service int DCh, CL = 12h, AX = 0: a set carry flag
// means the drive must not be used. This machine has no such refusal, so
// the step always succeeds.
int16_t extended_drive_service() { return 0; }

// The free-space probe of a removable drive (1 = A:): -1 when DOS met a
// critical error (no disk, door open, unreadable disk), else 0. Reading the
// free space never writes, so a write-protected disk passes.
int16_t probe_drive(int drive) {
  crit_error_code = 0;
  install_crit_handler();
  uint64_t bytes;
  dos_free_space(drive, &bytes);   // the figures are not used
  restore_crit_handler();
  return crit_error_code != 0 ? DRIVE_NOT_READY : DRIVE_USABLE;
}

}  // namespace

uint8_t crit_handler(uint16_t /*ax*/, uint16_t di) {
  // Only the low byte of DI is the error code; the high byte is whatever DOS
  // left there, and a recorded error must never read as 0.
  crit_error_code = static_cast<int16_t>((di & 0xFF) + 1);
  return CRIT_FAIL;
}

void install_crit_handler() {
  FarPtr ours = dos_handler_address(crit_handler);
  FarPtr current;
  current.off = mem_read16(0, kCritVectorOff);
  current.seg = mem_read16(0, kCritVectorSeg);
  // Installed twice without a restore in between, the first saved vector is
  // kept, so that the restore still leads back to the one before ours.
  if (current.off != ours.off || current.seg != ours.seg) saved_crit_vector = current;
  dos_set_vector(kCritVector, ours);
}

void restore_crit_handler() { dos_set_vector(kCritVector, saved_crit_vector); }

int16_t check_backup_drive() {
  char letter = settings.FDDDRV;
  if (letter < 'A' || letter > 'Z') return DRIVE_NOT_READY;
  int drive = letter - 'A' + 1;
  int16_t policy = settings.BESIFD;

  int fixed = -1;
  int rc = dos_ioctl_removable(drive, &fixed);
  if ((rc == DOSERR_NONE && fixed == 1) || rc == DOSERR_INVALID_FUNCTION)
    return policy >= 1 ? DRIVE_USABLE : DRIVE_FIXED;
  if (rc == DOSERR_NONE && fixed == 0) {
    if (policy == 2) return DRIVE_USABLE;
    if (extended_drive_service() != 0) return DRIVE_EXT_FAILED;
    return probe_drive(drive);
  }
  // An unknown drive, or an answer DOS should not give.
  return policy >= 1 ? DRIVE_USABLE : DRIVE_NOT_READY;
}

void crit_reset_state() {
  crit_error_code = 0;
  saved_crit_vector = FarPtr();
}

RESET_REGISTER(crit_reset_state, RESET_STAGE_PROGRAM);
