/*
 * Holds the buffers for the work paths and archiver switches, and derives the root of the
 * temporary drive from the environment.
 */
#include "core/paths.h"

#include <cstdio>
#include <cstring>

#include "platform/base/resets.h"
#include "platform/dos/dos.h"

char archiver_path[PATH_FIELD];
int16_t archiver_copied = 0;
char archiver_switch_n[3];
char archiver_switch_x[3];
char work_list_path[PATH_FIELD];

int temp_drive_root(char* root) {
  const char* value = dos_getenv("TMP");
  // An empty TMP counts as unset. With TMP empty and TEMP=D:\WORK the value becomes D:\WORK, and
  // root receives "D:\".
  if (value == nullptr || value[0] == 0) value = dos_getenv("TEMP");
  if (value == nullptr || value[0] == 0) {
    root[0] = 0;
    return TEMP_ROOT_NONE;
  }
  // Only the drive letter counts, never the directory that the variable names.
  std::snprintf(root, 4, "%c:\\", value[0]);
  return TEMP_ROOT_SET;
}

void paths_reset_state() {
  std::memset(archiver_path, 0, sizeof archiver_path);
  archiver_copied = 0;
  std::memset(archiver_switch_n, 0, sizeof archiver_switch_n);
  std::memset(archiver_switch_x, 0, sizeof archiver_switch_x);
  std::memset(work_list_path, 0, sizeof work_list_path);
}

RESET_REGISTER(paths_reset_state, RESET_STAGE_PROGRAM);
