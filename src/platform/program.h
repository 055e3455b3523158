// Finding the program a DOS command names, the DOS way.
#pragma once
#include <string>

enum ProgramKind {
  PROGRAM_HOST = 1,      // a host executable (ELF or #! script with its run bit): run directly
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
// extension is tried with .COM, .EXE, .BAT in that order, never bare.
// Returns 0, or 2 (file not found) / 3 / 15 as DOS does.
int resolve_program(const char* name, ResolvedProgram* out);
