// The journal of our temporary files: every file that VELKO's copy
// (VELKnnnn.$$$) or velko-lha (LHA$nnnn.TMP) makes beside a target is
// entered in one file, $XDG_STATE_HOME/velko/temporary-files, shared by
// every run of both programs:
//   - its host path, before it is made;
//   - its device and inode (and birth time, where the file system keeps
//     one), once the exclusive create made it;
//   - a strike, when it was renamed over its target or removed.
// Each line names the process that wrote it (boot, process id and start
// time, so that a reused process id is not taken for the old one).
//
// A later run removes a leftover (an entry not struck) only when its
// process is gone, the path lies inside one of the machine's fixed drives,
// its name is one of our temporary names and the file there is still the
// one made (same device and inode); an entry that never got its device and
// inode is struck and never acted on, and an entry of a run still alive (a
// parent, a parallel run) is kept. A file that merely bears such a name is
// never touched.
//
// Each line is appended by one write at the end of the journal (O_APPEND,
// never interleaved with another's). A process that writes to the journal
// keeps it open with a shared lock; the sweep rewrites the file in place
// only when it gets the lock exclusively (no other run has it), and beside
// a run that holds it appends the strikes of what it settled instead. A
// journal that cannot be written costs no restore (nothing is removed on
// its word).
#pragma once
#include <cstddef>
#include <string>

#include "platform/dos/dos.h"

enum { TEMP_JOURNAL_LINE_MAX = 4096 * 3 + 128 };   // a host path escaped, and the fields

// Enters a host path that is about to be made. False when the journal
// cannot be written.
bool temp_journal_enter(const std::string& host_path);
// The file at host_path was made: its device and inode (and birth time), as
// the create itself took them (dos_handle_birth), with no host call. False
// when the journal cannot be written.
bool temp_journal_made(const std::string& host_path, const DosFileBirth& birth);
// Formats the line that strikes host_path's entry into `line` (room for
// TEMP_JOURNAL_LINE_MAX bytes, a NUL after it); its length, 0 when it does
// not fit. The journal's own path is taken here too, so that a strike can
// later be written from a signal handler.
size_t temp_journal_strike_line(const std::string& host_path, char* line);
// Appends a line made by temp_journal_strike_line. Nothing but open, flock,
// write, close and the signal mask: it may be called from a signal handler.
void temp_journal_append(const char* line, size_t length);
// The same, written with the journal's next line instead (one write for
// both) or at the latest by temp_journal_flush, which the sweep, the let-go
// and the process's exit call: a strike that waits leaves an entry whose
// path no longer holds the file it made, which no sweep removes. Not from
// a signal handler.
void temp_journal_append_later(const char* line, size_t length);
// Writes the strikes held by temp_journal_append_later.
void temp_journal_flush();
// Removes the leftovers of runs that are gone (see above) and rewrites the
// journal without what it no longer needs. Returns the number of files
// removed, -1 when the journal cannot be read or locked.
int temp_journal_sweep();
// The same at the end of a run, so that the next run's sweep does not parse
// this one's struck lines: only when no other run holds the journal (else
// nothing at all), and only for the journal this process has open. -1 when
// nothing was done.
int temp_journal_settle_at_end();
// Lets the shared lock go while this process waits for a child, so that
// the child's sweep may rewrite the journal; the next append takes it again.
void temp_journal_let_go();
// The journal's host path for the current environment.
std::string temp_journal_path();
void tempjournal_reset_state();
