#include "media/listload.h"

#include <cstring>
#include <string>

#include "console/console.h"
#include "console/exitrun.h"
#include "console/panel.h"
#include "core/counts.h"
#include "core/listrec.h"
#include "core/paths.h"
#include "core/report.h"
#include "core/run.h"
#include "core/settings.h"
#include "core/texts.h"
#include "platform/base/hostlang.h"
#include "platform/boot/hostout.h"
#include "platform/dos/textstream.h"

namespace {

// Reads the next piece of the list. A NUL byte inside the piece would end
// it early when written and join the rest of the list to it, shifting the
// columns of the next line; each one is made a blank instead. The buffer is
// filled with a non-zero byte first, so that the last NUL in it is the one
// that ends what was read.
char* read_piece(char* piece, TextStream* list) {
  std::memset(piece, 1, LIST_PIECE_SIZE);
  if (ts_gets(piece, LIST_PIECE_SIZE, list) == nullptr) return nullptr;
  int end = LIST_PIECE_SIZE - 1;
  while (piece[end] != 0) end--;
  for (int i = 0; i < end; i++)
    if (piece[i] == 0) piece[i] = ' ';
  return piece;
}

// Why the work list could not be made, naming the host folder of the
// temporary drive and what would help.
std::string work_list_failure() {
  const char drive = work_list_path[0];
  const std::string folder = host_folder_of_dos_path(work_list_path);
  if (folder.empty())
    return htextf("the work list %1$s could not be made: drive %2$c: has no host folder to write "
                  "in; give it one (--drive %2$c=DIR)",
                  work_list_path, drive);
  return htextf("the work list %1$s could not be made in %2$s: %3$s", work_list_path,
                host_shown_name(folder).c_str(),
                host_unwritable_folder_advice(folder, drive).c_str());
}

}  // namespace

int16_t load_backup_list() {
  char list_path[] = "@:\\KOLMA.LST";
  list_path[0] = settings.FDDDRV;
  // From here on the run accounts for the list's files, however it ends.
  report_begin_list();
  TextStream* list = ts_open(list_path, "r");
  if (list == nullptr) {
    report_add_note(htextf("the list %s could not be opened", list_path));
    return LIST_NOT_OPENED;
  }

  panel_show_activity(kNoticeLoadingList);
  TextStream* work = ts_open(work_list_path, "w");
  if (work == nullptr) {
    ts_close(list);
    report_add_note(work_list_failure());
    exit_with_code(13);
  }

  disk_count = 1;
  archive_count = 0;
  char piece[LIST_PIECE_SIZE];
  int32_t lines = 0;        // lines read whole
  bool line_start = true;   // the next piece begins a line
  while (read_piece(piece, list) != nullptr) {
    const int32_t at = ts_tell(work);
    if (ts_puts(piece, work) != 0) {
      ts_close(list);
      ts_close(work);
      report_add_note(htextf("the list could not be copied past line %d: the temporary drive is "
                             "full",
                             static_cast<int>(lines)));
      exit_with_code(16);
    }
    ListFileRecord record;
    const int16_t kind = parse_list_line(piece, &record, nullptr);
    if (record.disk > disk_count) disk_count = record.disk;
    if (record.archive > archive_count) archive_count = record.archive;
    if (record.mark == '#') hash_line_count++;
    // Every line that is a file or split-file record gets its entry in the
    // report; an empty line is none, nor is the tail of a long line.
    if (line_start && piece[0] != '\n' && kind != LIST_VOLUME)
      report_add_record(at, lines + 1, kind, record);
    line_start = std::strchr(piece, '\n') != nullptr;
    if (line_start) lines++;
  }
  // A read error ends the list as its end does; the report says so.
  if (ts_error(list))
    report_add_note(htextf("the list could not be read past line %d", static_cast<int>(lines)));
  ts_close(list);
  if (ts_close(work) != 0) {
    report_add_note(htext("the list could not be copied whole: the temporary drive is full"));
    exit_with_code(16);
  }

  panel_show_activity("");
  return LIST_COPIED;
}
