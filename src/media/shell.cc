// The shell escape and the F10 key of the shell.
#include "media/shell.h"

#include <cstring>

#include "console/console.h"
#include "console/gfx.h"
#include "console/panel.h"
#include "core/run.h"
#include "core/settings.h"
#include "platform/base/resets.h"
#include "platform/bios/fkeys.h"
#include "platform/dos/dos.h"
#include "platform/dos/spawn.h"

namespace {

// The program-name buffer holds 75 characters and its terminator.
enum { SHELL_NAME_MAX = 75 };

}  // namespace

const uint8_t shell_f10_definition[16] = {0xFE, 'V', 'E', 'L', 'K', 'O', 'e', 'x',
                                          'i',  't', '\r', 0, 0, 0, 0, 0};
uint8_t saved_f10_definition[16] = {};

void set_shell_function_key(int mode) {
  if (mode != 0) {
    intdc_get_fkey(FKEY_F10, saved_f10_definition);
    intdc_set_fkey(FKEY_F10, shell_f10_definition);
  } else {
    intdc_set_fkey(FKEY_F10, saved_f10_definition);
  }
}

int shell_escape() {
  copy_text_screen(text_screen_save, 0);
  con_clear_screen();
  // The shell gets a blank graphic screen; the layer stays started and the
  // panel is drawn again after it.
  if (graphics_active == 1) gfx_clear();
  if (fkey_line_shown != 0) con_show_function_keys();
  con_show_cursor();

  const char* comspec = dos_getenv("COMSPEC");
  const char* program = comspec ? comspec : "COMMAND";
  // A name longer than the buffer is refused as a shell that cannot be
  // started would be: cutting it could name another program.
  const bool fits = std::strlen(program) <= SHELL_NAME_MAX;

  if (settings.FKYSET == 1) set_shell_function_key(2);
  if (fits) {
    int exit_code = 0;
    dos_exec(program, "", SPAWN_OUTPUT_TERMINAL, &exit_code);   // the result is ignored
  }
  if (settings.FKYSET == 1) set_shell_function_key(0);

  setup_screen();
  copy_text_screen(text_screen_save, 1);
  return 0;
}

void shell_reset_state() { std::memset(saved_f10_definition, 0, sizeof saved_f10_definition); }

RESET_REGISTER(shell_reset_state, RESET_STAGE_PROGRAM);
