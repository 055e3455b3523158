// Loading of the backup list: KOLMA.LST on the list disk is copied line for
// line into the work list on the temporary drive, which is all that the
// restore passes read, while three counts of the set are taken.
#pragma once
#include <cstdint>

enum { LIST_PIECE_SIZE = 128 };   // the list is read in pieces of at most 127 characters

enum {
  LIST_NOT_OPENED = 0,   // the list file cannot be opened: no notice, no work file
  LIST_COPIED = 1,       // the list was copied to work_list_path
};
// Copies "@:\KOLMA.LST" (@ = FDDDRV) to work_list_path, with the notice on
// the activity line while it runs. A line longer than a piece is copied
// whole and each of its pieces is counted as if it were a line. Ends the
// program with exit code 13 when the work file cannot be created and 16 when
// a write to it fails (a full temporary drive).
// Returns LIST_COPIED (1) or LIST_NOT_OPENED (0).
int16_t load_backup_list();
