// The temporary files that the machine's programs write beside a file they
// are about to replace: VELKO's file copy (VELKnnnn.$$$) and velko-lha
// (LHA$nnnn.TMP), nnnn four digits. Each is renamed over its target only
// once it is whole, so a program ended on the way leaves the old target
// as it was, and the temporary file behind.
//
// Two things keep them from piling up: a run that is about to write beside
// a target first removes such files left there by an earlier run, and
// velko-lha removes the one it is writing when a signal ends it (the
// signal handlers here are velko-lha's; VELKO's own signals belong to its
// display).
#pragma once

// Removes the files named like our temporary files (either name, letters
// in any case) from the directory of the DOS path `target` (its part up to
// the last separator or the drive colon; none: the current directory).
// Only regular files, only on a fixed drive, each through dos_delete; a
// directory is looked at once per process (a file of ours that appears
// later in it is this process's own). Returns the number removed.
int temp_remove_stale(const char* target);

// velko-lha: SIGTERM, SIGINT and SIGHUP remove the files that were not
// finished (unfinished.h: the guarded file below) and then end the program
// as the signal would have. With watch_parent the
// kernel sends SIGTERM when the parent ends (a killed VELKO never leaves a
// child writing beside the user's files), and a parent that is already
// gone ends the program at once the same way.
void temp_guard_install(bool watch_parent);
// dos_create_new(path, 0, handle) for a temporary file, listed among the
// files that are not finished from the moment it exists (the signals wait
// while it is made), until it is renamed over its target or deleted. 0 or
// the DOS error of the create.
int temp_create_guarded(const char* path, int* handle);

void tempfiles_reset_state();
