#include "restore/join.h"

#include <cstdio>
#include <cstring>

#include "console/console.h"
#include "console/exitrun.h"
#include "console/panel.h"
#include "core/backup_set.h"
#include "core/listrec.h"
#include "core/paths.h"
#include "core/run.h"
#include "core/texts.h"
#include "media/diskprompt.h"
#include "platform/dos/dos.h"
#include "platform/dos/textstream.h"
#include "restore/account.h"
#include "restore/filecopy.h"
#include "restore/salvage_file.h"

namespace {

enum { WORK_LINE_SIZE = 256 };   // the work list is read in pieces of at most 255 characters

enum { SCAN_FOUND = 0, SCAN_END = 1 };

// Reads on from the list's position to its end for the volume record of
// volume `sought` of file_path. Only a piece that begins a line can be a
// record: the rest of an overlong line is passed over, whatever it starts
// with. A record whose path was longer than a path can be names another file
// than file_path, and never matches. Returns SCAN_FOUND with *volume filled
// (the list just after the record) or SCAN_END.
int scan_for_volume(TextStream* list, const char* file_path, int32_t sought,
                    ListVolumeRecord* volume) {
  char line[WORK_LINE_SIZE];
  bool line_start = true;
  while (ts_gets(line, sizeof line, list) != nullptr) {
    const bool record = line_start;
    line_start = std::strchr(line, '\n') != nullptr;
    if (!record || line[0] != 'D') continue;
    cut_at_newline(line);
    if (parse_list_line(line, nullptr, volume) != LIST_VOLUME) continue;
    if (volume->path_cut != 0 || std::strcmp(volume->path, file_path) != 0) continue;
    if (volume->volume_index == sought) return SCAN_FOUND;
  }
  return SCAN_END;
}

}  // namespace

void make_temp_name(char* name, const char* extension) {
  char root[4];
  temp_drive_root(root);
  std::snprintf(name, PATH_FIELD, "%svelko$$$.%s", root, extension);
  dos_delete(name);   // a join file of an earlier run; usually not there
}

void volume_file_name(int32_t n, char* name) {
  backup_file_name(n, backup_format == 0 ? "" : "DATA\\", backup_format == 2 ? "KMV" : "LDV",
                   name);
}

int16_t append_volume(const ListVolumeRecord* volume, const char* join_name) {
  const int16_t answer = disk_prompt(volume->disk, DISK_FOR_VOLUME);
  if (answer == DISK_STOP) {
    // The run ends here, and the exit routine knows nothing of the join file.
    dos_delete(join_name);
    exit_with_code(0);
  }
  if (answer == DISK_SKIP) {
    account_join_failure(JOIN_WHY_DISK_SKIPPED, volume->volume_index);
    return VOLUME_NOT_APPENDED;
  }
  // The name follows the format and subdirectory flag of the disk just accepted.
  char name[PATH_FIELD];
  volume_file_name(volume->archive, name);
  salvage_volume_begin(volume->volume_index, volume->volume_count, name, join_name);
  if (append_file(name, join_name, COPY_APPEND) == COPY_DONE) return VOLUME_APPENDED;
  account_join_failure(JOIN_WHY_COPY_FAILED, volume->volume_index);
  return VOLUME_NOT_APPENDED;
}

int16_t join_volumes(const char* file_path, const char* join_name, TextStream* list,
                     const char* target_path) {
  panel_show_joining(true);
  const int32_t entry = ts_tell(list);
  // The join file holds exactly this file's volumes, whatever stood under
  // its name before.
  dos_delete(join_name);

  int16_t reason = 0;
  int32_t sought = 1;
  int32_t count = 1;
  bool rewound = false;   // the search for the sought volume has gone back to the start once
  for (;;) {
    ListVolumeRecord volume;
    if (scan_for_volume(list, file_path, sought, &volume) == SCAN_END) {
      if (rewound || ts_seek(list, 0) != 0) {
        reason = JOIN_REASON_NOT_FOUND;
        account_join_failure(JOIN_WHY_NOT_LISTED, sought);
        break;
      }
      rewound = true;
      continue;
    }
    count = volume.volume_count;
    if (append_volume(&volume, join_name) != VOLUME_APPENDED) {
      reason = JOIN_REASON_NOT_APPENDED;
      break;
    }
    rewound = false;
    if (++sought > count) break;
  }

  if (entry >= 0) ts_seek(list, entry);
  if (reason != 0) report_join_failure(reason, target_path);
  panel_show_joining(false);
  return reason == 0 ? JOIN_DONE : JOIN_FAILED;
}

int16_t report_join_failure(int16_t reason, const char* target_path) {
  con_mark_message_box(1);
  con_clear_message_area();
  con_locate(message_column, MESSAGE_ROW);
  con_print("%s", reason == JOIN_REASON_NOT_FOUND ? kMsgVolumeNotFound : kMsgTempDriveError);
  con_locate(message_column, MESSAGE_ROW_2);
  con_print(kMsgCannotRestore, target_path);
  con_set_colour(COLOUR_YELLOW);
  con_locate(message_column, KEYS_ROW);
  con_print("%s", kPressReturn);
  con_set_colour(COLOUR_WHITE);
  con_wait_key();   // any key
  con_clear_message_area();
  con_mark_message_box(0);
  return 0;
}
