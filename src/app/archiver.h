// The archiver profile and the work paths: which program extracts the
// archives and with which switch texts, and where the temporary files lie
// (the root directory of the drive named by the first character of TMP, or
// of TEMP when TMP is not set).
#pragma once
#include <cstdint>

// The paths and the profile's result (archiver_path, the switch texts,
// work_list_path, temp_drive_root) lie in core/paths.h.

// Builds work_list_path and deletes any file of that name, so that a work
// file of an earlier, interrupted run never survives into this one.
void setup_work_list_path();
// Settles archiver_path and the two switch texts from archiver_source
// (after the environment file was read). A #UNPEXE or #LHAEXE archiver is
// staged on the temporary drive for a restore only, never for --list or
// --check (run_mode).
void setup_archiver();

enum {
  STAGE_DONE = 0,        // archiver_path names the program on the temporary drive
  STAGE_NO_TEMP = 1,     // neither TMP nor TEMP: archiver_path unchanged
  STAGE_COPY_FAILED = 2, // the copy could not be made: archiver_path unchanged
};
// Puts the archiver named by a full path (usually on a backup floppy) into
// the temporary drive's root and points archiver_path at it; a file of that
// name already there is used as it is and never deleted.
// Returns STAGE_DONE (0), STAGE_NO_TEMP (1) or STAGE_COPY_FAILED (2).
int16_t stage_archiver(const char* source);
