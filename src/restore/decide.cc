/*
 * Settles, for one listed file, the path it would be restored to and whether to restore it at all.
 * restore_target_path builds the path, and decide_restore takes a target path with the listed date
 * and time, compares them with the file on disk through read_file_time, and may ask the user last.
 * The outcome is the return value plus two globals, decide_reason and timestamp_option, which hold
 * until the next decision or reset. The archiver command builders read timestamp_option, so a
 * file's line must be built before the next file is decided.
 */
#include "restore/decide.h"

#include <cstring>

#include "console/console.h"
#include "console/panel.h"
#include "console/sjis.h"
#include "core/field.h"
#include "core/texts.h"
#include "platform/base/resets.h"
#include "platform/dos/dos.h"
#include "restore/select.h"

// Either empty or "c": one letter and its terminator fill the array.
char timestamp_option[2] = "";
int16_t decide_reason = 0;

namespace {

enum : int { KEY_RETURN = 0x0D, KEY_ESCAPE = 0x1B, KEY_SPACE = 0x20 };

// The listed date in the comparable form: YY below 80 is 2000-2079.
int32_t comparable_listed_date(int32_t date) { return date / 10000 < 80 ? date + 1000000 : date; }

// The later of two positions in a text (either may be null).
const char* later(const char* a, const char* b) { return !a ? b : !b ? a : a > b ? a : b; }

int16_t leave(int16_t reason) {
  decide_reason = reason;
  return DECIDE_LEAVE;
}

int16_t no_target(char* target) {
  target[0] = 0;
  return TARGET_NONE;
}

}  // namespace

// On TARGET_NONE the target is an empty string, which decide_restore answers with LEAVE_NO_TARGET.
// With mode 2 and "D:\WORK", the listed "C:\DOC\MEMO.TXT" gives "D:\WORK\MEMO.TXT".
int16_t restore_target_path(const char* listed_path, char target[PATH_FIELD]) {
  const size_t listed_len = std::strlen(listed_path);
  if (settings.restore_mode == 2) {
    // The name alone: whatever follows the last separator.
    const char* name = later(later(sjis_strrchr(listed_path, '\\'), sjis_strrchr(listed_path, '/')),
                             sjis_strrchr(listed_path, ':'));
    name = name ? name + 1 : listed_path;
    // A path ending in a separator leaves no name, and the dot names mean directories, not files.
    if (name[0] == 0 || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
      return no_target(target);
    const char* dir = settings.restore_target;
    const size_t dir_len = strnlen(dir, PATH_FIELD);
    if (dir_len == 0 || dir_len >= PATH_FIELD) return no_target(target);
    const size_t sep = ends_in_backslash(dir) ? 0 : 1;
    const size_t name_len = std::strlen(name);
    // A path that does not fit is refused whole, since a cut one would name another file.
    if (dir_len + sep + name_len > PATH_FIELD - 1) return no_target(target);
    std::memcpy(target, dir, dir_len);
    if (sep) target[dir_len] = '\\';
    std::memcpy(target + dir_len + sep, name, name_len + 1);
    return TARGET_BUILT;
  }
  if (listed_len == 0 || listed_len > PATH_FIELD - 1) return no_target(target);
  if (settings.restore_mode == 1 && settings.restore_target[0] == 0) return no_target(target);
  std::memcpy(target, listed_path, listed_len + 1);
  // Only the first character is replaced, so the listed path must begin with its drive letter.
  if (settings.restore_mode == 1) target[0] = settings.restore_target[0];
  return TARGET_BUILT;
}

// Writes date and time only on FILE_TIME_READ. Years count from 1900: 15 March 2005, 13:05:09
// gives 1050315 and 130509, the form comparable_listed_date makes of a listed 50315.
int16_t read_file_time(const char* path, int32_t* date, int32_t* time) {
  DosFileStatus status;
  if (dos_file_status(path, &status) != DOSERR_NONE) return FILE_TIME_ABSENT;
  // A last-write time that has no calendar form comes back without a month.
  if (status.month < 1 || status.month > 12 || status.day < 1 || status.day > 31)
    return FILE_TIME_BAD;
  *date = ((int32_t(status.year) - 1900) * 100 + status.month) * 100 + status.day;
  *time = int32_t(status.hour) * 10000 + status.minute * 100 + status.second;
  return FILE_TIME_READ;
}

int16_t confirm_restore(const char* listed_path) {
  con_mark_message_box(1);
  con_clear_message_area();
  con_locate(message_column, MESSAGE_ROW);
  con_print(kAskRestore, listed_path);
  int16_t answer = -1;
  // A key with no meaning here leaves answer at -1, so the key line is drawn again and the wait
  // repeats.
  while (answer < 0) {
    con_set_colour(COLOUR_YELLOW);
    con_locate(message_column, KEYS_ROW);
    con_print("%s", kKeysAskRestore);
    con_set_colour(COLOUR_WHITE);
    int key = con_wait_key();
    if (key >= 'a' && key <= 'z') key -= 0x20;
    if (key == KEY_RETURN || key == 'Y') answer = DECIDE_RESTORE;
    else if (key == KEY_SPACE || key == 'N') answer = DECIDE_LEAVE;
    else if (key == KEY_ESCAPE) answer = DECIDE_STOP;
  }
  con_clear_message_area();
  con_mark_message_box(0);
  return answer;
}

int16_t decide_restore(const char* target, int32_t listed_date, int32_t listed_time,
                       const char* listed_path) {
  // Cleared before any return, so an earlier file's "c" cannot reach this one's command line.
  timestamp_option[0] = 0;
  decide_reason = 0;
  if (target == nullptr || target[0] == 0) return leave(LEAVE_NO_TARGET);   // no place to go
  if (file_spec_count >= 1 && !selected_by_file_specs(listed_path)) return leave(LEAVE_NOT_SELECTED);
  // Here the time on disk is not read; a file in the update list skips the comparison too, but
  // leaves the option empty.
  if (settings.OVERWR == 2) {
    std::strcpy(timestamp_option, "c");
  } else if (!(updfil_count >= 1 && in_update_list(listed_path))) {
    int32_t existing_date = 0, existing_time = 0;
    const int16_t found = read_file_time(target, &existing_date, &existing_time);
    if (found == FILE_TIME_BAD) return leave(LEAVE_TIME_UNKNOWN);
    if (found == FILE_TIME_READ) {
      const int32_t date = comparable_listed_date(listed_date);
      if (settings.OVERWR == 0) {
        // Only a listed file strictly later than the one on disk.
        if (existing_date > date) return leave(LEAVE_NOT_NEWER);
        // Equal times count as not newer: listed 120000 against 120000 on disk is left, 120001
        // goes on.
        if (existing_date == date && existing_time >= listed_time) return leave(LEAVE_NOT_NEWER);
      } else {
        // Any difference, whichever is newer; the archiver must then not
        // apply its own newer-only check.
        if (existing_date == date && existing_time == listed_time) return leave(LEAVE_SAME_TIME);
        std::strcpy(timestamp_option, "c");
      }
    }
  }
  if (settings.ASKRES == 1) {
    const int16_t answer = confirm_restore(listed_path);
    // Only a "no" gets a reason; DECIDE_STOP passes through with decide_reason still 0.
    return answer == DECIDE_LEAVE ? leave(LEAVE_ANSWERED_NO) : answer;
  }
  return DECIDE_RESTORE;
}

void decide_reset_state() {
  timestamp_option[0] = 0;
  decide_reason = 0;
}

RESET_REGISTER(decide_reset_state, RESET_STAGE_PROGRAM);
