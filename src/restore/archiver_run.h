// The archiver's command lines and their running: the restore passes of the
// LZH formats build one of three command lines and hand it to run_archiver,
// which gives the archiver the upper part of the screen (DSPMOD 0: rows 0-11;
// detailed layout: rows 9-23) while it runs, takes the screen back after it,
// and reports a child that cannot be started.
//
// The templates (archiver_path, archiver_switch_n, archiver_switch_x of the
// archiver profile; timestamp_option of the last restore decision):
//   extract_to_drive  "%s x -a1%s%s %s %c:\"     path, n, option, archive, drive
//   extract_flat      "%s e -a1%s%s%sm1 %s %s"   path, n, option, x, archive, directory
//   extract_one_file  "%s x -p1a1%s%s %s %c:\ %s" path, n, option, archive, drive, file path
// e.g. "lha x -a1n1c B:\DATA\BU000012.LZH C:\" or
//      "lha x -p1a1n1 B:\DATA\BU000012.LZH C:\ \DOC\MEMO.TXT".
#pragma once
#include <cstdint>

enum { ARCHIVER_LINE_SIZE = 256 };   // the pass's line buffer: at most 255 characters
enum { ARCHIVER_MAX_WORDS = 15 };    // the program and at most 14 arguments

// Results of the builders.
enum {
  LINE_BUILT = 0,      // the command line is in the buffer
  LINE_TOO_LONG = 1,   // it would not fit in 255 characters: the buffer holds ""
};

// A whole archive back below the root of `drive` (restore modes 0 and 1).
int extract_to_drive(char line[ARCHIVER_LINE_SIZE], const char* archive, char drive);
// A whole archive into `directory` (restore mode 2; it ends with "\").
int extract_flat(char line[ARCHIVER_LINE_SIZE], const char* archive, const char* directory);
// One file of an archive: `file_path` is the listed path without its drive
// letter and colon (it begins with "\"), `drive` the file's own drive.
int extract_one_file(char line[ARCHIVER_LINE_SIZE], const char* archive, char drive,
                     const char* file_path);

// The line for a whole archive by restore_mode: extract_to_drive to the
// drive of restore_target (mode 1), extract_flat into restore_target (mode
// 2), else extract_to_drive to `own_drive`, the drive of the listed paths.
int extract_by_restore_mode(char line[ARCHIVER_LINE_SIZE], const char* archive, char own_drive);
// In a check (run_mode RUN_CHECK) each builder makes the machine's LHA's
// test of the archive instead, whatever archiver the profile names:
// "Z:\LHA.EXE t ARCHIVE", or for one file "Z:\LHA.EXE t -p1 ARCHIVE FILE".
int test_archive(char line[ARCHIVER_LINE_SIZE], const char* archive, const char* file_path);

// Results of run_archiver and of archiver_report_failure.
enum {
  ARCHIVER_RAN = 0,        // the child was started and has ended (its exit status is not looked at)
  ARCHIVER_CARRY_ON = 1,   // it could not be started; the user pressed RET
  ARCHIVER_ABORT = 2,      // it could not be started; the user pressed another key
};

// The last start-failure number (the DOS spawn's error number), 0 before any.
extern int16_t archiver_error;

// Runs the command line: the first word is the program, the rest of the line
// from its first blank is the command tail, passed unchanged. A line of more
// than ARCHIVER_MAX_WORDS words is not started (error number 7). The run's
// end settles the report's entries that the pass named for it
// (account_run_begin / account_run_add).
// Returns ARCHIVER_RAN (0), ARCHIVER_CARRY_ON (1) or ARCHIVER_ABORT (2).
int run_archiver(const char* line);
// A line as a builder left it: run, or, when it could not be built (it
// would not fit the line buffer), reported as one the archiver cannot take
// (error number 7). Returns run_archiver's results.
int run_built_line(int built, const char* line);

// The reason shown for a start-failure number: "Can't find" (2), "Over 128
// char a line" (7), "EXE format error" (8), "Out of Memory" (12), "Too many
// open files" (24), else "Error No.%d". `reason` holds at least 32 bytes.
void archiver_failure_reason(int error, char* reason);
// Shows "LHA.EXE が実行できません [reason]" in the message area with the RET /
// ESC keys, waits for a key and clears the message area again.
// Returns ARCHIVER_CARRY_ON (1) for RET, else ARCHIVER_ABORT (2).
int archiver_report_failure(int error);

void archiver_run_reset_state();
