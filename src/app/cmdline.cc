#include "app/cmdline.h"

#include <cstring>

#include "console/sjis.h"
#include "core/field.h"
#include "core/settings.h"

namespace {

enum ParseState { STATE_OPTION, STATE_ENV_FILE, STATE_DRIVE, STATE_DIRECTORY, STATE_FILE_SPECS };

char upper_ascii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c; }

// A one-digit option: the character's code minus that of "0", unchecked; a
// missing character leaves the setting as it is.
void set_digit(int16_t* setting, char c) {
  if (c != 0) *setting = static_cast<int16_t>(static_cast<uint8_t>(c) - '0');
}

// /D: a one-letter argument is a drive, anything longer a directory that
// always ends in a backslash.
void set_restore_directory(const char* arg) {
  if (std::strlen(arg) < 2) {
    settings.restore_mode = 1;
    copy_field(settings.restore_target, arg);
    return;
  }
  settings.restore_mode = 2;
  if (ends_in_backslash(arg)) {
    copy_field(settings.restore_target, arg);
  } else {
    // Leave room for the backslash; a double-byte character whose trail
    // byte is 5Ch is no separator, so it gets one as well.
    int n = copy_text(settings.restore_target, arg, PATH_FIELD - 2);
    settings.restore_target[n] = '\\';
    settings.restore_target[n + 1] = 0;
  }
}

// An option in pass 2; returns the next state.
ParseState apply_option(const char* arg) {
  const char letter = upper_ascii(arg[1]);
  const char value = letter != 0 ? arg[2] : 0;
  switch (letter) {
    case 'A': set_digit(&settings.ARMFLG, value); break;
    case 'P': set_digit(&settings.RSATRB, value); break;
    case 'Q': set_digit(&settings.ASKRES, value); break;
    case 'U': set_digit(&settings.OVERWR, value); break;
    case 'D': return STATE_DIRECTORY;
    case 'R': return STATE_DRIVE;
    case 'F':
      if (settings.ASKRES == 2) settings.ASKRES = 1;
      return STATE_FILE_SPECS;
    case 'V': {
      const char which = upper_ascii(value);
      const char digit = value != 0 ? arg[3] : 0;
      if (which == 'V') set_digit(&settings.DSPMOD, digit);
      else if (which == 'B') set_digit(&settings.MONOCL, digit);
      else if (which == 'G') set_digit(&settings.GRPMOD, digit);
      break;
    }
    default: break;
  }
  return STATE_OPTION;
}

}  // namespace

int16_t parse_command_line(int argc, char** argv, int16_t pass) {
  if (argc <= 1) return CMDLINE_OK;
  ParseState state = STATE_OPTION;
  for (int i = 1; i < argc; i++) {
    const char* arg = argv[i];
    switch (state) {
      case STATE_OPTION:
        if (arg[0] == '/' || arg[0] == '-') {
          const char letter = upper_ascii(arg[1]);
          if (letter == '?') return CMDLINE_USAGE;
          if (letter == 'C') state = STATE_ENV_FILE;
          else if (pass == 2) state = apply_option(arg);
        } else if (pass == 2 && sjis_strchr(arg, ':') != nullptr) {
          settings.FDDDRV = upper_ascii(arg[0]);
        }
        break;
      case STATE_ENV_FILE:
        copy_field(settings.env_file_path, arg);
        state = STATE_OPTION;
        break;
      case STATE_DRIVE:
        settings.restore_mode = 1;
        copy_field(settings.restore_target, arg);
        state = STATE_OPTION;
        break;
      case STATE_DIRECTORY:
        set_restore_directory(arg);
        state = STATE_OPTION;
        break;
      case STATE_FILE_SPECS:
        // Everything after /F is a specification, also what looks like an option.
        add_file_spec(arg);
        break;
    }
  }
  return CMDLINE_OK;
}

int16_t add_file_spec(const char* text) {
  if (file_spec_count >= MAX_NAME_ENTRIES) return FILESPEC_TABLE_FULL;
  FileSpec& spec = file_specs[file_spec_count];
  const char sign = (text[0] == '+' || text[0] == '-') ? text[0] : 0;
  if (sjis_strchr(text, '.') != nullptr) {
    spec.is_file_spec = 1;
    spec.with_subdirs = sign == '-' ? 1 : 0;
  } else {
    spec.is_file_spec = 0;
    spec.with_subdirs = sign == '+' ? 0 : 1;
  }
  const char* body = sign != 0 ? text + 1 : text;
  if (spec.is_file_spec) {
    copy_field(spec.pattern, body);
  } else {
    // A directory specification always ends in a backslash: keep room for it.
    int n = copy_text(spec.pattern, body, PATH_FIELD - 2);
    if (!ends_in_backslash(spec.pattern)) {
      spec.pattern[n] = '\\';
      spec.pattern[n + 1] = 0;
    }
  }
  sjis_strupr(spec.pattern);
  file_spec_count++;
  return FILESPEC_STORED;
}
