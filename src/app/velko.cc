#include "app/velko.h"

#include "app/archiver.h"
#include "app/cmdline.h"
#include "app/endrun.h"
#include "app/envfile.h"
#include "console/console.h"
#include "console/exitrun.h"
#include "console/gfx.h"
#include "console/panel.h"
#include "core/backup_set.h"
#include "core/counts.h"
#include "core/paths.h"
#include "core/report.h"
#include "core/run.h"
#include "core/settings.h"
#include "core/texts.h"
#include "media/diskprompt.h"
#include "media/idfile.h"
#include "media/listload.h"
#include "platform/base/hostlang.h"
#include "platform/base/memory.h"
#include "platform/bios/keyboard.h"
#include "platform/dos/dos.h"
#include "platform/dos/process.h"
#include "restore/format0.h"
#include "restore/format1.h"
#include "restore/format2.h"
#include "restore/pass.h"

void velko_start_up(int argc, char** argv) {
  fkey_line_shown = mem_read8(SEG_DOS_WORK, OFF_FKEY_LINE);
  print_banner();
  setup_work_list_path();
  if (parse_command_line(argc, argv, 1) == CMDLINE_USAGE) exit_with_code(10);
  if (settings.env_file_path[0] == 0) default_env_file_path(dos_program_path());
  read_environment_file();
  setup_archiver();
  parse_command_line(argc, argv, 2);
  // Without the graphics layer the text panel serves the whole run.
  if (settings.GRPMOD == 1 &&
      gfx_start(settings.MONOCL == 0 ? GFX_PALETTE_16 : GFX_PALETTE_8) != GFX_OK)
    settings.GRPMOD = 0;
  graphics_active = settings.GRPMOD == 1 ? 1 : 0;
  setup_screen();
}

void velko_main(int argc, char** argv) {
  velko_start_up(argc, argv);
  build_id_file_path();
  // The disk that holds the backup list; accepting it sets the set's format
  // from its ID file. N ends the run here, before any list is loaded.
  if (disk_prompt(0, DISK_FOR_LIST) == DISK_STOP) exit_with_code(0);
  const int16_t loaded = load_backup_list();   // a list that vanished meanwhile leaves no work file
  if (run_mode == RUN_LIST) {
    // The catalogue of the set, printed once the run has ended; no pass
    // runs. Without a list it ends as the first pass would.
    if (loaded != LIST_COPIED) exit_with_code(14);
    endrun_set_listing(backup_format, disk_count);
    for (int i = 0; i < report_count(); i++)
      report_settle(i, REPORT_NOT_REACHED, htext_sjis("listed (--list), not restored"));
    exit_with_code(0);
  }
  // One restore pass, by the format that the list disk's ID file declared;
  // every disk accepted during a pass sets backup_format anew.
  const int16_t list_format = backup_format;
  if (list_format == 0) {
    if (restore_format0() == PASS_DONE && settings.OVERFD == 1) {
      // The split files of the set follow in the format-1 pass, which then
      // passes over every record but theirs.
      overfd_pass = 1;
      restore_format1();
    }
  } else if (list_format == 1) {
    overfd_pass = 0;
    restore_format1();
  }
  // The format-2 pass ends the run with exit code 0 however it ends.
  if (list_format == 2) restore_format2();
  exit_with_code(0);
}

