// Files of the run that are not finished yet: a copy that is written beside
// its target under a temporary name and renamed over the target only once it
// is whole. A run that ends while such a file is listed removes it, so that a
// run stopped on the way (a signal, Ctrl-C, a key script that ran out) leaves
// the old target as it was and nothing half-written beside it.
//
// The program lists the file right after it created it; the DOS services take
// it off the list again when it is renamed or deleted through them (so a file
// that reached its place is never removed), and the process end (process.h)
// removes what is still listed before anything else happens; velko-lha, which
// ends by its signals rather than through the process end, removes them in
// its signal handler (tempfiles.h). A process that is killed outright
// (SIGKILL) leaves the file behind: a later run removes it on the word of the
// journal of temporary files (tempjournal.h), which a journaled file's slot
// strikes when the file is renamed, deleted or removed here.
//
// The list holds host paths in fixed buffers, and unfinished_remove_all uses
// nothing but unlink, so it may be called from a signal handler.
#pragma once

enum { UNFINISHED_MAX = 4 };   // files listed at one time

// Lists an existing file (a DOS path) for removal should the run end now;
// `journaled`: it was entered in the journal of temporary files, whose entry
// is struck when the file leaves the list. Returns 0, or a DOS error:
//   the error of resolving the path   (3 also: its host path is longer than a slot holds)
//   DOSERR_FILE_NOT_FOUND (2)         there is no such file
//   DOSERR_TOO_MANY_FILES (4)         UNFINISHED_MAX files are listed already
int dos_unfinished_add(const char* path, bool journaled = false);
// The same for a file whose host path its create has just resolved (the
// machine's own temporary files): 0, 3 (longer than a slot holds) or 4.
int unfinished_add_host(const char* host_path, bool journaled);
// The file at this host path was renamed or deleted: it is no longer listed.
void unfinished_forget(const char* host_path);
// Removes every listed file (the run ends); the list is empty afterwards.
void unfinished_remove_all();
// How many files are listed.
int unfinished_count();
// Nothing listed.
void unfinished_reset_state();
