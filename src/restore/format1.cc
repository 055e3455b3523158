#include "restore/format1.h"

#include <cstdio>
#include <cstring>

#include "console/console.h"
#include "console/exitrun.h"
#include "console/panel.h"
#include "core/backup_set.h"
#include "core/counts.h"
#include "core/listrec.h"
#include "core/paths.h"
#include "core/run.h"
#include "core/settings.h"
#include "media/diskprompt.h"
#include "platform/dos/dos.h"
#include "platform/dos/textstream.h"
#include "platform/frontend/progress.h"
#include "restore/account.h"
#include "restore/archiver_run.h"
#include "restore/decide.h"
#include "restore/dialogs.h"
#include "restore/join.h"
#include "restore/pass.h"

namespace {

// What became of one record.
enum {
  RECORD_COUNTED = 0,     // handled or left: counted in files_done and archives_done
  RECORD_UNCOUNTED = 1,   // passed over on a skipped disk: not counted
  RECORD_STOP = 2,        // the user stopped the run
};

// "E:\DATA\BU000012.LZH", or "E:\DATA\S001\BU001234.LZH" (by thousands)
// when the disk accepted last keeps its archives in subdirectories.
void archive_path(int32_t n, char archive[PATH_FIELD]) {
  backup_file_name(n, "DATA\\", "LZH", archive);
  progress_item(archive);   // the host's progress line names it
}

// The archiver run for the record's archive, by restore_mode, with the
// option that this very file's decision left. A line too long for the
// buffer is reported as one the archiver cannot take. Returns the run's
// result.
int extract(int entry, const char* archive, const char* target) {
  char line[ARCHIVER_LINE_SIZE];
  account_run_begin();
  account_run_add(entry);
  return run_built_line(extract_by_restore_mode(line, archive, target[0]), line);
}

// One file record or split-file record, from the decision on (the line is
// cut at its line end). The archive, or the join file of a split file, is
// extracted when the decision, the disk prompt or the join and the
// attribute release let it.
int handle_record(int entry, const ListFileRecord& record, bool split, TextStream* list) {
  char target[PATH_FIELD];
  const int16_t r = pass_decide_record(entry, record, target);
  if (r == DECIDE_STOP) return RECORD_STOP;
  if (r != DECIDE_RESTORE) return RECORD_COUNTED;

  char archive[PATH_FIELD];
  if (split) {
    make_temp_name(archive, "LZH");
    if (join_volumes(record.path, archive, list, target) == JOIN_FAILED) {
      account_join_failed(entry);
      return RECORD_COUNTED;
    }
  } else {
    if (pass_record_disk(record.disk) == RECORD_DISK_SKIPPED) {
      account_disk_skipped(entry, record.disk);
      return RECORD_UNCOUNTED;
    }
    // Named after the prompt: the accepted disk's own ID file says whether
    // its archives lie in subdirectories, and the disk before it may have
    // said otherwise.
    archive_path(record.archive, archive);
  }

  if (release_target_attributes(target) == RELEASE_LEAVE) {
    account_kept_protected(entry);
    return RECORD_COUNTED;
  }
  if (extract(entry, archive, target) == ARCHIVER_ABORT) return RECORD_STOP;
  return RECORD_COUNTED;
}

}  // namespace

int16_t restore_format1() {
  skip_disk = 0;
  panel_show_totals();
  TextStream* list = ts_open(work_list_path, "r");
  if (list == nullptr) exit_with_code(14);

  char line[WORK_LINE_SIZE];
  for (;;) {
    const int entry = account_entry(ts_tell(list));
    if (!pass_read_line(list, line)) break;
    ListFileRecord record;
    const int16_t kind = parse_list_line(line, &record, nullptr);
    if (kind == LIST_VOLUME) continue;
    if (kind == LIST_SPLIT_FILE && settings.OVERFD == 0) {
      account_split_passed(entry);
      continue;
    }
    if (kind == LIST_FILE && overfd_pass == 1) continue;
    // A line with nothing on it is no record: it neither ends a skip nor
    // counts as a file.
    if (line[0] == '\n' || line[0] == 0) continue;
    const bool split = kind == LIST_SPLIT_FILE;

    int result = RECORD_UNCOUNTED;
    if (!split) pass_skip_test(record.disk);
    if (skip_disk != 0) account_disk_skipped(entry, skip_disk);
    if (skip_disk == 0) {
      cut_at_newline(line);
      result = handle_record(entry, record, split, list);
      if (result == RECORD_STOP) {
        ts_close(list);
        return PASS_STOPPED;
      }
      if (result == RECORD_COUNTED) {
        pass_count_record();
      }
      panel_show_activity("");
    }

    if (split) {
      // The join file lives only while its split file is handled.
      char join[PATH_FIELD];
      make_temp_name(join, "LZH");
      dos_delete(join);
    }
    if (con_key_waiting() && check_stop_request() == STOP_END) {
      ts_close(list);
      return PASS_STOPPED;
    }
  }
  ts_close(list);
  return PASS_DONE;
}
