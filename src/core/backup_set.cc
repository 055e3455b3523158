/*
 * Keeps the format and directory layout of the backup set and builds the names of its files on the
 * backup disk.
 */
#include "core/backup_set.h"

#include <cstdio>

#include "core/settings.h"
#include "platform/base/resets.h"

int16_t backup_format = 0;
int16_t disk_subdirs = 0;

void backup_set_reset_state() {
  backup_format = 0;
  disk_subdirs = 0;
}

void backup_file_name(int32_t n, const char* folder, const char* extension, char name[64]) {
  char subdir[24] = "";
  // With drive C, folder "DATA\" and extension "LZH", number 12345 gives
  // "C:\DATA\S012\BU012345.LZH".
  if (disk_subdirs == 1) std::snprintf(subdir, sizeof subdir, "S%03ld\\", static_cast<long>(n / 1000));
  std::snprintf(name, 64, "%c:\\%s%sBU%06ld.%s", settings.FDDDRV, folder, subdir,
                static_cast<long>(n), extension);
}

RESET_REGISTER(backup_set_reset_state, RESET_STAGE_PROGRAM);
