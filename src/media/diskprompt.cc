#include "media/diskprompt.h"

#include <cstdio>

#include "console/panel.h"
#include "core/settings.h"
#include "console/console.h"
#include "media/crit.h"
#include "media/idfile.h"
#include "media/shell.h"
#include "platform/dos/floppy.h"

// Messages are Shift-JIS byte strings; the comment above each gives its text.

namespace {

// バックアップリスト KOLMA.LST が見つかりません
const char list_missing_message[] =
    "\x83\x6f\x83\x62\x83\x4e\x83\x41\x83\x62\x83\x76\x83\x8a\x83\x58\x83\x67 KOLMA.LST \x82\xaa\x8c\xa9\x82\xc2\x82\xa9\x82\xe8\x82\xdc\x82\xb9\x82\xf1";
// ID ファイル KMADSKNO.TXT が見つかりません
const char id_missing_message[] =
    "ID \x83\x74\x83\x40\x83\x43\x83\x8b KMADSKNO.TXT \x82\xaa\x8c\xa9\x82\xc2\x82\xa9\x82\xe8\x82\xdc\x82\xb9\x82\xf1";
// [RET] を押してください
const char press_return[] = "[RET] \x82\xf0\x89\x9f\x82\xb5\x82\xc4\x82\xad\x82\xbe\x82\xb3\x82\xa2";

// The key lines of the three kinds.
// <[RET]:ＯＫ / C:シェル起動 / S:ディスクスキップ / N:中止>
const char keys_archive[] =
    "<[RET]:\x82\x6e\x82\x6a / C:\x83\x56\x83\x46\x83\x8b\x8b\x4e\x93\xae / S:\x83\x66\x83\x42\x83\x58\x83\x4e\x83\x58\x83\x4c\x83\x62\x83\x76 / N:\x92\x86\x8e\x7e> ";
// <[RET]:ＯＫ / C:シェル起動 / N:中止>
const char keys_list[] =
    "<[RET]:\x82\x6e\x82\x6a / C:\x83\x56\x83\x46\x83\x8b\x8b\x4e\x93\xae / N:\x92\x86\x8e\x7e> ";
// <[RET]:ＯＫ / C:シェル起動 / S:ファイルスキップ / N:中止>
const char keys_volume[] =
    "<[RET]:\x82\x6e\x82\x6a / C:\x83\x56\x83\x46\x83\x8b\x8b\x4e\x93\xae / S:\x83\x74\x83\x40\x83\x43\x83\x8b\x83\x58\x83\x4c\x83\x62\x83\x76 / N:\x92\x86\x8e\x7e> ";

enum : int { KEY_RETURN = 0x0D };

// The request at row 20 and the key line in yellow at row 22.
void show_request(int16_t n, int16_t kind) {
  con_clear_message_area();
  con_locate(message_column, MESSAGE_ROW);
  if (kind == DISK_FOR_LIST) {
    // ﾊﾞｯｸｱｯﾌﾟ用ﾃﾞｨｽｸ %s を ﾄﾞﾗｲﾌﾞ %c: に挿入してください, %s = " (リスト用)"
    con_print("\xca\xde\xaf\xb8\xb1\xaf\xcc\xdf\x97\x70\xc3\xde\xa8\xbd\xb8 %s \x82\xf0 \xc4\xde\xd7\xb2\xcc\xde %c: \x82\xc9\x91\x7d\x93\xfc\x82\xb5\x82\xc4\x82\xad\x82\xbe\x82\xb3\x82\xa2",
              " (\x83\x8a\x83\x58\x83\x67\x97\x70)", settings.FDDDRV);
  } else {
    // ﾊﾞｯｸｱｯﾌﾟ用ﾃﾞｨｽｸ #%d%s を ﾄﾞﾗｲﾌﾞ %c: に挿入してください, %s = ""
    con_print("\xca\xde\xaf\xb8\xb1\xaf\xcc\xdf\x97\x70\xc3\xde\xa8\xbd\xb8 #%d%s \x82\xf0 \xc4\xde\xd7\xb2\xcc\xde %c: \x82\xc9\x91\x7d\x93\xfc\x82\xb5\x82\xc4\x82\xad\x82\xbe\x82\xb3\x82\xa2",
              int(n), "", settings.FDDDRV);
  }
  con_set_colour(COLOUR_YELLOW);
  con_locate(message_column, KEYS_ROW);
  con_print("%s", kind == DISK_FOR_LIST ? keys_list : kind == DISK_FOR_VOLUME ? keys_volume : keys_archive);
  con_set_colour(COLOUR_WHITE);
}

// A file the disk should hold is not there: the message, then any key
// (no alarm, no highlight).
void show_missing_file(const char* message) {
  con_clear_message_area();
  con_locate(message_column, MESSAGE_ROW);
  con_print("%s", message);
  con_set_colour(COLOUR_YELLOW);
  con_locate(message_column, KEYS_ROW);
  con_print("%s", press_return);
  con_set_colour(COLOUR_WHITE);
  con_read_key_echo();
  con_clear_message_area();
}

}  // namespace

int16_t disk_prompt(int16_t n, int16_t kind) {
  char list_path[PATH_FIELD];
  std::snprintf(list_path, sizeof list_path, "%c:\\KOLMA.LST", settings.FDDDRV);
  bool found_any = false;   // found holds a disk number
  int16_t found = 0;

  // The silent check: the right disk already in the drive is taken without
  // showing anything. The machine's automatic changer, if it has one, is
  // told first which disk is wanted.
  floppy_wanted(settings.FDDDRV, n);
  bool accept = false;
  if (check_backup_drive() == 0) {
    if (n > 0) {
      found_any = read_disk_number(&found) == ID_NUMBER_READ;
    } else if (list_file_present(list_path) == LIST_PRESENT) {
      found = 0;
      found_any = true;
    }
    accept = found_any && found == n;
  }

  for (;;) {
    if (accept) {
      accept = false;
      prompt_repeated = 0;
      const int id = identify_backup_set();
      if (id == ID_ACCEPTED) return DISK_ACCEPTED;
      // A disk that is not KOLMA 2.xx was already told of; a missing ID file
      // is told here. Either way the prompt comes again.
      if (id == ID_NO_FILE) show_missing_file(id_missing_message);
    }

    show_request(n, kind);
    int key = con_wait_key() & 0xFF;
    if (key >= 'a' && key <= 'z') key -= 'a' - 'A';
    con_clear_message_area();
    if (key == 'C') shell_escape();   // then shown again like any other key
    if (key == 'N') {
      prompt_repeated = 1;
      return DISK_STOP;
    }
    if (key == 'S' && kind != DISK_FOR_LIST) {
      prompt_repeated = 1;
      return DISK_SKIP;
    }
    if (key != KEY_RETURN || check_backup_drive() != 0) {
      prompt_repeated = 1;
      continue;
    }

    // RET with a readable disk: a disk without an ID file is the wrong
    // disk; an empty ID file leaves the number as it was.
    int16_t number = 0;
    const int read = read_disk_number(&number);
    if (read == ID_NUMBER_NO_FILE) continue;
    if (read == ID_NUMBER_READ) {
      found = number;
      found_any = true;
    }
    if (kind == DISK_FOR_LIST) {
      if (list_file_present(list_path) == LIST_PRESENT)
        accept = true;
      else
        show_missing_file(list_missing_message);
    } else {
      accept = found_any && found == n;
    }
  }
}
