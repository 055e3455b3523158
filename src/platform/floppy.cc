// STUB: to be replaced.
#include "platform/floppy.h"
const char* floppy_inserted(char) { return nullptr; }
std::string floppy_inserted_dir(char) { return ""; }
int floppy_disk_count(char) { return 0; }
const char* floppy_disk_name(char, int) { return nullptr; }
int floppy_insert(char, const char*) { return -1; }
int floppy_insert_index(char, int) { return -1; }
void floppy_eject(char) {}
int floppy_wanted(char, int) { return -1; }
char floppy_first_drive() { return 0; }
bool floppy_write_protected(char) { return false; }
bool floppy_read_damaged(const std::string&, uint64_t, uint64_t) { return false; }
void floppy_reset_state() {}
