#include "app/archiver.h"

#include <cstdio>
#include <cstring>

#include "console/sjis.h"
#include "core/field.h"
#include "core/paths.h"
#include "core/run.h"
#include "platform/dos/dos.h"
#include "restore/filecopy.h"

namespace {

// The file name of a DOS path: what follows its last separator ("\\" or
// "/", as DOS takes both) or its drive colon, else the whole path. The
// staged copy's name and the LFD switches follow the file that is run: cut
// at "\\" alone, "A:LFD.EXE" or "A:/BIN/LFD.EXE" would be staged as lha.exe
// (which the machine then runs as its LHA, not LFD) or taken for no LFD,
// and run with LHA's switches.
const char* file_name_of(const char* path) {
  const char* name = path;
  for (const char* s = path; (s = sjis_strpbrk(s, "\\/:")) != nullptr; s++) name = s + 1;
  return name;
}

// Case-blind comparison of ASCII texts.
bool equal_ascii_nocase(const char* a, const char* b) {
  for (;; a++, b++) {
    char x = (*a >= 'a' && *a <= 'z') ? static_cast<char>(*a - 0x20) : *a;
    char y = (*b >= 'a' && *b <= 'z') ? static_cast<char>(*b - 0x20) : *b;
    if (x != y) return false;
    if (x == 0) return true;
  }
}

}  // namespace

void setup_work_list_path() {
  char root[4];
  temp_drive_root(root);
  std::snprintf(work_list_path, sizeof work_list_path, "%skolma$$$.bup", root);
  dos_delete(work_list_path);   // usually not there: nothing to report
}

int16_t stage_archiver(const char* source) {
  const char* name = file_name_of(source);
  if (name[0] == 0) name = "lha.exe";
  char root[4];
  if (temp_drive_root(root) != TEMP_ROOT_SET) return STAGE_NO_TEMP;
  char target[PATH_FIELD];
  std::strcpy(target, root);
  copy_text(target + std::strlen(root), name, PATH_FIELD - 1 - static_cast<int>(std::strlen(root)));
  int handle;
  if (dos_open(target, DOS_OPEN_READ, &handle) == DOSERR_NONE) {
    dos_close(handle);
    copy_field(archiver_path, target);   // someone else's file: kept at exit
    return STAGE_DONE;
  }
  int16_t copied = append_file(source, target, COPY_CREATE);
  if (copied != COPY_DONE) {
    // A copy that broke off would be taken as the archiver by the next run
    // (a file of that name is used as it is): it is removed. The name was
    // free, so nothing of anyone else's is lost.
    if (copied == COPY_FAILED) dos_delete(target);
    return STAGE_COPY_FAILED;
  }
  copy_field(archiver_path, target);
  archiver_copied = 1;
  return STAGE_DONE;
}

void setup_archiver() {
  // A catalogue (--list) or a check (--check) runs no archiver of the
  // profile: nothing is staged on the temporary drive.
  if ((archiver_source == 2 || archiver_source == 4) && run_mode != RUN_RESTORE)
    copy_field(archiver_path, archiver_setting);
  else if (archiver_source == 2 || archiver_source == 4) stage_archiver(archiver_setting);
  else if (archiver_source == 3) copy_field(archiver_path, unpack_setting);
  else copy_field(archiver_path, "lha");   // found by the program search when it is run

  char base[PATH_FIELD];
  copy_field(base, file_name_of(archiver_path));
  if (char* dot = sjis_strchr(base, '.')) *dot = 0;
  if (char* blank = sjis_strchr(base, ' ')) *blank = 0;

  std::strcpy(archiver_switch_n, "n1");
  archiver_switch_x[0] = 0;
  if (equal_ascii_nocase(base, "LFD")) {
    std::strcpy(archiver_switch_n, "n2");
    std::strcpy(archiver_switch_x, "x0");
  }
}
