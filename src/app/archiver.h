// The archiver profile and the work paths: which program extracts the
// archives and with which switch texts, and where the temporary files lie
// (the root directory of the drive named by the first character of TMP, or
// of TEMP when TMP is not set).
#pragma once
#include <cstdint>

#include "core/settings.h"

extern char archiver_path[PATH_FIELD];   // the program that is run; "" when none could be had
extern int16_t archiver_copied;          // 1 when this run copied it to the temporary drive
extern char archiver_switch_n[3];        // "n1" for LHA, "n2" for LFD
extern char archiver_switch_x[3];        // "" for LHA, "x0" for LFD
extern char work_list_path[PATH_FIELD];  // temporary-drive root + "kolma$$$.bup"

enum { TEMP_ROOT_SET = 0, TEMP_ROOT_NONE = 1 };
// Writes the temporary-drive root ("D:\") to root (4 bytes).
// Returns TEMP_ROOT_SET (0), or TEMP_ROOT_NONE (1) when neither TMP nor TEMP
// is set: root is then "" (the current directory).
int temp_drive_root(char* root);

// Builds work_list_path and deletes any file of that name, so that a work
// file of an earlier, interrupted run never survives into this one.
void setup_work_list_path();
// Settles archiver_path and the two switch texts from archiver_source
// (after the environment file was read).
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

void archiver_reset_state();
