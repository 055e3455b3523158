/*
 * Runs the resets of the platform modules included below, one after another in a fixed sequence.
 * Sandbox::start() calls it before it parses a machine text, and the Sandbox destructor calls it
 * again after removing its folder.
 */
#include "platform/platform.h"

#include "platform/critical.h"
#include "platform/dirindex.h"
#include "platform/dos.h"
#include "platform/fkeys.h"
#include "platform/floppy.h"
#include "platform/hostpath.h"
#include "platform/machine.h"
#include "platform/memory.h"
#include "platform/display.h"
#include "platform/keyboard.h"
#include "platform/keyscript.h"
#include "platform/lio.h"
#include "platform/text.h"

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
  dirindex_reset_state();
  dos_reset_state();
}
