// The DOS console input functions over the keyboard queue. Ctrl-C (03h) seen
// by any of them ends the program the DOS way (dos_break).
#pragma once

int dos_read_key_echo();   // 01h: waits for a key, echoes it through the console driver
int dos_read_key();        // 08h: waits for a key, no echo
bool dos_key_waiting();    // 0Bh: true when a key is waiting
