// The DOS console input functions 01h, 08h and 0Bh.
#include "platform/dos/keys.h"

#include <cstdint>

#include "platform/base/hooks.h"
#include "platform/bios/keyboard.h"
#include "platform/bios/text.h"
#include "platform/dos/floppy.h"
#include "platform/dos/process.h"

namespace {

enum : uint8_t { KEY_CTRL_C = 0x03 };

int read_key(bool echo) {
  frontend_before_key_read();
  if (keyboard_empty()) frontend_wait_key();
  const int key = keyboard_take();
  if (key < 0 || key == KEY_CTRL_C) dos_break();
  if (echo) {
    const char c = char(key);
    console_driver_write(&c, 1);
  }
  frontend_key_read();
  floppy_key_read();   // a prompt's answer: a single-image drive looks again at its medium
  return key;
}

}  // namespace

int dos_read_key_echo() { return read_key(true); }

int dos_read_key() { return read_key(false); }

bool dos_key_waiting() {
  frontend_check_signal();
  if (keyboard_empty() && !frontend_poll_key()) return false;
  if (keyboard_empty()) return false;
  if (keyboard_peek() == KEY_CTRL_C) {
    keyboard_take();
    dos_break();
  }
  return true;
}
