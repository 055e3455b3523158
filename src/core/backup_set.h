// What the ID file of the accepted disk says about the backup set.
#pragma once
#include <cstdint>

extern int16_t backup_format;   // 0 LZH archives in the root, 1 LZH per file in DATA, 2 KMA files in DATA
extern int16_t disk_subdirs;    // 1 when each disk's archives lie in S%03d\ of its root
// The name of file number n on the backup disk in FDDDRV:
// "%c:\<folder>[S%03d\]BU%06ld.<extension>", the subdirectory (n / 1000)
// only when the disk accepted last keeps its files in subdirectories.
// folder is "" (the disk root) or "DATA\".
void backup_file_name(int32_t n, const char* folder, const char* extension, char name[64]);
void backup_set_reset_state();
