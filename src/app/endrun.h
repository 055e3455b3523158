// The end of a run as the host sees it, beside VELKO's own exit: the
// restore report written (--report FILE, $VELKO_REPORT or the state home),
// its notes and the summary line on standard error once the terminal is
// given back, the listing of --list on standard output, and the status of
// --check. The machine calls the two hooks at every end of the program:
// the exit routine's, the DOS way's (Ctrl-C, used-up keys), a signal's.
#pragma once
#include <string>

// Registers end_of_run and after_run with the machine.
void endrun_register();
// Before the last screen: the report file, when a list was loaded.
void end_of_run(int how, int code);
// After it: the notes ("velko: the list could not be read past line 12"),
// the hint for files of drives the machine lacks, the summary line, the
// listing. Returns the host status: the return code, but for a check that
// ended with code 0, 0 when every file would restore (or was left) and 1
// when any would not; for --strict as endrun_strict_status; 2 (after one
// line on stderr) when the listing or the headless transcript could not be
// written.
int after_run(int how, int code);
// --strict: a restore whose exit code is 0 ends with status 1 when any file
// is failed, skipped or not reached (a list or a check keeps its status).
void endrun_set_strict(bool strict);
// The host status of a restore by --strict: `status` itself, or 1 for a
// status 0 with files lost.
int endrun_strict_status(int status);
// --list: the catalogue of the set (report_listing with these numbers for
// its header) is printed at the end of the run, from the report's entries
// as they are then.
void endrun_set_listing(int format, int disks);
void endrun_reset_state();
