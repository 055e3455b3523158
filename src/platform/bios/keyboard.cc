// The keyboard queue.
#include "platform/bios/keyboard.h"

#include "platform/base/resets.h"

#include <deque>

namespace {

// Filled at the back and emptied at the front, so keys leave in arrival order.
std::deque<uint8_t> g_queue;
uint64_t g_taken = 0;   // keys taken since the reset

}  // namespace

void keyboard_push(uint8_t code) { g_queue.push_back(code); }

bool keyboard_empty() { return g_queue.empty(); }

// Codes are 0 to 255, so -1 cannot be mistaken for a key.
int keyboard_peek() { return g_queue.empty() ? -1 : g_queue.front(); }

int keyboard_take() {
  if (g_queue.empty()) return -1;
  const uint8_t key = g_queue.front();
  g_queue.pop_front();
  // Reached only after a real removal; peeking does not count.
  g_taken++;
  return key;
}

uint64_t keyboard_taken() { return g_taken; }

void keyboard_reset_state() {
  g_queue.clear();
  g_taken = 0;
}

RESET_REGISTER(keyboard_reset_state, RESET_STAGE_MACHINE);
