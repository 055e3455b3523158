// Console services: every word VELKO shows and every key it takes goes
// through these. Positions are (column, row), columns 0-79, rows 0-24.
//
// Two ways reach the screen: console output (con_locate, then con_print
// through standard output to the console driver, in the attribute last set)
// and direct output (con_set_put_position, then con_put_text straight into
// text VRAM). Both share the console driver's cursor variables and current
// attribute in the DOS work area, so they agree on position and colour.
#pragma once
#include <cstdint>

// Colour codes: bits 0-2 the colour (1 blue, 2 red, 4 green), bit 4 reverse,
// bit 5 underline, bit 6 blink; bits 3 and 7 are ignored.
enum { COLOUR_CYAN = 5, COLOUR_YELLOW = 6, COLOUR_WHITE = 7 };

enum { TEXT_SCREEN_SAVE_SIZE = 8000 };

extern int16_t prompt_repeated;    // set by prompt owners; read and cleared by con_wait_key
extern uint8_t text_screen_save[TEXT_SCREEN_SAVE_SIZE];   // 2000 character words, then 2000 attribute words

// The text attribute made from a colour code: 5 -> A1h, 6 -> C1h, 7 -> E1h.
uint8_t con_attribute_of(uint8_t colour);

void con_clear_screen();                  // blanks the screen; cursor to (0, 0)
void con_locate(int col, int row);        // moves the console cursor
void con_set_attribute(uint8_t colour);   // MONOCL not applied
void con_set_colour(uint8_t colour);      // 7 when MONOCL is non-zero
// Formatted print at the cursor through standard output.
void con_print(const char* format, ...) __attribute__((format(printf, 1, 2)));
void con_set_put_position(int col, int row);   // the cursor variables only
void con_put_text(const char* text);      // straight into text VRAM from the cursor variables
void con_clear_box(int x1, int y1, int x2, int y2);   // inclusive; widened over half kanji
void con_clear_message_area();            // blanks the panel's message area; cursor to (message_column, 20)
int con_wait_key();                       // the key's code 0-255
void copy_text_screen(uint8_t* save_area, int direction);   // 0 screen -> area, 1 area -> screen
void con_mark_message_box(int active);    // 1 highlight, 0 normal (graphic panel only)
void con_beep();                          // one alarm tone (BEL)
bool con_key_waiting();                   // true when a key is waiting
int con_read_key();                       // waits for one key, no echo; 0-255
int con_read_key_echo();                  // as con_read_key, the console echoes the key
void con_hide_function_keys();
void con_show_function_keys();
void con_hide_cursor();
void con_show_cursor();
void console_reset_state();
