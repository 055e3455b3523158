/*
 * Ends a run in a fixed order and prints the text that belongs to its exit code. The work files go
 * first, then the screen is cleared and the graphics stopped, and the function-key line and cursor
 * come back. The banner and message follow the clearing, which would otherwise wipe them, and the
 * DOS exit comes last.
 */
#include "console/exitrun.h"

#include "console/console.h"
#include "console/gfx.h"
#include "core/paths.h"
#include "core/run.h"
#include "core/settings.h"
#include "core/texts.h"
#include "platform/dos/dos.h"
#include "platform/dos/process.h"

namespace {

// The message of an exit code from 10 to 19.
void print_code_message(int16_t code) {
  switch (code) {
    case 10:
      print_usage();
      break;
    case 11:
      // This text is a format that takes the path; the others go through %s, so a percent sign in
      // them would print as it stands.
      con_print(kExitEnvFileMissing, settings.env_file_path);
      break;
    case 13:
      con_print("%s", kExitNoWorkFile);
      break;
    case 14:
      con_print("%s", kExitWorkFileNotOpened);
      break;
    case 15:
      con_print("%s", kExitDiskError);
      break;
    case 16:
      con_print("%s", kExitTempDriveFull);
      break;
    case 17:
      con_print("%s", kExitNoMemory);
      break;
    case 18:
      con_print("%s", kExitTooManySettings);
      break;
    case 19:
      con_print("%s", kExitDisketteWriteError);
      con_print("%s", kExitNoWorkFile);
      break;
    default:   // 12 has no message
      break;
  }
}

}  // namespace

void print_banner() {
  con_set_attribute(COLOUR_CYAN);
  con_print("%s\n", velko_banner);
  con_set_attribute(COLOUR_WHITE);
}

void print_exit_message(int16_t code) {
  if (code < 10) return;
  con_print("\n");
  if (code <= 19) print_code_message(code);
}

void print_usage() { con_print("%s", kUsage); }

void exit_with_code(int16_t code) {
  // Neither file need exist: a failed delete is not reported.
  if (work_list_path[0] != 0) dos_delete(work_list_path);
  // Without the flag, archiver_path does not count as the run's own copy and is left on the disk.
  if (archiver_copied == 1) dos_delete(archiver_path);
  con_clear_screen();
  // A graphic panel that never started is not touched.
  if (graphics_active == 1) {
    gfx_clear();
    gfx_stop();
  }
  // velko_start_up reads this flag before its first output, so even the usage exit can rely on it.
  if (fkey_line_shown != 0) con_show_function_keys();
  con_show_cursor();
  print_banner();
  print_exit_message(code);
  dos_exit(code);
}

