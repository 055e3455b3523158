// The keyboard queue and the DOS console input functions 01h, 08h and 0Bh.
#include "platform/bios/keyboard.h"

#include <cstdio>
#include <cstdlib>
#include <deque>

#include "platform/frontend/display.h"
#include "platform/bios/text.h"

namespace {

enum : uint8_t { KEY_CTRL_C = 0x03 };
enum { BREAK_STATUS = 130 };

std::deque<uint8_t> g_queue;

int read_key(bool echo) {
  display_before_key_read();
  if (g_queue.empty()) display_wait_key();
  if (g_queue.empty()) dos_break();
  const uint8_t key = g_queue.front();
  g_queue.pop_front();
  if (key == KEY_CTRL_C) dos_break();
  if (echo) {
    const char c = char(key);
    console_driver_write(&c, 1);
  }
  display_key_read();
  return key;
}

}  // namespace

int dos_read_key_echo() { return read_key(true); }

int dos_read_key() { return read_key(false); }

bool dos_key_waiting() {
  display_check_signal();
  if (g_queue.empty() && !display_poll_key()) return false;
  if (g_queue.empty()) return false;
  if (g_queue.front() == KEY_CTRL_C) {
    g_queue.pop_front();
    dos_break();
  }
  return true;
}

void keyboard_push(uint8_t code) { g_queue.push_back(code); }

bool keyboard_empty() { return g_queue.empty(); }

void dos_break() {
  display_finish_break();
  g_queue.clear();
  std::fflush(nullptr);
  std::exit(BREAK_STATUS);
}

void dos_exit(int code) {
  display_finish_exit(code);
  std::fflush(nullptr);
  std::exit(code & 0xFF);
}

void keyboard_reset_state() { g_queue.clear(); }
