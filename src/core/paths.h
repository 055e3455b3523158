// The work paths and the archiver profile's result: where the temporary
// files lie (the root directory of the drive named by the first character
// of TMP, or of TEMP when TMP is not set) and which program extracts the
// archives with which switch texts. Start-up fills them (src/app/archiver);
// the list load, the restore passes and the exit routine read them.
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

void paths_reset_state();
