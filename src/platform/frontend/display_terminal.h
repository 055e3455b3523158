// The terminal display: ncursesw draws text VRAM on a UTF-8 terminal and
// turns terminal input into PC-98 key codes for the keyboard queue. The
// display dispatch (display.cc) calls these only after terminal_open()
// returned TERMINAL_OPENED.
//
// Waits must also wake up for display_signal_fd() (display.h) and call
// display_check_signal() when it is readable, so that SIGINT / SIGTERM /
// SIGHUP end the program the DOS way while the program waits for a key.
#pragma once
#include <sys/types.h>

#include "platform/base/hooks.h"   // PtyStart

enum {
  TERMINAL_OPENED = 0,     // the terminal display is in use
  TERMINAL_HEADLESS = 1,   // no UTF-8 locale (not even C.UTF-8): the headless display instead
  TERMINAL_UNUSABLE = 2,   // a terminal type that is not known or cannot move the cursor
};
// Takes the terminal. Other than TERMINAL_OPENED, one line on stderr has said
// why, and nothing of the terminal was changed. A terminal too small for the
// screen (less than 80x24) gets a notice to enlarge it and is waited for;
// keys typed meanwhile are dropped, and Ctrl-C or a signal ends the run the
// DOS way.
int terminal_open();
// The terminal to draw on: 1 standard output (the start value), 2 standard
// error. Called before terminal_open.
void terminal_use_output(int fd);
// Before every blocking 01h/08h read: the screen is brought up to date.
void terminal_before_key_read();
// A 0Bh poll on an empty queue: takes pending terminal input into the
// keyboard queue without waiting. True when a key is now waiting.
bool terminal_poll_key();
// A 01h/08h read on an empty queue: draws and waits until a key is in the
// keyboard queue.
void terminal_wait_key();
// One BEL: the terminal bell, lasting 150 ms.
void terminal_bell();
// The end of the program: the terminal is back in its normal state, and
// the final screen stays printed in the window with its rows where they
// were (the shell's prompt below its last row that holds anything).
void terminal_finish();
// Gives the terminal, in its normal state, to a child program / takes it
// back and redraws.
void terminal_suspend();
void terminal_resume();
// Brings the terminal up to date with VRAM now (a child's output landing on
// the emulated screen while VELKO waits for it).
void terminal_refresh();

// Runs a child on a pseudo-terminal while the screen is put away (between
// terminal_suspend and terminal_resume) and waits for it: the
// pseudo-terminal starts with the real terminal's modes and size and
// follows its size; the real terminal is raw meanwhile, so that every key
// goes to the child, the F10 key as the keys of the current F10 definition;
// what the child writes goes to the real terminal. A signal that VELKO
// caught, or the real terminal going away, hangs up the child. Returns 0
// with the child's wait status in *status, or the errno value of what
// failed (the pseudo-terminal, the start).
int terminal_run_on_pty(PtyStart start, void* context, int* status);
