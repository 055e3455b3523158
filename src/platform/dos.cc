// STUB: to be replaced.
#include "platform/dos.h"
// Opening reports DOS error 2, file not found, and creating reports 3, path not found. The output
// arguments stay unwritten, so a caller must not use them after a failure.
int dos_open(const char*, int, int*) { return 2; }
int dos_create(const char*, uint8_t, int*) { return 3; }
int dos_create_new(const char*, uint8_t, int*) { return 3; }
// The open and create calls never give out a handle, so calls on one answer 6, invalid handle.
int dos_read(int, void*, uint32_t, uint32_t*) { return 6; }
int dos_write(int, const void*, uint32_t, uint32_t*) { return 6; }
int dos_seek(int, int32_t, int, uint32_t*) { return 6; }
int dos_close(int) { return 6; }
int dos_delete(const char*) { return 2; }
int dos_rename(const char*, const char*) { return 2; }
int dos_mkdir(const char*) { return 3; }
int dos_rmdir(const char*) { return 3; }
int dos_chdir(const char*) { return 3; }
int dos_get_attr(const char*, uint8_t*) { return 2; }
int dos_set_attr(const char*, uint8_t) { return 2; }
int dos_get_ftime(int, uint16_t*, uint16_t*) { return 6; }
int dos_set_ftime(int, uint16_t, uint16_t) { return 6; }
int dos_file_status(const char*, DosFileStatus*) { return 2; }
int dos_free_space(int, uint64_t*) { return 15; }
int dos_ioctl_removable(int, int*) { return 15; }
// A current drive is reported, yet selecting one fails with 15, invalid drive.
int dos_get_drive() { return 2; }
int dos_set_drive(int) { return 15; }
int dos_get_current_dir(int, std::string*) { return 15; }
// Error 8 is insufficient memory, and the block pointer is not set.
int dos_alloc(uint16_t, void**) { return 8; }
int dos_free(void*) { return 0; }
const char* dos_getenv(const char*) { return nullptr; }
void dos_setenv(const char*, const char*) {}
int dos_environment_count() { return 0; }
const char* dos_environment_entry(int) { return ""; }
const char* dos_program_path() { return ""; }
void dos_set_program_path(const char*) {}
// Neither output is written, so the caller's variables keep their earlier values.
void dos_time_from_host(int64_t, uint16_t*, uint16_t*) {}
int64_t dos_time_to_host(uint16_t, uint16_t) { return 0; }
void dos_set_output_sink(DosOutputSink) {}
uint64_t dos_drive_budget(char) { return 0; }
void dos_set_drive_budget(char, uint64_t) {}
int dos_host_path(const char*, std::string*) { return 3; }
void dos_reset_state() {}
