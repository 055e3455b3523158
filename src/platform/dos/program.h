// Finding the program a DOS command names, the DOS way.
#pragma once
#include <string>

enum ProgramKind {
  PROGRAM_HOST = 1,      // a host executable (ELF or #! script with its run bit) on a fixed drive: run directly
  PROGRAM_LHA,           // base name LHA: the machine's LHA (velko-lha)
  PROGRAM_LFD,           // base name LFD: velko-lha in LFD mode
  PROGRAM_COMMAND,       // base name COMMAND: the host shell
  PROGRAM_FOREIGN,       // a file this machine cannot run (DOS error 8 when started)
};

struct ResolvedProgram {
  std::string dos_path;   // "C:\BIN\LHA.EXE"
  std::string host_path;  // empty on Z:
  ProgramKind kind = PROGRAM_FOREIGN;
};

// A name with a drive or directory is looked for there only; a bare name in
// the current directory and then along the DOS PATH. A name without an
// extension is tried with .COM, .EXE, .BAT in that order, never bare; a name
// with an extension only as given. PATH entries are ';'-separated and may
// lack the trailing '\'; an entry that cannot be searched (missing, unknown
// drive, empty slot) is passed over. Returns 0, or 2 (file not found), 3 (the
// named directory does not exist), 15 (the named drive is not in the
// machine), 83 (the named drive's slot is empty and the critical error was
// answered with Fail).
int resolve_program(const char* name, ResolvedProgram* out);
