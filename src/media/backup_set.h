// What the ID file of the accepted disk says about the backup set.
#pragma once
#include <cstdint>

extern int16_t backup_format;   // 0 LZH archives in the root, 1 LZH per file in DATA, 2 KMA files in DATA
extern int16_t disk_subdirs;    // 1 when each disk's archives lie in S%03d\ of its root
void backup_set_reset_state();
