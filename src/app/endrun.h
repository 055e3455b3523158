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
// the summary line, the listing. Returns the host status: the return code,
// but for a check that ended with code 0, 0 when every file would restore
// (or was left) and 1 when any would not.
int after_run(int how, int code);
// --list: the catalogue of the set (report_listing with these numbers for
// its header) is printed at the end of the run, from the report's entries
// as they are then.
void endrun_set_listing(int format, int disks);
void endrun_reset_state();
