// The status panel in text mode: the frame with the banner, the fixed labels
// of the status lines, and the screen set-up that draws them. The other
// modules print their counters, the activity line and the messages at the
// positions of the panel with con_locate and con_print.
//
// Standard layout (DSPMOD 0): frame columns 6-73, rows 14-23; banner at
// (19, 15); labels on row 18; activity line (8, 20); message area rows 20-22,
// columns 8-71.
// Detailed layout (DSPMOD non-zero): upper box columns 0-79, rows 1-8, banner
// at (18, 2), labels on row 5, activity line (2, 7); lower box rows 19-23
// with the message area rows 20-22, columns 2-77.
#pragma once

// Clears the screen, hides the function-key line and the cursor, draws the
// panel and its labels. Called at start-up and after a shell escape.
void setup_screen();
// The banner (velko_banner of the program flow) in yellow and the frame in
// cyan, written straight into VRAM.
void draw_text_panel();
// The labels of the status lines in cyan; the archive label of the detailed
// layout follows backup_format (KMA for 2, LZH otherwise).
void draw_panel_labels();
