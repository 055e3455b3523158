// Test support for VELKO: the console sink, the layout and the update list
// reached through the routines that set them in a run, the backup list
// loaded as start-up loads it, and the lines of a backup set's ID files and
// lists.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// DOS standard output and error into the console driver, as the display
// routes them (dos_set_output_sink(console_sink)).
void console_sink(int handle, const char* bytes, uint32_t count);

// The layout of a run started with /VVn: the command line's second reading
// sets DSPMOD and the panel takes the layout from it (panel_take_layout,
// which setup_screen calls at start-up).
void use_layout(int dspmod);

// The update list of an environment file with these #UPDFIL lines, read by
// load_environment_file from the DOS path `env_file` (written there first;
// the machine must have its drive).
void use_update_list(const std::vector<std::string>& entries,
                     const char* env_file = "C:\\KOLMA.CFG");

// The backup list `text` as KOLMA.LST on the disk `disk` of the first floppy
// drive's set (written into the sandbox folder `disk_folder` of that disk),
// put into the drive and loaded into the work list by load_backup_list,
// which also takes the set's counts. False when it was not loaded.
bool load_list(const std::string& disk_folder, const char* disk, const std::string& text);

// An ID line of a disk: number from column 1, the format digit at 10, the
// subdirectory flag at 12, 'K' at 14, version 2 at 29; CR LF.
std::string id_file_line(int number, char format, bool subdirs = false);
// A work-list file record: disk, archive, date, time, the attribute field
// and the path; CR LF.
std::string list_record(int disk, long archive, const std::string& path,
                        const char* date = "960315", const char* time = "120000",
                        const char* attr = "20");
// A split-file record ("D" in column 1, archive 0, 960315 120000,
// attributes 20) and a volume record (volume `index` of `count` in volume
// file `archive` on `disk`); CR LF.
std::string list_split_record(const std::string& path);
std::string list_volume_record(int disk, long archive, int index, int count,
                               const std::string& path);
