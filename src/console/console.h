// Console services: every word VELKO shows and every key it takes goes
// through these. Positions are (column, row), columns 0-79, rows 0-24.
#pragma once
#include <cstdint>

enum { COLOUR_CYAN = 5, COLOUR_YELLOW = 6, COLOUR_WHITE = 7 };

extern int16_t message_column;     // 8 in the standard layout, 2 in the detailed one
extern int16_t prompt_repeated;    // set by prompt owners; read and cleared by con_wait_key
extern uint8_t text_screen_save[8000];   // 2000 character words, then 2000 attribute words

void con_clear_screen();
void con_locate(int col, int row);
void con_set_attribute(uint8_t colour);   // MONOCL not applied
void con_set_colour(uint8_t colour);      // 7 when MONOCL is non-zero
void con_print(const char* format, ...) __attribute__((format(printf, 1, 2)));
void con_set_put_position(int col, int row);
void con_put_text(const char* text);
void con_clear_box(int x1, int y1, int x2, int y2);
void con_clear_message_area();
int con_wait_key();                       // the key's code 0-255
void copy_text_screen(uint8_t* save_area, int direction);   // 0 screen -> area, 1 area -> screen
void con_mark_message_box(int active);
void con_beep();
bool con_key_waiting();
int con_read_key();
int con_read_key_echo();
void con_hide_function_keys();
void con_show_function_keys();
void con_hide_cursor();
void con_show_cursor();
// message_column from DSPMOD.
void con_update_message_column();
void console_reset_state();
