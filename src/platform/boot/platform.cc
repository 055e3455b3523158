#include "platform/boot/platform.h"

#include "platform/bios/critical.h"
#include "platform/dos/dos.h"
#include "platform/bios/fkeys.h"
#include "platform/dos/floppy.h"
#include "platform/dos/hostpath.h"
#include "platform/machine/machine.h"
#include "platform/base/memory.h"
#include "platform/frontend/display.h"
#include "platform/bios/keyboard.h"
#include "platform/frontend/keyscript.h"
#include "platform/bios/lio.h"
#include "platform/bios/text.h"

void platform_reset_state() {
  machine_reset_state();
  memory_reset_state();
  text_reset_state();
  lio_reset_state();
  keyboard_reset_state();
  keyscript_reset_state();
  display_reset_state();
  critical_reset_state();
  floppy_reset_state();
  fkeys_reset_state();
  hostpath_reset_state();
  dos_reset_state();
}
