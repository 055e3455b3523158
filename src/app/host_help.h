// The host program's own texts for `velko --help` and `velko --version`:
// English, for the Linux user, printed by the host program before the
// machine starts (VELKO never sees these options).
#pragma once

// The usage summary, whole lines ending in "\n", at most 79 columns each.
const char* host_help_text();
// The version line, "velko VERSION\n".
const char* host_version_text();
