/*
 * Takes one work-list record at a time through reading, the restore decision, the disk prompt, the
 * counters and the release of a protected target. The skip of a disk lives in skip_disk (0 when
 * none) and skip_files: S at the prompt sets them, and pass_skip_test reads and ends them.
 * pass_record_disk does not look at them, so a record has to go through pass_skip_test first, or
 * the user is asked again for the disk just skipped.
 */
#include "restore/pass.h"

#include <cstdio>
#include <cstring>

#include "console/console.h"
#include "console/exitrun.h"
#include "console/panel.h"
#include "core/counts.h"
#include "core/listrec.h"
#include "core/run.h"
#include "core/settings.h"
#include "core/texts.h"
#include "media/diskprompt.h"
#include "platform/dos/dos.h"
#include "platform/dos/textstream.h"
#include "restore/account.h"
#include "restore/decide.h"
#include "restore/dialogs.h"

namespace {

}  // namespace

bool pass_read_line(TextStream* list, char* line) {
  if (ts_gets(line, WORK_LINE_SIZE, list) == nullptr) return false;
  // A line of 300 characters gives 255 here, and the loop drops the other 45 with the line feed. A
  // last line without a line feed ends the loop at the end of the list and still counts as read.
  if (std::strchr(line, '\n') == nullptr) {
    char rest[WORK_LINE_SIZE];
    while (ts_gets(rest, sizeof rest, list) != nullptr && std::strchr(rest, '\n') == nullptr) {
    }
  }
  return true;
}

int16_t pass_decide_record(int entry, const ListFileRecord& record, char target[64]) {
  if (record.path_cut) {
    account_path_cut(entry);
    return DECIDE_LEAVE;
  }
  restore_target_path(record.path, target);
  const int16_t decision = decide_restore(target, record.date, record.time, record.path);
  // Accounted before the return below, so that files left and a stop reach the report too.
  account_decided(entry, decision, decide_reason, target);
  if (decision != DECIDE_RESTORE) return decision;
  panel_locate_activity_line();
  con_print("%s", target);
  return DECIDE_RESTORE;
}

int pass_record_disk(int16_t disk) {
  const int16_t answer = disk_prompt(disk, DISK_FOR_ARCHIVE);
  if (answer == DISK_STOP) exit_with_code(0);
  if (answer == DISK_SKIP) {
    pass_start_skip(disk);
    return RECORD_DISK_SKIPPED;
  }
  panel_show_disk(disk);
  return RECORD_DISK_ACCEPTED;
}

// After S for disk 3, records of disk 3 count 1, 2 and so on; the first of disk 4 ends the skip,
// and a later one of disk 3 is no longer passed over.
int pass_skip_test(int16_t disk) {
  if (skip_disk == 0) return SKIP_NOT;
  panel_locate_activity_line();
  if (disk == skip_disk) {
    skip_files++;
    con_print(kActivitySkip, disk, skip_files);
    return SKIP_PASSED;
  }
  skip_disk = 0;
  con_print("%-60s", "");
  return SKIP_NOT;
}

void pass_start_skip(int16_t disk) {
  skip_disk = disk;
  skip_files = 0;
}

void pass_count_record() {
  files_done++;
  panel_show_files_done();
  archives_done++;
  panel_show_archives_done();
}

int16_t release_target_attributes(const char* target) {
  // A check writes nothing: a protected target is neither asked about nor changed.
  if (settings.RSATRB == 0 || run_mode == RUN_CHECK) return RELEASE_GO_ON;
  uint8_t attr = 0;
  if (dos_get_attr(target, &attr) != 0) return RELEASE_GO_ON;
  // A directory where the file would go is no file to release: neither the
  // archiver nor the copy can write over it, whatever its attributes say,
  // and it is neither asked about nor changed.
  if ((attr & DOSATTR_DIRECTORY) != 0) return RELEASE_GO_ON;
  if ((attr & (DOSATTR_READONLY | DOSATTR_HIDDEN | DOSATTR_SYSTEM)) == 0) return RELEASE_GO_ON;
  // Only the value 1 asks; any other nonzero RSATRB releases without a question.
  if (settings.RSATRB == 1 && ask_release_attributes() != ANSWER_YES) return RELEASE_LEAVE;
  dos_set_attr(target, 0);
  return RELEASE_GO_ON;
}
