// The restore pass of a format-0 backup set: several files to an LZH archive
// "BU%06ld.LZH" in the root of the backup disks (or in S%03d\ of it, numbered
// by thousands, when the disk says so). The pass walks the archive numbers
// 1 to archive_count; for each it gathers the archive's file records from the
// work list (volume records and split-file records are the format-1 pass's)
// and asks the restore decision about every one; when at least one file
// is to be restored it asks for the archive's disk and has the archiver
// extract the whole archive (or one file at a time when its files lie on
// several drives). The user may skip a disk at its prompt and may stop the
// run between two archives.
#pragma once
#include <cstdint>

// Runs the pass over work_list_path. Ends the program with exit code 14 when
// the work list cannot be opened and with 0 when the user answers N at a disk
// prompt. Returns PASS_DONE (0) or PASS_STOPPED (2) of restore/pass.h.
int16_t restore_format0();

void format0_reset_state();
