// Split-volume joining: a file too large for one floppy disk lies in volume
// files "BU%06ld.LDV" (LZH sets) or "BU%06ld.KMV" (KMA sets) on several
// disks, one volume record per volume in the work list. Before the file can
// be restored its volumes are appended, in volume order, to one temporary
// file, the join file "velko$$$.<ext>" in the root of the temporary drive.
#pragma once
#include <cstdint>

#include "core/settings.h"

struct TextStream;
struct ListVolumeRecord;

enum {
  JOIN_DONE = 0,     // join_volumes: every volume was appended to the join file
  JOIN_FAILED = 1,   // join_volumes: the file cannot be restored (the user was told)
};

enum {
  VOLUME_APPENDED = 0,       // append_volume: the volume is at the end of the join file
  VOLUME_NOT_APPENDED = 1,   // append_volume: the file was skipped at the disk prompt, or the copy failed
};

// Reasons of report_join_failure.
enum {
  JOIN_REASON_NOT_APPENDED = 1,   // a volume was not appended: "テンポラリドライブエラーです"
  JOIN_REASON_NOT_FOUND = 3,      // no volume record for a volume: "分割ファイルが見つかりません"
};

// Fills name (PATH_FIELD bytes) with the join file's name, "D:\velko$$$."
// plus the extension ("LZH", "TMP"), D the first character of TMP (of TEMP
// when TMP is not set); without either, "velko$$$." plus the extension in
// the current directory. Deletes any file of that name (a failure is ignored).
void make_temp_name(char* name, const char* extension);

// Makes the join file anew from the volumes of the split file file_path (the
// split-file record's path, cut at its line end), each looked for from the
// list's current position to its end and then, after one rewind, from its
// start. The list is left where it was on entry (just after the split-file
// record). target_path is shown in the failure message. Ends the program
// with exit code 0 when the user answers N at a volume's disk prompt.
// Returns JOIN_DONE (0) or JOIN_FAILED (1).
int16_t join_volumes(const char* file_path, const char* join_name, TextStream* list,
                     const char* target_path);

// Asks for the volume's disk (S skips the file) and appends the volume file
// to the join file. Returns VOLUME_APPENDED (0) or VOLUME_NOT_APPENDED (1).
int16_t append_volume(const ListVolumeRecord* volume, const char* join_name);

// The name of volume file n on the floppy drive FDDDRV, by backup_format and
// disk_subdirs: "E:\BU000012.LDV" (format 0), "E:\DATA\BU000012.LDV"
// (format 1), "E:\DATA\BU000012.KMV" (format 2), with "S%03d\" (n / 1000)
// before "BU" when the disk keeps its files in subdirectories.
void volume_file_name(int32_t n, char* name);

// The message box of a split file that cannot be joined: the reason's line,
// "[target] はリストアできません", "[RET] を押してください", and any key.
// Returns 0.
int16_t report_join_failure(int16_t reason, const char* target_path);
