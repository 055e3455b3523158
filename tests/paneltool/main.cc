// velko-panel-test: a test tool, not a program for users. It starts the
// machine, the display and VELKO's start-up exactly as `velko` does, up to
// the status panel, and then waits for keys forever: each key read by
// con_wait_key (with its alarm) is written on the activity line. The
// end-to-end tests look at the screen and the key behaviour with it. Ctrl-C,
// a signal or the end of the key script ends it the DOS way.
#include <cstdio>

#include "app/velko.h"
#include "console/console.h"
#include "console/panel.h"
#include "platform/boot/boot.h"

namespace {

// The activity line of the layout in use.
void show_key(int key, long count) {
  char text[80];
  std::snprintf(text, sizeof text, "key %02Xh (%ld)", unsigned(key), count);
  panel_show_activity(text);
}

}  // namespace

int main(int argc, char** argv) {
  DosCommandLine line;
  if (platform_boot(argc, argv, "velko-panel-test", &line) != 0) return 2;
  velko_start_up(line.argc(), line.argv.data());
  for (long count = 1;; count++) show_key(con_wait_key(), count);
}
