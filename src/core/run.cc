/*
 * Holds the run's flags and the constant banner, and registers a reset that gives the flags their
 * initial values again.
 */
#include "core/run.h"

#include "platform/base/resets.h"

const char velko_banner[] = "VELKO (KOLMA restore tool) Version " VELKO_VERSION;

int16_t fkey_line_shown = 0;
int16_t graphics_active = 0;
int16_t overfd_pass = 0;
int16_t run_mode = RUN_RESTORE;

void run_reset_state() {
  fkey_line_shown = 0;
  graphics_active = 0;
  overfd_pass = 0;
  run_mode = RUN_RESTORE;
}

RESET_REGISTER(run_reset_state, RESET_STAGE_PROGRAM);
