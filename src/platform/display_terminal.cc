// Placeholder until the terminal display lands: there is no terminal display
// yet, so the headless display is always used.
#include "platform/display_terminal.h"

bool terminal_open() { return false; }
void terminal_before_key_read() {}
bool terminal_poll_key() { return false; }
void terminal_wait_key() {}
void terminal_bell() {}
void terminal_finish() {}
void terminal_suspend() {}
void terminal_resume() {}
