// The keyboard: a queue of PC-98 key codes, read through the DOS console
// input functions. Keys come from the display (terminal input) or from the
// key script (headless). Ctrl-C (03h) seen by any of the three functions
// ends the program the DOS way.
#pragma once
#include <cstdint>

int dos_read_key_echo();   // 01h: waits for a key, echoes it through the console driver
int dos_read_key();        // 08h: waits for a key, no echo
bool dos_key_waiting();    // 0Bh: true when a key is waiting

// Puts key codes into the queue (the display and the key script do this).
void keyboard_push(uint8_t code);
bool keyboard_empty();

// Ends the program the DOS way (Ctrl-C, a signal, the key script used up):
// no exit routine, the display writes its last screen, host status 130.
[[noreturn]] void dos_break();
// DOS function 4Ch: ends the program with a return code after the exit
// routine ran; the display writes its last screen.
[[noreturn]] void dos_exit(int code);
void keyboard_reset_state();
