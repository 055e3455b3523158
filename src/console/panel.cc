// The text status panel: the layout taken from DSPMOD, frame strings of NEC
// box-drawing characters, the banner and the fixed labels, and the places
// of the messages, the activity line, the counters and the archiver's output
// in the two layouts.
#include "console/panel.h"

#include "console/console.h"
#include "console/gfxpanel.h"
#include "core/backup_set.h"
#include "core/counts.h"
#include "core/run.h"
#include "core/settings.h"
#include "core/texts.h"
#include "platform/base/resets.h"
#include "platform/frontend/progress.h"

int16_t message_column = 8;

namespace {

// The value itself is kept, not just a flag: any non-zero value selects the detailed layout, but
// panel_archiver_window wants exactly 1. A later change of DSPMOD moves nothing until
// panel_take_layout runs again.
int16_t g_layout = 0;   // DSPMOD as setup_screen took it

// Shift-JIS pairs of the NEC box-drawing characters.
#define BOX_HORIZONTAL "\x86\xA2"
#define BOX_VERTICAL "\x86\xA4"
#define BOX_UPPER_LEFT "\x86\xAE"
#define BOX_UPPER_RIGHT "\x86\xB2"
#define BOX_LOWER_LEFT "\x86\xB6"
#define BOX_LOWER_RIGHT "\x86\xBA"
#define BOX_LEFT_T "\x86\xBE"
#define BOX_RIGHT_T "\x86\xC6"

#define BOX_H4 BOX_HORIZONTAL BOX_HORIZONTAL BOX_HORIZONTAL BOX_HORIZONTAL
#define BOX_H16 BOX_H4 BOX_H4 BOX_H4 BOX_H4
#define BOX_H32 BOX_H16 BOX_H16
#define BOX_H38 BOX_H32 BOX_H4 BOX_HORIZONTAL BOX_HORIZONTAL

// Standard layout: 32 horizontal lines between the ends, 68 cells.
const char kTopNormal[] = BOX_UPPER_LEFT BOX_H32 BOX_UPPER_RIGHT;
const char kSeparatorNormal[] = BOX_LEFT_T BOX_H32 BOX_RIGHT_T;
const char kBottomNormal[] = BOX_LOWER_LEFT BOX_H32 BOX_LOWER_RIGHT;
// Detailed layout: 38 horizontal lines, the full 80 cells.
const char kTopDetailed[] = BOX_UPPER_LEFT BOX_H38 BOX_UPPER_RIGHT;
const char kSeparatorDetailed[] = BOX_LEFT_T BOX_H38 BOX_RIGHT_T;
const char kBottomDetailed[] = BOX_LOWER_LEFT BOX_H38 BOX_LOWER_RIGHT;
const char kSide[] = BOX_VERTICAL;

// The archive label of the detailed layout; counters go over its blanks.
const char kArchivesLzh[] = "(LZH       /      )";
// Printed at column 59, the seven blanks fill columns 63-69 and the six after the slash 71-76, so
// the six-digit counters at 64 and 71 land inside them. Both labels need the same spacing.
const char kArchivesKma[] = "(KMA       /      )";

void put_at(int col, int row, const char* text) {
  con_set_put_position(col, row);
  con_put_text(text);
}

// A side on both edges of each row from first to last.
void put_sides(int left, int right, int first, int last) {
  for (int row = first; row <= last; ++row) {
    put_at(left, row, kSide);
    put_at(right, row, kSide);
  }
}

void print_at(int col, int row, const char* text) {
  con_locate(col, row);
  con_print("%s", text);
}

bool detailed() { return g_layout != 0; }

}  // namespace

void panel_take_layout() {
  g_layout = settings.DSPMOD;
  message_column = detailed() ? 2 : 8;
}

bool panel_detailed() { return detailed(); }

bool panel_archiver_window() { return g_layout == 1 && graphics_active == 1; }

void setup_screen() {
  // The frame, the labels and message_column all follow g_layout, so it is taken before anything
  // is drawn.
  panel_take_layout();
  con_clear_screen();
  con_hide_function_keys();
  con_hide_cursor();
  if (graphics_active == 0) {
    draw_text_panel();
  } else {
    draw_graphic_panel();
  }
  con_set_colour(COLOUR_WHITE);
  draw_panel_labels();
}

void draw_text_panel() {
  con_set_colour(COLOUR_YELLOW);
  if (!detailed()) {
    put_at(19, 15, velko_banner);
    con_set_colour(COLOUR_CYAN);
    put_at(6, 14, kTopNormal);
    // A box character is two cells wide: the left side fills columns 6-7 and the 32 horizontals
    // 8-71, so the right side starts at 72. The detailed frame gets 78 the same way, 0 + 2 + 38 *
    // 2.
    put_sides(6, 72, 15, 16);
    put_at(6, 17, kSeparatorNormal);
    put_sides(6, 72, 18, 18);
    put_at(6, 19, kSeparatorNormal);
    put_sides(6, 72, 20, 22);
    put_at(6, 23, kBottomNormal);
  } else {
    put_at(18, 2, velko_banner);
    con_set_colour(COLOUR_CYAN);
    put_at(0, 1, kTopDetailed);
    put_sides(0, 78, 2, 3);
    put_at(0, 4, kSeparatorDetailed);
    put_sides(0, 78, 5, 5);
    put_at(0, 6, kSeparatorDetailed);
    put_sides(0, 78, 7, 7);
    put_at(0, 8, kBottomDetailed);
    put_at(0, 19, kTopDetailed);
    put_sides(0, 78, 20, 22);
    put_at(0, 23, kBottomDetailed);
  }
  con_set_colour(COLOUR_WHITE);
}

void draw_panel_labels() {
  con_set_colour(COLOUR_CYAN);
  if (!detailed()) {
    print_at(11, 18, kLabelDisksStandard);
    print_at(46, 18, kLabelFilesStandard);
  } else {
    print_at(2, 5, kLabelDisksDetailed);
    print_at(32, 5, kLabelFilesDetailed);
    // The label is chosen as it is drawn, so a later change of backup_format shows only after the
    // labels are drawn again.
    print_at(59, 5, backup_format == 2 ? kArchivesKma : kArchivesLzh);
  }
  // The counters set no colour of their own, so they rely on white being left current here.
  con_set_colour(COLOUR_WHITE);
}

PanelArea panel_message_area() {
  // The left edge repeats message_column for the same layout, and the right edge is the last cell
  // before the frame's right side at 78 or 72; these have to change together.
  if (detailed()) return {2, MESSAGE_ROW, 77, KEYS_ROW};
  return {8, MESSAGE_ROW, 71, KEYS_ROW};
}

void panel_locate_activity_line() {
  if (detailed())
    con_locate(2, 7);
  else
    con_locate(8, 20);
}

void panel_show_activity(const char* text) {
  panel_locate_activity_line();
  // The padding wipes a longer earlier text. In the detailed layout it covers columns 2-77, and so
  // also the drive flag at 62 and the joining mark at 72. The widths are minimums: a longer text
  // is not cut.
  con_print(detailed() ? "%-76s" : "%-60s", text);
}

void panel_show_totals() {
  progress_totals(disk_count, static_cast<long>(hash_line_count));
  if (!detailed()) {
    con_locate(23, 18);
    // The fixed width right-aligns the number, so a smaller value also overwrites the digits of a
    // larger one.
    con_print("%3d", disk_count);
    con_locate(63, 18);
    con_print("%6ld", static_cast<long>(hash_line_count));
  } else {
    con_locate(24, 5);
    con_print("%3d", disk_count);
    con_locate(51, 5);
    con_print("%6ld", static_cast<long>(hash_line_count));
    con_locate(71, 5);
    con_print("%6ld", static_cast<long>(archive_count));
  }
}

void panel_show_files_done() {
  progress_files(static_cast<long>(files_done));
  if (!detailed())
    con_locate(53, 18);
  else
    con_locate(42, 5);
  con_print("%6ld", static_cast<long>(files_done));
}

void panel_show_archives_done() {
  if (!detailed()) return;
  con_locate(64, 5);
  con_print("%6ld", static_cast<long>(archives_done));
}

void panel_show_disk(int16_t disk) {
  // Comes before the early return, so the progress report is made in the standard layout too,
  // which shows no current disk.
  progress_disk(disk);
  if (!detailed()) return;
  con_locate(18, 5);
  con_print("%3d", disk);
}

void panel_show_drive_flag(int16_t flag) {
  if (!detailed()) return;
  con_locate(62, 7);
  con_print("DrvFlag = %d", flag);
}

void panel_show_joining(bool joining) {
  if (!detailed()) return;
  con_locate(72, 7);
  // The blanking branch prints six spaces, columns 72-77, the width of the label's three
  // double-width characters.
  if (joining)
    con_print("%s", kLabelJoining);
  else
    con_print("%-6s", "");
}

int panel_output_first_row() { return detailed() ? 9 : 0; }

int panel_output_last_row() { return detailed() ? 23 : 11; }

void panel_reset_state() {
  g_layout = 0;
  message_column = 8;
}

RESET_REGISTER(panel_reset_state, RESET_STAGE_PROGRAM);
