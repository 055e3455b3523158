// The counts of the backup set, taken while its list is loaded, and the
// progress of the restore passes: the counters that the status panel shows
// and the skip of a disk that the user asked for at its prompt.
#pragma once
#include <cstdint>

extern int16_t disk_count;        // highest disk number (column 1) over all lines, at least 1
extern int32_t archive_count;     // highest archive number (column 7) over all lines, at least 0
extern int32_t hash_line_count;   // lines whose column 0 is "#": the files of the set

extern int32_t files_done;      // files handled so far (shown in the status panel)
extern int32_t archives_done;   // archives handled so far

// The skip state of the restore passes: the user answered S at the prompt
// for a disk, and the archives or records of that disk that follow are
// passed over until one of another disk comes. Every pass starts with none.
extern int16_t skip_disk;    // the disk being skipped, 0 for none
extern int16_t skip_files;   // archives or records passed over while it lasts

void counts_reset_state();
