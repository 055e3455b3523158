#include "media/diskprompt.h"

#include <cstdio>

#include "console/console.h"
#include "console/panel.h"
#include "core/settings.h"
#include "core/texts.h"
#include "media/crit.h"
#include "media/idfile.h"
#include "media/shell.h"
#include "platform/dos/floppy.h"

namespace {

enum : int { KEY_RETURN = 0x0D };

// The request at row 20 and the key line in yellow at row 22.
void show_request(int16_t n, int16_t kind) {
  con_clear_message_area();
  con_locate(message_column, MESSAGE_ROW);
  if (kind == DISK_FOR_LIST)
    con_print(kAskListDisk, kListDiskName, settings.FDDDRV);
  else
    con_print(kAskDisk, int(n), "", settings.FDDDRV);
  con_set_colour(COLOUR_YELLOW);
  con_locate(message_column, KEYS_ROW);
  con_print("%s", kind == DISK_FOR_LIST ? kKeysDiskList : kind == DISK_FOR_VOLUME ? kKeysDiskVolume : kKeysDiskArchive);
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
  con_print("%s", kPressReturn);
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
      if (id == ID_NO_FILE) show_missing_file(kMsgIdMissing);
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
        show_missing_file(kMsgListMissing);
    } else {
      accept = found_any && found == n;
    }
  }
}
