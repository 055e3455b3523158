// Interrupt 24h. The program's handlers are host functions; each gets a fake
// far address in a small registry so that the program can save, set and
// restore vector 24h in the interrupt table exactly as it does on DOS.
#include "platform/bios/critical.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/base/memory.h"
#include "platform/base/resets.h"

namespace {

const uint16_t kHandlerSegment = 0x1000;
const uint16_t kHandlerStep = 0x10;
const FarPtr kDefaultHandler = {0x1240, 0xF000};

std::vector<CritHandler> g_handlers;   // index i lives at 1000:(i+1)*10h
DosAbortHook g_abort_hook = nullptr;
int g_retry_key = -1;                  // drive, code and direction of the last Retry
int g_retries = 0;                     // Retry answers in a row for g_retry_key

CritHandler handler_at(FarPtr address) {
  if (address.seg != kHandlerSegment || address.off == 0 || address.off % kHandlerStep != 0)
    return nullptr;
  size_t index = address.off / kHandlerStep - 1;
  return index < g_handlers.size() ? g_handlers[index] : nullptr;
}

[[noreturn]] void abort_program() {
  if (g_abort_hook) g_abort_hook();
  std::fflush(nullptr);
  std::exit(130);
}

}  // namespace

FarPtr dos_handler_address(CritHandler handler) {
  FarPtr address;
  if (!handler) return address;
  size_t index = 0;
  while (index < g_handlers.size() && g_handlers[index] != handler) index++;
  if (index == g_handlers.size()) {
    if (index + 1 >= 0x10000 / kHandlerStep) return address;   // registry full
    g_handlers.push_back(handler);
  }
  address.seg = kHandlerSegment;
  address.off = uint16_t((index + 1) * kHandlerStep);
  return address;
}

FarPtr critical_default_handler() { return kDefaultHandler; }

void dos_set_vector(uint8_t number, FarPtr address) {
  mem_write16(0, uint16_t(number * 4), address.off);
  mem_write16(0, uint16_t(number * 4 + 2), address.seg);
}

FarPtr dos_get_vector(uint8_t number) {
  FarPtr address;
  address.off = mem_read16(0, uint16_t(number * 4));
  address.seg = mem_read16(0, uint16_t(number * 4 + 2));
  return address;
}

int raise_critical_error(int drive, int code, bool writing) {
  CritHandler handler = handler_at(dos_get_vector(0x24));
  if (!handler) {
    g_retry_key = -1;
    return CRIT_FAIL;
  }
  uint8_t ah = CRIT_AH_FAIL_OK | CRIT_AH_RETRY_OK | CRIT_AH_IGNORE_OK;
  if (writing) ah |= CRIT_AH_WRITING;
  uint16_t ax = uint16_t((ah << 8) | (drive & 0xFF));
  uint16_t di = uint16_t(code & 0xFF);
  uint8_t answer = handler(ax, di);
  int key = (drive & 0xFF) << 9 | (code & 0xFF) << 1 | (writing ? 1 : 0);
  switch (answer) {
    case CRIT_RETRY:
      if (key != g_retry_key) {
        g_retry_key = key;
        g_retries = 0;
      }
      if (++g_retries > CRIT_MAX_RETRIES) {
        g_retry_key = -1;
        return CRIT_FAIL;
      }
      return CRIT_RETRY;
    case CRIT_ABORT:
      abort_program();
    default:   // Fail, Ignore (taken as Fail) and anything else
      g_retry_key = -1;
      return CRIT_FAIL;
  }
}

void critical_begin_operation() { g_retry_key = -1; }

void critical_set_abort_hook(DosAbortHook hook) { g_abort_hook = hook; }

void critical_reset_state() {
  g_handlers.clear();
  g_abort_hook = nullptr;
  g_retry_key = -1;
  g_retries = 0;
  dos_set_vector(0x24, kDefaultHandler);
}

RESET_REGISTER(critical_reset_state, RESET_STAGE_MACHINE);
