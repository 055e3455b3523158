// The run as every layer of VELKO sees it: the flags that start-up sets
// once and the banner. The one way an orderly run ends, exit_with_code,
// lies in console/exitrun.h.
#pragma once
#include <cstdint>

extern int16_t fkey_line_shown;   // the function-key line was shown at start
extern int16_t graphics_active;   // 1 while the graphic panel is in use
extern int16_t overfd_pass;       // 1 when the format-1 pass follows a format-0 pass

// What the host asked the run for (its --list and --check options): the
// restore itself, the catalogue of the set, or a restore with every write
// left out that tests each archive and reads each stored copy.
enum { RUN_RESTORE = 0, RUN_LIST = 1, RUN_CHECK = 2 };
extern int16_t run_mode;

// The banner line without its line feed: printed at start and at exit, and
// written inside the status panel.
extern const char velko_banner[];

void run_reset_state();
