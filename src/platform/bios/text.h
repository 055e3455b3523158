// The PC-98 text screen: text VRAM (in memory.h's regions), the console
// driver that shows what the program writes to standard output, and the
// int DCh services. Only a display backend draws VRAM; this module only
// keeps it.
//
// Cell words (A000:(row*80+col)*2): a single-byte character is its code with
// high byte 0; a double-byte character with JIS code (j1, j2) fills two
// cells: left = (j1 - 20h) | j2 << 8, right = the same with 80h added to the
// low byte. Attribute words at A200:same offset, the attribute in the low
// byte. A blank cell is code 0 with attribute E1h.
#pragma once
#include <cstddef>
#include <cstdint>

enum { TEXT_COLUMNS = 80, TEXT_ROWS = 25, TEXT_BLANK_ATTR = 0xE1 };

uint16_t tvram_char(int col, int row);
uint8_t tvram_attr(int col, int row);
void tvram_set(int col, int row, uint16_t code, uint8_t attr);

// The console driver: Shift-JIS text, "\n" (column 0 of the next row,
// scrolling at the last row of the scrolling area), CR (column 0), TAB (next
// multiple of 8), BEL (the buzzer), ESC[>1h / ESC[>1l (function-key line
// hidden / shown), ESC[>5h / ESC[>5l (cursor hidden / shown). Output goes to
// the cursor variables in 0060:0110h/011Ch in the attribute 0060:011Dh.
// A double-byte character at column 79 goes to the next row first. Other
// control bytes and other escape sequences are ignored. An escape sequence
// or a double-byte character may be split across writes.
void console_driver_write(const char* bytes, size_t count);

// int DCh, CL = 10h services.
void intdc_set_attribute(uint8_t attr);   // AH = 02h
void intdc_locate(int col, int row);      // AH = 03h
void intdc_clear_screen();                // AH = 0Ah, DL = 2; the cursor goes to (0, 0)

bool text_cursor_shown();
bool text_function_keys_shown();          // the 0060:0111h flag
// Counts the changes of VRAM seen so far, so that waits can see that the
// screen changed: each call compares VRAM with the copy the previous call
// kept and counts one change when they differ.
uint64_t text_change_count();
// BELs written since the last call (the transcript's beep count).
int text_take_bells();
// Shift-JIS pair <-> JIS X 0208 code (j1 << 8 | j2), by the standard
// arithmetic mapping (leads F0h-FCh give j1 7Fh-98h and come back the same).
uint16_t sjis_pair_to_jis(uint8_t lead, uint8_t trail);
// False (and both bytes 0) when j1 is not 21h-98h or j2 not 21h-7Eh.
bool jis_to_sjis_pair(uint16_t jis, uint8_t* lead, uint8_t* trail);
// The start state: VRAM blank (code 0, attribute E1h), cursor (0, 0),
// attribute E1h, the function-key line as the machine file says, cursor
// shown, no BEL counted, no escape sequence or lead byte pending, no change.
void text_reset_state();
