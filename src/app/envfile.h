// The environment file kolma.cfg: KOLMA's settings, read at start-up into
// the settings record, the #UPDFIL list and the archiver settings
// (settings.h; settings_reset_state resets them). Lines are #KEY=value;
// every other line is skipped.
#pragma once
#include <cstdint>

// env_file_path = the directory part of the program's path (up to and
// including its last backslash) + "kolma.cfg"; "kolma.cfg" alone when the
// path has no backslash.
void default_env_file_path(const char* program_path);

enum {
  ENVFILE_READ = 0,        // read to its end
  ENVFILE_MISSING = 11,    // env_file_path could not be opened (the exit code)
  ENVFILE_TOO_MANY = 18,   // an 81st #UPDFIL line (the exit code)
};
// Reads env_file_path and fills the settings. Returns ENVFILE_READ (0),
// ENVFILE_MISSING (11) or ENVFILE_TOO_MANY (18); on 18 the settings of the
// lines before it are kept.
int16_t load_environment_file();
// load_environment_file, ending the program with its code when it is not 0.
void read_environment_file();

// The value of a "#KEY=value" line, worked in place in the line buffer: cut
// at the first "\n", upper-cased (Shift-JIS aware), one trailing backslash
// removed, then what follows the first "=" less the blanks right after it;
// "" when there is no "=". Returns a pointer into line.
char* env_value(char* line);

// The kind of an #UPDFIL entry: 0 no "*" or "?", 2 a wildcard and a leading
// "*", 1 a wildcard and anything else first.
uint8_t updfil_kind_of(const char* entry);
