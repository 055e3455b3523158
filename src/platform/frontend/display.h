// What shows the machine's screen: the terminal display (ncursesw) or the
// headless display (a transcript on stdout or $VELKO_TRANSCRIPT), with key
// input from the terminal or from the key script ($VELKO_KEYS, else stdin
// when it is not a terminal).
//
// Opening a display registers its routines below as the front end's hooks
// (base/hooks.h), through which the keyboard, the console driver, the spawn
// and the process end reach it; display_reset_state takes them away.
#pragma once
#include <cstdint>
#include <string>

enum DisplayKind { DISPLAY_NONE = 0, DISPLAY_HEADLESS, DISPLAY_TERMINAL };

// Chooses and opens the display: VELKO_DISPLAY=headless, or headless when
// stdin or the screen's stream (screen_fd: 1 stdout, 2 stderr, for a run
// whose stdout holds something else) is not a terminal (or the terminal
// display cannot be used), else the terminal, drawn on that stream.
// Installs the SIGINT/SIGTERM/SIGHUP handling (signals.h), registers the
// hooks and routes DOS handles 1 and 2 into the console driver. Headless:
// the transcript goes to $VELKO_TRANSCRIPT (created anew) or the screen's
// stream, with the attribute rows when VELKO_TRANSCRIPT_ATTRS=1; the keys
// come from $VELKO_KEYS, else from stdin when it is not a terminal, else
// there are none. A bad VELKO_KEYS, an unwritable transcript or, for the
// terminal display, a terminal type that is not known or cannot move the
// cursor: one line on stderr, host status 2.
void display_open(int screen_fd = 1);
// The headless display with the key script as it is set (keyscript.h) and
// the transcript on transcript_fd (-1: none), which the caller keeps open.
// Registers the hooks and puts a leading +TOKEN into the keyboard queue.
void display_open_headless(int transcript_fd, bool attrs);
DisplayKind display_kind();
// What went wrong with the headless transcript: "" when every screen was
// written, else one line (without "velko: " and line feed) naming where it
// went (standard output or $VELKO_TRANSCRIPT) and why.
std::string display_transcript_failure();
// Before every blocking 01h/08h read (the
// transcript's "=== wait N (beeps B) ===").
void display_before_key_read();
// Every 0Bh poll that found the queue empty: the display may
// deliver a key into the queue (terminal input, or the key script's poll
// rule). Returns true when a key is now waiting. Headless: an empty poll
// that follows 249 empty polls in a row with no screen change in between
// delivers the next key; when the script is used up, that 250th empty poll
// ends the program the DOS way.
bool display_poll_key();
// Blocks until a key is in the queue (a 01h/08h read on an empty queue).
// Ends the program the DOS way when the key script is used up.
void display_wait_key();
// After a 01h/08h read took a key: a +TOKEN that follows it is typed
// ahead into the queue.
void display_key_read();
// The buzzer: one BEL, lasting 150 ms on the terminal (headless: no wait).
void display_bell();
// The last screen at the end of the program ("=== exit CODE ===" /
// "=== break ===" in the transcript); only the first call of either counts.
void display_finish_exit(int code);
void display_finish_break();
// The read end of a pipe that becomes readable when SIGINT, SIGTERM or
// SIGHUP was caught, for waits to poll beside their input (-1 before
// display_open).
int display_signal_fd();
// Ends the program the DOS way when one of those signals was caught.
void display_check_signal();
void display_reset_state();
