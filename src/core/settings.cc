/*
 * Holds the settings record and the name lists with their counts, and registers one reset that
 * returns them all to their starting state.
 */
#include "core/settings.h"

#include "platform/base/resets.h"

#include <cstring>

Settings settings;
FileSpec file_specs[MAX_NAME_ENTRIES];
int16_t file_spec_count = 0;

char updfil_entries[MAX_NAME_ENTRIES][PATH_FIELD];
uint8_t updfil_kind[MAX_NAME_ENTRIES];
int16_t updfil_count = 0;

int16_t archiver_source = 0;
char archiver_setting[PATH_FIELD];
char unpack_setting[PATH_FIELD];

void settings_reset_state() {
  // A fresh Settings restores the in-class defaults, which zero-filling would lose: FDDDRV goes
  // back to 'E' and RSATRB to 1.
  settings = Settings();
  std::memset(file_specs, 0, sizeof file_specs);
  file_spec_count = 0;
  std::memset(updfil_entries, 0, sizeof updfil_entries);
  std::memset(updfil_kind, 0, sizeof updfil_kind);
  updfil_count = 0;
  archiver_source = 0;
  std::memset(archiver_setting, 0, sizeof archiver_setting);
  std::memset(unpack_setting, 0, sizeof unpack_setting);
}

RESET_REGISTER(settings_reset_state, RESET_STAGE_PROGRAM);
