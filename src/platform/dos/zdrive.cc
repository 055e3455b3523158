// Z:, the machine's own read-only system drive, held in memory.
#include "platform/dos/zdrive.h"

#include "platform/base/names.h"

namespace {

struct ZFile {
  const char* name;
  std::string bytes;
};

// The program files only need to be there (VELKO copies and starts them by
// name; the machine runs its own code for them): "MZ" and a line that says
// what they are. KOLMA.CFG holds KOLMA's start values, so that the default
// machine runs, except #OVERFD=1: a set's split files are restored too (a
// set whose own environment file says 0 keeps them out). It names no
// archiver, so the archiver is the bare name LHA, found here through PATH.
const ZFile g_files[] = {
    {"VELKO.EXE", "MZ\r\nVELKO.EXE: the restore program of this machine, built in.\r\n"},
    {"KOLMA.CFG",
     "KOLMA environment file of this machine: start values, split files restored.\r\n"
     "#ASKRES=0\r\n"
     "#OVERWR=0\r\n"
     "#RSATRB=1\r\n"
     "#ARMFLG=0\r\n"
     "#DSPMOD=0\r\n"
     "#GRPMOD=0\r\n"
     "#MONOCL=0\r\n"
     "#FDDDRV=E\r\n"
     "#FKYSET=0\r\n"
     "#OVERFD=1\r\n"
     "#BESIFD=0\r\n"
     "#AUTDEL=0\r\n"},
    {"LHA.EXE", "MZ\r\nLHA.EXE: the LZH archiver of this machine, built in.\r\n"},
    {"LFD.EXE", "MZ\r\nLFD.EXE: the LZH extractor of this machine, built in.\r\n"},
    {"COMMAND.COM", "MZ\r\nCOMMAND.COM: the command shell of this machine, built in.\r\n"},
};
const int FILE_COUNT = int(sizeof g_files / sizeof g_files[0]);

int find(const std::string& name) {
  const std::string want = dos_fold_case(name);
  for (int i = 0; i < FILE_COUNT; i++)
    if (want == g_files[i].name) return i;
  return -1;
}

}  // namespace

const std::string* zdrive_file(const std::string& name) {
  const int i = find(name);
  return i < 0 ? nullptr : &g_files[i].bytes;
}

std::string zdrive_name(const std::string& name) {
  const int i = find(name);
  return i < 0 ? "" : g_files[i].name;
}

int zdrive_file_count() { return FILE_COUNT; }

const char* zdrive_file_name(int index) {
  return index >= 0 && index < FILE_COUNT ? g_files[index].name : nullptr;
}
