// The progress line of a headless run: when standard error is a terminal,
// one line on it shows how far the run has come
//   disk 3/40  files 120/960  BU000012.LZH
// rewritten in place as the run goes on (at most ten times a second, at
// once for a new disk) and cleared at the end, so that the summary line
// stands alone. Never shown when stderr is not a terminal, nor with the
// terminal display, nor after --no-progress.
#pragma once
#include <cstdint>

// Turns the line on for this run when `wanted` and stderr is a terminal.
void progress_start(bool wanted);
bool progress_on();
// The counts: the disk in the drive and the set's disks, the files done
// and the files of the list.
void progress_totals(int disks, long files);
void progress_disk(int disk);
void progress_files(long done);
// The backup file being worked on (a DOS path; its last name is shown).
void progress_item(const char* dos_path);
// Blanks the line (the end of the run, or output about to land on the same
// terminal); a later count draws it again.
void progress_clear();

void progress_reset_state();
