/*
 * Keeps one 16-byte block; the interrupt-style calls check the key number and then use the plain
 * copy functions.
 */
#include "platform/bios/fkeys.h"

#include "platform/base/resets.h"

#include <cstring>

namespace {
uint8_t g_f10[16];
}

void fkey_get_f10(uint8_t out[16]) { std::memcpy(out, g_f10, sizeof g_f10); }
void fkey_set_f10(const uint8_t in[16]) { std::memcpy(g_f10, in, sizeof g_f10); }
int intdc_get_fkey(int key, uint8_t buf[16]) {
  // Returns before buf is touched, so the caller's bytes stay unchanged.
  if (key != FKEY_F10) return 1;
  fkey_get_f10(buf);
  return 0;
}

int intdc_set_fkey(int key, const uint8_t buf[16]) {
  if (key != FKEY_F10) return 1;
  fkey_set_f10(buf);
  return 0;
}

void fkeys_reset_state() { std::memset(g_f10, 0, sizeof g_f10); }

RESET_REGISTER(fkeys_reset_state, RESET_STAGE_MACHINE);
