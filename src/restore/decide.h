// The per-file restore decision: where a listed file goes, and whether it is
// restored there, from the /F specifications and the update list, the
// timestamps of the file already at the target, OVERWR, and with ASKRES 1
// the user's answer.
//
// Dates are compared as (years since 1900 * 100 + month) * 100 + day, so
// 1996-03-15 is 960315 and 2005-04-01 is 1050401; a listed YYMMDD date with
// YY below 80 lies in 2000-2079 and is brought to that form by adding
// 1000000. Times are HHMMSS numbers, exact to the second.
#pragma once
#include <cstdint>

#include "core/settings.h"

// The archiver switch that turns off its own timestamp check: "" or "c".
// Every decision sets it; the archiver command line of an archive is built
// after the last decision that applies to it.
extern char timestamp_option[2];

// Results of restore_target_path.
enum {
  TARGET_BUILT = 0,   // the target path is in the buffer
  TARGET_NONE = 1,    // the file has no place to go: the buffer holds "" (see below)
};

// The place a listed file is restored to, by restore_mode:
//   0 (and any value but 1 and 2)  the listed path itself
//   1  the listed path on the drive of restore_target (its first byte)
//   2  restore_target (a directory ending in "\") followed by the file's
//      name, the part after the path's last "\" (or "/" or ":")
// TARGET_NONE, with "" in target, when the result would not fit in 63 bytes,
// when mode 1 has no drive, or when in mode 2 the name is empty, "." or ".."
// (it would name the directory itself or its parent, not a file in it).
int16_t restore_target_path(const char* listed_path, char target[PATH_FIELD]);

// Results of decide_restore and confirm_restore.
enum {
  DECIDE_RESTORE = 0,   // restore the file (confirm_restore: yes)
  DECIDE_LEAVE = 1,     // leave it (confirm_restore: no)
  DECIDE_STOP = 2,      // stop the run (ESC at the question)
};

// Why the last decision left its file (set by every decide_restore that
// returns DECIDE_LEAVE; 0 after any other result).
enum {
  LEAVE_NO_TARGET = 1,      // the target path cannot be formed (too long, no name)
  LEAVE_NOT_SELECTED = 2,   // not matched by the /F specifications
  LEAVE_NOT_NEWER = 3,      // OVERWR 0: the existing file is as new or newer
  LEAVE_SAME_TIME = 4,      // OVERWR 1: the existing file has the same date and time
  LEAVE_TIME_UNKNOWN = 5,   // the existing file's time has no calendar form
  LEAVE_ANSWERED_NO = 6,    // the user answered no to the question
};
extern int16_t decide_reason;

// The decision for one listed file, in this order:
//   1. timestamp_option = ""; an empty target (TARGET_NONE) is left
//   2. not selected by the /F specifications: leave (no question)
//   3. OVERWR 2: timestamp_option = "c", restore
//   4. in the update list: restore without comparing timestamps
//   5. no file at the target: restore; its time unreadable: leave
//   6. OVERWR 0: restore only when the listed date and time are later;
//      other values: leave when both are equal, else timestamp_option = "c"
//      and restore, whichever is newer
// and a restore is asked about first when ASKRES is 1 (confirm_restore).
// listed_date and listed_time are the record's YYMMDD and HHMMSS fields,
// listed_path its path (cut at the line end), target restore_target_path's.
// Returns DECIDE_RESTORE, DECIDE_LEAVE or DECIDE_STOP.
int16_t decide_restore(const char* target, int32_t listed_date, int32_t listed_time,
                       const char* listed_path);

// Results of read_file_time.
enum {
  FILE_TIME_READ = 0,     // the file exists; *date and *time are set
  FILE_TIME_ABSENT = 1,   // the path has no file status (no such file, a wildcard, no drive)
  FILE_TIME_BAD = 2,      // its time does not turn into calendar values
};

// The comparable date and time of the file at path (its last write, in
// local time). Returns FILE_TIME_READ, FILE_TIME_ABSENT or FILE_TIME_BAD.
int16_t read_file_time(const char* path, int32_t* date, int32_t* time);

// The question "[path] をリストアしますか" in the message area, answered by
// RET or Y (yes), space or N (no), ESC (stop); any other key shows the
// choices again. The message area is cleared afterwards.
// Returns DECIDE_RESTORE, DECIDE_LEAVE or DECIDE_STOP.
int16_t confirm_restore(const char* listed_path);

// Empties timestamp_option and decide_reason.
void decide_reset_state();
