// The restore pass of a format-1 backup set: one LZH archive per file,
// "DATA\BU%06ld.LZH" on the backup disks (in DATA\S%03d\, numbered by
// thousands, when the disk says so); a file too large for one disk lies in
// volumes on several disks and is joined into "velko$$$.LZH" on the
// temporary drive first. The pass reads the work list once, top to bottom,
// and handles one record at a time: the restore decision, the disk (or the
// join), the release of protective attributes of the existing target by
// RSATRB, and one archiver run.
//
// The same pass follows a format-0 pass when OVERFD is 1 (overfd_pass 1):
// it then restores the split files only, the archives having been done.
#pragma once
#include <cstdint>

// Runs the pass over work_list_path; PASS_DONE and PASS_STOPPED of
// restore/pass.h are its results. Ends the program with exit code 14 when the
// work list cannot be opened and with 0 when the user answers N at a disk
// prompt. Returns PASS_DONE (0) at the end of the list, PASS_STOPPED (2)
// when the user stopped the run (question, stop request, archiver abort).
int16_t restore_format1();

