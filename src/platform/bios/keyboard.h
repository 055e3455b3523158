// The keyboard: a queue of PC-98 key codes. Keys come from the display
// (terminal input) or from the key script (headless); the DOS console input
// functions take them (dos/keys.h).
#pragma once
#include <cstdint>

// Puts key codes into the queue (the display and the key script do this).
void keyboard_push(uint8_t code);
bool keyboard_empty();
// The key at the front of the queue, -1 when it is empty.
int keyboard_peek();
// Takes the key at the front: its code, -1 when the queue is empty.
int keyboard_take();
// How many keys were taken since the start (the reset): a caller that kept
// what it saw until the user answered something can tell that moment.
uint64_t keyboard_taken();
// Empties the queue.
void keyboard_reset_state();
