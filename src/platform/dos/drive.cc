// The registration of the kinds of drive: each is asked in turn whether it
// serves the drive, the host folder last.
#include "platform/dos/drive.h"

#include "platform/dos/floppy.h"

namespace {

const DriveOps* const kKinds[] = {
    &kDriveZ,       // Z:, the system drive
    &kDriveImage,   // a floppy drive whose slot holds a disk image
    &kDriveArchive, // a floppy drive whose slot holds a disk folder of an archive
    &kDriveHost,    // a fixed drive, or a floppy drive's disk folder
};

}  // namespace

const DriveOps* drive_ops_of(char drive) {
  // The drive check after a prompt: a single-image drive's medium may be new.
  floppy_look_again(drive);
  for (const DriveOps* kind : kKinds)
    if (kind->serves(drive)) return kind;
  return &kDriveHost;
}
