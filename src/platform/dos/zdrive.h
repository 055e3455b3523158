// Z:, the machine's own read-only system drive, held in memory: VELKO.EXE,
// KOLMA.CFG (an environment file with KOLMA's start values), LHA.EXE, LFD.EXE
// and COMMAND.COM, all in the root.
#pragma once
#include <string>

// The contents of a root file of Z: by its (case-insensitive) DOS name, or
// nullptr. `name` is a single component ("KOLMA.CFG").
const std::string* zdrive_file(const std::string& name);
// The canonical name of that file ("KOLMA.CFG"), or "".
std::string zdrive_name(const std::string& name);
int zdrive_file_count();
// The canonical name of file `index` (0 .. count-1), nullptr out of range.
const char* zdrive_file_name(int index);
