#include "app/envfile.h"

#include <cstring>

#include "app/velko.h"
#include "console/exitrun.h"
#include "console/sjis.h"
#include "core/field.h"
#include "core/run.h"
#include "core/settings.h"
#include "platform/dos/textstream.h"

namespace {

// The seven-character keys, in the order they are tried.
enum EnvKey {
  KEY_UPDFIL, KEY_UNPEXE, KEY_UNPACK, KEY_LHAEXE, KEY_FKYSET, KEY_OVERFD, KEY_ARMFLG,
  KEY_AUTDEL, KEY_OVERWR, KEY_RSATRB, KEY_DSPMOD, KEY_ASKRES, KEY_FDDDRV, KEY_GRPMOD,
  KEY_MONOCL, KEY_BESIFD, KEY_COUNT, KEY_NONE = KEY_COUNT,
};
const char* const key_names[KEY_COUNT] = {
    "#UPDFIL", "#UNPEXE", "#UNPACK", "#LHAEXE", "#FKYSET", "#OVERFD", "#ARMFLG", "#AUTDEL",
    "#OVERWR", "#RSATRB", "#DSPMOD", "#ASKRES", "#FDDDRV", "#GRPMOD", "#MONOCL", "#BESIFD",
};
const int KEY_LENGTH = 7;

// The key of a "#" line: its first seven characters, ASCII upper-cased; a
// shorter line has none.
EnvKey line_key(const char* line) {
  char key[KEY_LENGTH + 1];
  for (int i = 0; i < KEY_LENGTH; i++) {
    char c = line[i];
    if (c == 0) return KEY_NONE;
    key[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c;
  }
  key[KEY_LENGTH] = 0;
  for (int k = 0; k < KEY_COUNT; k++)
    if (std::strcmp(key, key_names[k]) == 0) return static_cast<EnvKey>(k);
  return KEY_NONE;
}

// A one-digit value: the code of its first character minus that of "0",
// unchecked (an empty value gives -48).
int16_t digit_of(const char* value) {
  return static_cast<int16_t>(static_cast<uint8_t>(value[0]) - '0');
}

// Applies one line that begins with "#"; ENVFILE_TOO_MANY at an 81st #UPDFIL.
int16_t apply_line(char* line) {
  const EnvKey key = line_key(line);
  if (key == KEY_NONE) return ENVFILE_READ;
  const char* value = env_value(line);
  switch (key) {
    case KEY_UPDFIL:
      if (updfil_count >= MAX_NAME_ENTRIES) return ENVFILE_TOO_MANY;
      copy_field(updfil_entries[updfil_count], value);
      updfil_kind[updfil_count] = updfil_kind_of(updfil_entries[updfil_count]);
      updfil_count++;
      break;
    case KEY_UNPEXE:
      copy_field(archiver_setting, value);
      archiver_source = 4;
      break;
    case KEY_UNPACK:
      if (archiver_source < 3) {
        copy_field(unpack_setting, value);
        archiver_source = 3;
      }
      break;
    case KEY_LHAEXE:
      if (archiver_source < 2) {
        copy_field(archiver_setting, value);
        archiver_source = 2;
      }
      break;
    case KEY_FKYSET: settings.FKYSET = digit_of(value); break;
    case KEY_OVERFD: settings.OVERFD = digit_of(value); break;
    case KEY_ARMFLG: settings.ARMFLG = digit_of(value); break;
    case KEY_AUTDEL: break;   // KOLMA's own setting; nothing to do when restoring
    case KEY_OVERWR: settings.OVERWR = digit_of(value); break;
    case KEY_RSATRB: settings.RSATRB = digit_of(value); break;
    case KEY_DSPMOD: settings.DSPMOD = digit_of(value); break;
    case KEY_ASKRES: settings.ASKRES = digit_of(value); break;
    case KEY_FDDDRV:
      // An empty value names no drive: the letter stays as it is rather
      // than becoming the terminator.
      if (value[0] != 0) settings.FDDDRV = value[0];
      break;
    case KEY_GRPMOD: settings.GRPMOD = digit_of(value); break;
    case KEY_MONOCL: settings.MONOCL = digit_of(value); break;
    case KEY_BESIFD: settings.BESIFD = digit_of(value); break;
    default: break;
  }
  return ENVFILE_READ;
}

}  // namespace

void default_env_file_path(const char* program_path) {
  // Built in a buffer that holds any DOS path, then cut to the field like
  // every other path setting.
  char path[160];
  path[0] = 0;
  if (const char* slash = sjis_strrchr(program_path, '\\')) {
    size_t length = static_cast<size_t>(slash - program_path) + 1;
    if (length > 127) length = 127;
    std::memcpy(path, program_path, length);
    path[length] = 0;
  }
  std::strcat(path, "kolma.cfg");
  copy_field(settings.env_file_path, path);
}

char* env_value(char* line) {
  if (char* newline = std::strchr(line, '\n')) *newline = 0;
  sjis_strupr(line);
  if (ends_in_backslash(line)) line[std::strlen(line) - 1] = 0;
  char* equals = std::strchr(line, '=');
  if (equals == nullptr) return line + std::strlen(line);
  char* value = equals + 1;
  while (*value == ' ') value++;
  return value;
}

uint8_t updfil_kind_of(const char* entry) {
  if (sjis_strpbrk(entry, "*?") == nullptr) return 0;
  return entry[0] == '*' ? 2 : 1;
}

int16_t load_environment_file() {
  TextStream* file = ts_open(settings.env_file_path, "r");
  if (file == nullptr) return ENVFILE_MISSING;
  // A line longer than the buffer arrives in pieces; each piece counts as a
  // line of its own.
  char line[128];
  int16_t result = ENVFILE_READ;
  while (result == ENVFILE_READ && ts_gets(line, sizeof line, file) != nullptr) {
    if (line[0] == '#') result = apply_line(line);
  }
  ts_close(file);
  return result;
}

void read_environment_file() {
  int16_t result = load_environment_file();
  if (result != ENVFILE_READ) exit_with_code(result);
}
