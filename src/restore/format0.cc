
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "console/console.h"
#include "console/exitrun.h"
#include "console/panel.h"
#include "core/backup_set.h"
#include "core/counts.h"
#include "core/listrec.h"
#include "core/paths.h"
#include "core/run.h"
#include "core/settings.h"
#include "core/texts.h"
#include "media/diskprompt.h"
#include "media/listload.h"
#include "platform/base/resets.h"
#include "platform/dos/textstream.h"
#include "platform/frontend/progress.h"
#include "restore/account.h"
#include "restore/archiver_run.h"
#include "restore/decide.h"
#include "restore/dialogs.h"
#include "restore/pass.h"

namespace {

// One listed file of the current archive.
struct TableEntry {
  char path[PATH_FIELD];   // the listed path, cut at the line end
  bool cut;                // the line's path was longer than a path can be
  int report;              // its entry in the report (-1 none)
};

// Where the pieces of the work list lie, by archive number: made on the first
// reading of the list and used by every later one, so that each archive reads
// its own records and not the whole list again. Sorted by archive number,
// list order kept within one number.
struct IndexEntry {
  int32_t archive;
  int32_t offset;   // ts_tell before the piece
};

// The pass's state.
std::vector<IndexEntry> g_index;
bool g_indexed = false;
size_t g_next = 0;                 // first index entry of an archive not yet gathered
std::vector<TableEntry> g_table;   // the current archive's files, in list order
bool g_any_restore = false;
int16_t g_disk = 0;                // the disk of the current archive (its last record's)

// Reads the whole list once and notes where each file record of the walked
// archive numbers lies. The stream is left at its end.
//
// Only file records belong to an archive. A volume record or a split-file
// record read as one would join the archive that its columns happen to
// name (a volume record's disk number, a fragment of its path as the
// file): the split files are restored from their volumes by the format-1
// pass (OVERFD 1), never from an archive of this pass. Nor is the tail of a
// line longer than a piece a record of its own.
void build_index(TextStream* list) {
  g_index.clear();
  char line[WORK_LINE_SIZE];
  bool line_start = true;
  for (;;) {
    const int32_t at = ts_tell(list);
    if (at < 0 || ts_gets(line, sizeof line, list) == nullptr) break;
    const bool whole = line_start;
    line_start = std::strchr(line, '\n') != nullptr;
    if (!whole || parse_list_line(line, nullptr, nullptr) != LIST_FILE) continue;
    const int32_t n = list_decimal32(line, LISTCOL_ARCHIVE);
    if (n >= 1 && n <= archive_count) g_index.push_back({n, at});
  }
  std::stable_sort(g_index.begin(), g_index.end(),
                   [](const IndexEntry& a, const IndexEntry& b) { return a.archive < b.archive; });
  g_indexed = true;
  g_next = 0;
}

bool has_records(int64_t n) { return g_next < g_index.size() && g_index[g_next].archive == n; }

enum { GATHERED = 0, GATHER_STOP = 2 };

// The record of one piece (its line starts at `at` in the work list): into
// the table, and the decision about it.
// Returns GATHERED, or GATHER_STOP when the user stopped the run.
int gather_record(char* line, int32_t at) {
  cut_at_newline(line);
  ListFileRecord record;
  parse_list_line(line, &record, nullptr);
  g_disk = record.disk;
  TableEntry entry;
  std::memcpy(entry.path, record.path, sizeof entry.path);
  entry.cut = record.path_cut != 0;
  entry.report = account_entry(at);
  g_table.push_back(entry);
  // A path that did not fit names another file than the one backed up: it
  // is left as the decision leaves a file, without a question, so that no
  // list can have an unrelated file overwritten.
  if (entry.cut) {
    account_path_cut(entry.report);
    return GATHERED;
  }
  char target[PATH_FIELD];
  restore_target_path(record.path, target);
  const int16_t r = decide_restore(target, record.date, record.time, record.path);
  account_decided(entry.report, r, decide_reason, target);
  if (r == DECIDE_RESTORE) g_any_restore = true;
  if (r == DECIDE_STOP) return GATHER_STOP;
  return GATHERED;
}

// Gathers archive n: its records, read at the places the index gives, each
// decided in list order. The work list is opened and closed for it; its
// first opening makes the index.
int gather(int64_t n) {
  g_table.clear();
  g_any_restore = false;
  TextStream* list = ts_open(work_list_path, "r");
  if (list == nullptr) exit_with_code(14);
  if (!g_indexed) build_index(list);
  char line[WORK_LINE_SIZE];
  for (; has_records(n); g_next++) {
    const int32_t at = g_index[g_next].offset;
    if (ts_tell(list) != at && ts_seek(list, at) != 0) break;
    if (ts_gets(line, sizeof line, list) == nullptr) break;
    if (gather_record(line, at) == GATHER_STOP) {
      ts_close(list);
      return GATHER_STOP;
    }
  }
  // A piece that could not be read again ends the archive's records; the
  // next archive starts at its own entries.
  while (has_records(n)) g_next++;
  ts_close(list);
  return GATHERED;
}

// "E:\BU000012.LZH", or "E:\S001\BU001234.LZH" (by thousands) when the disk
// accepted last keeps its archives in subdirectories.
void archive_path(int64_t n, char archive[PATH_FIELD]) {
  backup_file_name(static_cast<int32_t>(n), "", "LZH", archive);
  progress_item(archive);   // the host's progress line names it
}

// Whether a file path can go into a per-file command line as the one word
// it must be. The archiver takes the command tail as words split at
// blanks, and a word that begins with "-" or "/" as its switches: a path
// with a blank (no DOS file name has one) or one whose file part begins
// with a switch character would hand it words of the list's making
// ("D:\B.TXT -c" would have it overwrite a newer file). An empty file
// path (the record has no path, or a drive alone) names no file: without
// a name the archiver would extract the whole archive.
bool one_word(const char* file_path) {
  return file_path[0] != 0 && std::strchr(file_path, ' ') == nullptr && file_path[0] != '-' &&
         file_path[0] != '/';
}

enum { ARCHIVE_DONE = 0, ARCHIVE_STOP = 2 };

// The extraction of the gathered archive. Returns ARCHIVE_DONE or ARCHIVE_STOP.
int extract(const char* archive) {
  // A record without a path names no drive: the drive of the archive's
  // first file with a path counts, and only files with a path can lie on
  // another one. (There is one: a file to restore has a path.)
  const char* first = "";
  for (const TableEntry& e : g_table)
    if (first[0] == 0) first = e.path;
  int16_t drv_flag = 0;
  for (const TableEntry& e : g_table)
    if (e.path[0] != 0 && e.path[0] != first[0]) drv_flag = 1;
  if (settings.restore_mode != 0) drv_flag = 0;
  panel_show_disk(g_disk);
  panel_show_drive_flag(drv_flag);

  char line[ARCHIVER_LINE_SIZE];
  if (drv_flag == 0) {
    // One run for the whole archive: its result for each member is the
    // file's, whatever the decision said.
    account_run_begin();
    for (const TableEntry& e : g_table) account_run_add(e.report);
    const int built = extract_by_restore_mode(line, archive, first[0]);
    if (run_built_line(built, line) == ARCHIVER_ABORT) return ARCHIVE_STOP;
    files_done += static_cast<int32_t>(g_table.size());
    panel_show_files_done();
    return ARCHIVE_DONE;
  }
  // The files lie on several drives: one run per file, each to its own
  // drive. A file whose listed path was cut is not asked for: its name
  // is not the one in the archive. Nor is one whose path would not stay
  // one word of the command line; each is counted as a file the decision
  // left.
  for (const TableEntry& e : g_table) {
    const char* file_path = e.path[0] != 0 && e.path[1] != 0 ? e.path + 2 : "";
    if (!e.cut && one_word(file_path)) {
      account_run_begin();
      account_run_add(e.report);
      const int built = extract_one_file(line, archive, e.path[0], file_path);
      if (run_built_line(built, line) == ARCHIVER_ABORT) return ARCHIVE_STOP;
    } else if (!e.cut) {
      account_not_one_word(e.report);
    }
    files_done++;
    panel_show_files_done();
  }
  return ARCHIVE_DONE;
}

// Steps 6 to 15 for archive n once it is gathered and holds records.
// The archive's files passed over with its disk.
void table_skipped(int16_t disk) {
  for (const TableEntry& e : g_table) account_disk_skipped(e.report, disk);
}

int handle_archive(int64_t n) {
  if (pass_skip_test(g_disk) == SKIP_PASSED) {
    table_skipped(g_disk);
    return ARCHIVE_DONE;
  }

  if (g_any_restore) {
    char archive[PATH_FIELD];
    archive_path(n, archive);
    panel_locate_activity_line();
    con_print(kActivityArchive, g_disk, archive);
    const int16_t r = disk_prompt(g_disk, DISK_FOR_ARCHIVE);
    if (r == DISK_STOP) exit_with_code(0);
    if (r == DISK_SKIP) {
      table_skipped(g_disk);
      pass_start_skip(g_disk);
      panel_show_activity("");
      return ARCHIVE_DONE;
    }
    // The accepted disk's own ID file says whether its archives lie in
    // subdirectories; the disk before it may have said otherwise.
    archive_path(n, archive);
    if (extract(archive) == ARCHIVE_STOP) return ARCHIVE_STOP;
  }
  archives_done++;
  panel_show_archives_done();
  panel_show_activity("");
  return ARCHIVE_DONE;
}

}  // namespace

int16_t restore_format0() {
  skip_disk = 0;
  g_indexed = false;
  g_index.clear();
  g_next = 0;
  account_format0_start();
  panel_show_totals();
  // The number is wider than the count, so that a count at the type's limit
  // still ends the walk.
  for (int64_t n = 1; n <= archive_count; n++) {
    const bool gap = g_indexed && !has_records(n);
    if (!gap) {
      if (gather(n) == GATHER_STOP) return PASS_STOPPED;
      if (!g_table.empty() && handle_archive(n) == ARCHIVE_STOP) return PASS_STOPPED;
    }
    if (con_key_waiting()) {
      if (check_stop_request() == STOP_END) return PASS_STOPPED;
    } else if (g_indexed && !has_records(n + 1)) {
      // A run of numbers without records has nothing to do but the stop
      // check, and no key waits: the walk goes on at the next archive.
      if (g_next >= g_index.size()) break;
      n = g_index[g_next].archive - 1;
    }
  }
  return PASS_DONE;
}

void format0_reset_state() {
  g_index.clear();
  g_index.shrink_to_fit();
  g_indexed = false;
  g_next = 0;
  g_table.clear();
  g_any_restore = false;
  g_disk = 0;
}

RESET_REGISTER(format0_reset_state, RESET_STAGE_PROGRAM);
