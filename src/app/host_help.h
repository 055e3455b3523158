// The host program's own texts for `velko --help` and `velko --version`:
// in the user's language (the English paragraphs are the catalogue's
// entries), for the Linux user, printed by the host program before the
// machine starts (VELKO never sees these options).
#pragma once
#include <string>

// The usage summary, whole lines ending in "\n", at most 79 columns each.
std::string host_help_text();
// The version line, "velko VERSION\n".
const char* host_version_text();
