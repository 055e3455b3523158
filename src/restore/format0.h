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

struct TextStream;

enum { WORK_LINE_SIZE = 256 };   // the work list is read in pieces of at most 255 characters

extern int32_t files_done;      // files handled so far (shown in the status panel)
extern int32_t archives_done;   // archives handled so far

// The skip state of the restore passes: the user answered S at the prompt
// for a disk, and the archives or records of that disk that follow are
// passed over until one of another disk comes. Every pass starts with none.
extern int16_t skip_disk;    // the disk being skipped, 0 for none
extern int16_t skip_files;   // archives or records passed over while it lasts

enum {
  PASS_DONE = 0,      // every archive number was walked
  PASS_STOPPED = 2,   // the user stopped the run (question, stop request, archiver abort)
};

// Runs the pass over work_list_path. Ends the program with exit code 14 when
// the work list cannot be opened and with 0 when the user answers N at a disk
// prompt. Returns PASS_DONE (0) or PASS_STOPPED (2).
int16_t restore_format0();

// What every restore pass shows in the status panel, at the places of the
// layout (DSPMOD 0 standard, else detailed).
void pass_show_totals();          // disk_count, hash_line_count; detailed: archive_count too
void pass_show_files_done();      // files_done
void pass_show_archives_done();   // archives_done (detailed layout only)
void pass_show_disk(int16_t disk);   // the current disk at (18,5) (detailed layout only)
void pass_locate_activity_line();    // the cursor to the activity line's start
void pass_blank_activity_line();     // blanks the activity line

// Reads the next work-list line into line (WORK_LINE_SIZE bytes). A line
// longer than a piece gives its first piece; the rest of it, up to its line
// feed, is read and dropped, so that no tail of a long line is ever taken for
// a record of its own. False at the end of the list.
bool pass_read_line(TextStream* list, char* line);

struct ListFileRecord;

// The decision for one record of the file-by-file passes: a record whose
// path was cut names another file than the one backed up and is left
// without a question; otherwise decide_restore on its target path, and a
// file to restore is shown on the activity line. Returns DECIDE_RESTORE
// (target filled), DECIDE_LEAVE or DECIDE_STOP.
int16_t pass_decide_record(const ListFileRecord& record, char target[64]);

// Results of pass_record_disk.
enum {
  RECORD_DISK_ACCEPTED = 0,   // the record's disk is in the drive (shown in the panel)
  RECORD_DISK_SKIPPED = 1,    // S: the skip of that disk has started
};
// Asks for a record's disk; N at the prompt ends the program (exit code 0).
int pass_record_disk(int16_t disk);

// Results of pass_skip_test.
enum {
  SKIP_NOT = 0,      // no disk is being skipped (any more): handle the archive or record
  SKIP_PASSED = 1,   // it lies on the skipped disk: pass it over, uncounted
};

// The skip test for an archive or record of `disk`: while a disk is being
// skipped, one of the same disk is counted in skip_files and shown with the
// skip message; one of another disk ends the skip and clears the activity
// line. Returns SKIP_NOT or SKIP_PASSED.
int pass_skip_test(int16_t disk);
// S at the prompt for `disk`: the skip starts, with nothing passed over yet.
void pass_start_skip(int16_t disk);

void format0_reset_state();
