// The ID file KMADSKNO.TXT in the root of every backup disk: which disk of
// the set it is, the set's backup format, whether the archives lie in
// per-disk subdirectories, and the major version of KOLMA that wrote it.
// Only its first line is read (at most 79 characters); columns count from
// 0, and a column beyond the end of the line matches nothing:
//   1 onward  the disk number (blanks, optional sign, digits; none give 0)
//   10        '1' format 1, '2' format 2, anything else format 0
//   12        'D': each disk's archives lie in S%03d\ of its root
//   29        '2': written by KOLMA 2.xx; anything else rejects the disk
#pragma once
#include <cstdint>

#include "core/settings.h"

enum { ID_LINE_SIZE = 80 };   // the line buffer: 79 characters and the terminator

extern char id_file_path[PATH_FIELD];   // "E:\kmadskno.txt" on the backup drive FDDDRV

// Builds id_file_path from the backup drive letter FDDDRV.
void build_id_file_path();

enum {
  ID_NUMBER_READ = 0,     // *number is the disk number of the inserted disk
  ID_NUMBER_EMPTY = 1,    // the ID file holds nothing: no number
  ID_NUMBER_NO_FILE = 2,  // no ID file could be opened: no number
};
// The disk number of the disk in the drive, from its ID file; any result
// but ID_NUMBER_READ means there is none.
int read_disk_number(int16_t* number);
// The disk number in an ID line (the characters from column 1), as the
// standard conversion reads it, 16 bits wide.
int16_t id_line_disk_number(const char* line);

enum {
  ID_ACCEPTED = 0,      // KOLMA 2.xx: backup_format and disk_subdirs are set from the line
  ID_REJECTED = 1,      // not KOLMA 2.xx; the version message was shown and answered
  ID_NO_FILE = 2,       // no ID file could be opened (the caller tells the user)
};
// Reads the ID file of the disk in the drive and takes the set's format
// and subdirectory flag from it when it was written by KOLMA 2.xx.
int identify_backup_set();

enum {
  LIST_PRESENT = 0,     // the file can be opened for reading
  LIST_MISSING = 1,     // it cannot
};
// Whether the file (the backup list on the backup drive) is there.
int list_file_present(const char* path);

// Shows a message at (message_column, 20) with "[RET] を押してください" in
// yellow at row 22 and waits for any key; the message area is blank again
// afterwards.
void show_message_and_wait(const char* message);

void idfile_reset_state();
