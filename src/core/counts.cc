/*
 * Holds the shared counters of the backup set and the restore; a reset returns disk_count to 1 and
 * the others to 0.
 */
#include "core/counts.h"

#include "platform/base/resets.h"

int16_t disk_count = 1;
int32_t archive_count = 0;
int32_t hash_line_count = 0;
int32_t files_done = 0;
int32_t archives_done = 0;
int16_t skip_disk = 0;
int16_t skip_files = 0;

void counts_reset_state() {
  disk_count = 1;
  archive_count = 0;
  hash_line_count = 0;
  files_done = 0;
  archives_done = 0;
  skip_disk = 0;
  skip_files = 0;
}

RESET_REGISTER(counts_reset_state, RESET_STAGE_PROGRAM);
