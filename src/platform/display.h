// What shows the machine's screen: the terminal display (ncursesw) or the
// headless display (a transcript on stdout or $VELKO_TRANSCRIPT), with key
// input from the terminal or from the key script ($VELKO_KEYS, else stdin
// when it is not a terminal).
#pragma once
#include <cstdint>
#include <string>

enum DisplayKind { DISPLAY_NONE = 0, DISPLAY_HEADLESS, DISPLAY_TERMINAL };

// Chooses and opens the display: VELKO_DISPLAY=headless, or headless when
// stdin or stdout is not a terminal (or the locale is not UTF-8), else the
// terminal. Installs the SIGINT/SIGTERM/SIGHUP handling.
void display_open();
DisplayKind display_kind();
// Called by the keyboard before every blocking 01h/08h read (the
// transcript's "=== wait N (beeps B) ===").
void display_before_key_read();
// Called for every 0Bh poll that found the queue empty: the display may
// deliver a key into the queue (terminal input, or the key script's poll
// rule). Returns true when a key is now waiting.
bool display_poll_key();
// Blocks until a key is in the queue (a 01h/08h read on an empty queue).
// Ends the program the DOS way when the key script is used up.
void display_wait_key();
// The buzzer: one BEL, lasting 150 ms.
void display_bell();
// The last screen at the end of the program.
void display_finish_exit(int code);
void display_finish_break();
// Gives the real terminal to a child program and takes it back.
void display_suspend();
void display_resume();
void display_reset_state();
