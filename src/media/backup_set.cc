/*
 * Holds two backup-set values that start at zero, and their reset.
 */
#include "media/backup_set.h"

int16_t backup_format = 0;
int16_t disk_subdirs = 0;

void backup_set_reset_state() {
  backup_format = 0;
  disk_subdirs = 0;
}
