// The status panel in text mode: the frame with the banner, the fixed labels
// of the status lines, the screen set-up that draws them, and every place on
// the screen that the other modules write to: the message area and its
// column, the activity line, the counters and the archiver's output area.
// The panel is the one reader of DSPMOD for positions: setup_screen takes the
// layout from it once start-up has its settings (and again after a shell
// escape), and every position below follows the layout taken.
//
// Standard layout (DSPMOD 0): frame columns 6-73, rows 14-23; banner at
// (19, 15); labels on row 18; activity line (8, 20); message area rows 20-22,
// columns 8-71.
// Detailed layout (DSPMOD non-zero): upper box columns 0-79, rows 1-8, banner
// at (18, 2), labels on row 5, activity line (2, 7); lower box rows 19-23
// with the message area rows 20-22, columns 2-77.
#pragma once
#include <cstdint>

// The column of every message, question and dialog: 8 in the standard
// layout, 2 in the detailed one.
extern int16_t message_column;
// The rows of the message area: the message, its second line, the keys.
enum { MESSAGE_ROW = 20, MESSAGE_ROW_2 = 21, KEYS_ROW = 22 };

// Takes the layout from DSPMOD (0 standard, any other value detailed):
// message_column and every position of the panel. setup_screen calls it.
void panel_take_layout();
// True while the detailed layout is in use.
bool panel_detailed();
// True when the archiver gets a graphic window of its own while it runs: the
// detailed layout taken from DSPMOD 1, on the graphic panel.
bool panel_archiver_window();

// Takes the layout, clears the screen, hides the function-key line and the
// cursor, draws the panel and its labels. Called at start-up and after a
// shell escape.
void setup_screen();
// The banner (velko_banner of the program flow) in yellow and the frame in
// cyan, written straight into VRAM.
void draw_text_panel();
// The labels of the status lines in cyan; the archive label of the detailed
// layout follows backup_format (KMA for 2, LZH otherwise).
void draw_panel_labels();

// The message area: columns 8-71 (standard) or 2-77 (detailed) of rows 20-22.
struct PanelArea {
  int x1, y1, x2, y2;
};
PanelArea panel_message_area();

// The activity line: (8, 20), 60 columns wide, in the standard layout;
// (2, 7), 76 columns wide, in the detailed one.
void panel_locate_activity_line();
// The text over the whole activity line, padded with blanks ("" blanks it).
void panel_show_activity(const char* text);

// The counters, each printed in colour 7 over its label's blanks; a counter
// that the layout has no place for is not shown.
void panel_show_totals();               // disk_count, hash_line_count; detailed: archive_count
void panel_show_files_done();           // files_done
void panel_show_archives_done();        // archives_done (detailed)
void panel_show_disk(int16_t disk);     // the current disk at (18, 5) (detailed)
void panel_show_drive_flag(int16_t flag);   // "DrvFlag = %d" at (62, 7) (detailed)
// "結合中" at (72, 7) while split volumes are joined, blanked again after
// (detailed).
void panel_show_joining(bool joining);

// The archiver's output area: rows 0-11 above the standard panel, rows 9-23
// between the detailed layout's boxes and over its lower box; columns 0-79.
int panel_output_first_row();
int panel_output_last_row();

// The standard layout and message_column 8 again.
void panel_reset_state();
