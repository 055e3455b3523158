// The disk prompt: asks for a backup disk in the drive FDDDRV until the
// right one is there, with RET to go on, C for a DOS shell, S to skip
// (where the kind allows it) and N to stop. The right disk already in the
// drive is taken without a word.
#pragma once
#include <cstdint>

// What is asked for (DiskPromptKind).
enum {
  DISK_FOR_ARCHIVE = 0,   // the disk of an archive: "#n", S skips the disk
  DISK_FOR_LIST = 1,      // the disk that holds the backup list (number 0): no S
  DISK_FOR_VOLUME = 2,    // the disk of a split volume: "#n", S skips the file
};

enum {
  DISK_ACCEPTED = 0,      // the disk is in the drive; backup_format and disk_subdirs are set from it
  DISK_STOP = 2,          // the user chose N (the caller ends the run with exit code 0)
  DISK_SKIP = 3,          // the user chose S
};

// Asks for disk n (archives and volumes count from 1; the list disk is 0)
// with the prompt of the kind. Returns DISK_ACCEPTED, DISK_STOP or DISK_SKIP.
int16_t disk_prompt(int16_t n, int16_t kind);
