// What the three restore passes share: the reading of the work list, the
// decision about one record and the prompt for its disk, the skip of a disk
// the user passed over, the counting of a handled record in the panel, and
// the release of a protected target's attributes.
#pragma once
#include <cstdint>

struct TextStream;

enum { WORK_LINE_SIZE = 256 };   // the work list is read in pieces of at most 255 characters

// Results of the passes.
enum {
  PASS_DONE = 0,      // the pass ran to its end
  PASS_STOPPED = 2,   // the user stopped the run (question, stop request, archiver abort)
};

// Reads the next work-list line into line (WORK_LINE_SIZE bytes). A line
// longer than a piece gives its first piece; the rest of it, up to its line
// feed, is read and dropped, so that no tail of a long line is ever taken for
// a record of its own. False at the end of the list.
bool pass_read_line(TextStream* list, char* line);

struct ListFileRecord;

// The decision for one record of the file-by-file passes: a record whose
// path was cut names another file than the one backed up and is left
// without a question; otherwise decide_restore on its target path, and a
// file to restore is shown on the activity line. The report's entry (-1
// none) is told the outcome. Returns DECIDE_RESTORE (target filled),
// DECIDE_LEAVE or DECIDE_STOP.
int16_t pass_decide_record(int entry, const ListFileRecord& record, char target[64]);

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

// A file or split-file record of the file-by-file passes handled or left:
// files_done and archives_done (in these passes every file is its own
// archive) counted and shown.
void pass_count_record();

// Results of release_target_attributes.
enum {
  RELEASE_GO_ON = 0,   // the target is unprotected, absent, or was made a plain file
  RELEASE_LEAVE = 1,   // the user declined: the file is not to be extracted
};

// The one release of a protected target, before a file is restored over it
// (formats 1 and 2). With RSATRB 0, and in a check, nothing is looked at. Otherwise a target
// with read-only, hidden or system set is made a plain file (attributes 0),
// with RSATRB 1 only after a yes to ask_release_attributes. A target that is absent, whose
// attributes cannot be read, or that is a directory, is left alone.
// Returns RELEASE_GO_ON or RELEASE_LEAVE.
int16_t release_target_attributes(const char* target);
