#include "core/settings.h"

#include <cstring>

#include "platform/base/sjis.h"

Settings settings;
FileSpec file_specs[MAX_NAME_ENTRIES];
int16_t file_spec_count = 0;

char updfil_entries[MAX_NAME_ENTRIES][PATH_FIELD];
uint8_t updfil_kind[MAX_NAME_ENTRIES];
int16_t updfil_count = 0;

int16_t archiver_source = 0;
char archiver_setting[PATH_FIELD];
char unpack_setting[PATH_FIELD];

int text_char_length(const char* p) {
  if (p[0] == 0) return 0;
  if (sjis_lead(static_cast<uint8_t>(p[0])) && p[1] != 0) return 2;
  return 1;
}

int copy_text(char* field, const char* text, int limit) {
  int n = 0;
  for (int k; (k = text_char_length(text + n)) != 0 && n + k <= limit; n += k) {
  }
  std::memmove(field, text, static_cast<size_t>(n));
  field[n] = 0;
  return n;
}

void copy_field(char* field, const char* text) { copy_text(field, text, PATH_FIELD - 1); }

bool ends_in_backslash(const char* text) {
  const char* last = nullptr;
  for (const char* p = text; int k = text_char_length(p); p += k) last = p;
  return last != nullptr && text_char_length(last) == 1 && *last == '\\';
}

void settings_reset_state() {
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
