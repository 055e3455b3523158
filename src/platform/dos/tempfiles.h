// The temporary files that the machine's programs write beside a file they
// are about to replace: VELKO's file copy (VELKnnnn.$$$) and velko-lha
// (LHA$nnnn.TMP), nnnn four digits. Each is renamed over its target only
// once it is whole, so a program ended on the way leaves the old target
// as it was, and the temporary file behind.
//
// Every such file is made through temp_create_guarded, which enters it in
// the journal of temporary files (tempjournal.h); a process's first one
// first removes what runs that are gone left behind on the journal's word.
// velko-lha also removes the one it is writing when a signal ends it (the
// signal handlers here are velko-lha's; VELKO's own signals belong to its
// display).
#pragma once

// velko-lha: SIGTERM, SIGINT and SIGHUP remove the files that were not
// finished (unfinished.h: the guarded file below) and then end the program
// as the signal would have. With watch_parent the
// kernel sends SIGTERM when the parent ends (a killed VELKO never leaves a
// child writing beside the user's files), and a parent that is already
// gone ends the program at once the same way.
void temp_guard_install(bool watch_parent);
// dos_create_new(path, 0, handle) for a temporary file: entered in the
// journal before it is made and with its device and inode once made, and
// listed among the files that are not finished from the moment it exists
// (in velko-lha, whose signals act at once, the signals wait while it is
// made), until it is renamed over its target
// or deleted. The first call of a process sweeps the journal first
// (temp_journal_sweep). 0 or the DOS error of the create
// (DOSERR_FILE_EXISTS also when a file of that name, in any case, is there).
int temp_create_guarded(const char* path, int* handle);
// The sweep of the journal, once for a run of VELKO and the velko-lha
// processes it runs: VELKO sweeps before its first child of the machine's
// LHA (if it has not swept for a copy of its own) and tells the child so
// (kTempSweptVariable=1 in its environment), which then leaves it out: a
// child's sweep would parse the whole journal once an archive. Leaving the
// sweep out never removes anything, so the word needs no proof.
void temp_sweep_once();
extern const char kTempSweptVariable[];   // "VELKO_SWEPT"

void tempfiles_reset_state();
