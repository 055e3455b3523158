#include "platform/boot/platform.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/base/hooks.h"
#include "platform/base/hostlang.h"
#include "platform/base/memory.h"
#include "platform/base/resets.h"
#include "platform/base/sjis.h"
#include "platform/bios/critical.h"
#include "platform/bios/fkeys.h"
#include "platform/bios/keyboard.h"
#include "platform/bios/lio.h"
#include "platform/bios/text.h"
#include "platform/boot/reportfile.h"
#include "platform/dos/dirindex.h"
#include "platform/dos/dos.h"
#include "platform/dos/floppy.h"
#include "platform/dos/hostpath.h"
#include "platform/dos/imagedrive.h"
#include "platform/dos/lharesults.h"
#include "platform/dos/process.h"
#include "platform/dos/state.h"
#include "platform/dos/tempfiles.h"
#include "platform/dos/tempjournal.h"
#include "platform/dos/unfinished.h"
#include "platform/frontend/display.h"
#include "platform/frontend/keyscript.h"
#include "platform/frontend/progress.h"
#include "platform/machine/machine.h"

namespace {

// Current drive and directory from a DOS path "C:\DIR". The directory is
// looked up through the drive (so that it takes the names as they are on the
// host); when that fails (missing, empty slot) it is taken as written.
void set_current(const std::string& current) {
  char drive = current[0];
  host_path_set_current_drive(drive);
  std::string dir = sjis_clean_directory(current.substr(2));
  HostPath hp;
  if (host_path_resolve_dir((std::string(1, drive) + ":" + dir).c_str(), &hp) == 0 &&
      hp.dos_path.size() >= 3)
    dir = hp.dos_path.substr(2);
  host_path_set_current_dir(drive, dir);
}

}  // namespace

void machine_start() {
  dos_clear_environment();
  for (const auto& [name, value] : machine.environment) dos_setenv(name.c_str(), value.c_str());
  dos_set_program_path(machine.program.c_str());

  floppy_reset_state();
  floppy_set_reset_state();
  for (int i = 0; i < 26; i++) {
    const DriveConfig& d = machine.drives[i];
    char letter = char('A' + i);
    if (d.kind == DRIVE_FLOPPY && d.inserted >= 0) floppy_insert_index(letter, d.inserted);
    if (d.kind == DRIVE_DIR && d.has_free) dos_set_drive_budget(letter, d.free);
  }
  host_path_start();

  // Text VRAM blank and the console driver in its start state; the BIOS bytes.
  text_reset_state();
  lio_reset_state();   // framebuffer, palette and the graphics BIOS ROM (machine.graphics)
  mem_write8(0x0000, 0x054C, 0x00);
  mem_write8(0x0000, 0x054D, 0x00);
  dos_set_vector(0x24, critical_default_handler());
  // Abort answered to a critical error ends the run the DOS way, through
  // the end-of-run hook and the display's last screen.
  critical_set_abort_hook(dos_break);
  fkeys_reset_state();

  set_current(machine.current);

  if (const char* state = std::getenv("VELKO_STATE")) {
    if (machine_state_apply(state) != 0)
      std::fprintf(stderr, "velko: %s\n",
                   htext("VELKO_STATE is malformed; the machine starts without it"));
  }
}

void platform_reset_state() { resets_run(RESET_STAGE_MACHINE); }
