#include "media/listload.h"

#include <cstring>

#include "console/console.h"
#include "console/panel.h"
#include "core/counts.h"
#include "core/listrec.h"
#include "core/paths.h"
#include "core/run.h"
#include "core/settings.h"
#include "core/texts.h"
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

}  // namespace

int16_t load_backup_list() {
  char list_path[] = "@:\\KOLMA.LST";
  list_path[0] = settings.FDDDRV;
  TextStream* list = ts_open(list_path, "r");
  if (list == nullptr) return LIST_NOT_OPENED;

  panel_show_activity(kNoticeLoadingList);
  TextStream* work = ts_open(work_list_path, "w");
  if (work == nullptr) {
    ts_close(list);
    exit_with_code(13);
  }

  disk_count = 1;
  archive_count = 0;
  char piece[LIST_PIECE_SIZE];
  while (read_piece(piece, list) != nullptr) {
    if (ts_puts(piece, work) != 0) {
      ts_close(list);
      ts_close(work);
      exit_with_code(16);
    }
    ListFileRecord record;
    parse_list_line(piece, &record, nullptr);
    if (record.disk > disk_count) disk_count = record.disk;
    if (record.archive > archive_count) archive_count = record.archive;
    if (record.mark == '#') hash_line_count++;
  }
  // A read error ends the list as its end does.
  ts_close(list);
  if (ts_close(work) != 0) exit_with_code(16);

  panel_show_activity("");
  return LIST_COPIED;
}
