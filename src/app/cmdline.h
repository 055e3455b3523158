// The command line, read twice: pass 1 (before the environment file) looks
// only for the usage request and /C; pass 2 (after it) applies every option,
// so that the command line overrides the file, and builds file_specs.
// What it fills lives in settings.h; settings_reset_state resets it.
#pragma once
#include <cstdint>

enum { CMDLINE_OK = 0, CMDLINE_USAGE = -1 };

// Walks argv[1..argc-1] for pass 1 or 2.
// Returns CMDLINE_OK (0), or CMDLINE_USAGE (-1) as soon as an option with the
// letter ? is met (in either pass).
int16_t parse_command_line(int argc, char** argv, int16_t pass);

enum { FILESPEC_STORED = 0, FILESPEC_TABLE_FULL = 1 };
// Appends one /F specification to file_specs.
// Returns FILESPEC_STORED (0), or FILESPEC_TABLE_FULL (1) when 80 entries are
// already stored (the text is then ignored).
int16_t add_file_spec(const char* text);
