#include "tests/support/reset.h"

#include "console/console.h"
#include "console/gfx.h"
#include "console/panel.h"
#include "core/backup_set.h"
#include "core/counts.h"
#include "core/paths.h"
#include "core/report.h"
#include "core/run.h"
#include "core/settings.h"
#include "media/crit.h"
#include "media/idfile.h"
#include "media/shell.h"
#include "platform/boot/platform.h"
#include "restore/account.h"
#include "restore/archiver_run.h"
#include "restore/decide.h"
#include "restore/format0.h"
#include "restore/salvage_file.h"

void reset_velko_state() {
  settings_reset_state();
  run_reset_state();
  paths_reset_state();
  counts_reset_state();
  backup_set_reset_state();
  console_reset_state();
  panel_reset_state();
  gfx_reset_state();
  crit_reset_state();
  idfile_reset_state();
  shell_reset_state();
  decide_reset_state();
  archiver_run_reset_state();
  format0_reset_state();
  report_reset_state();
  account_reset_state();
  salvage_file_reset_state();
}

void reset_all_state() {
  platform_reset_state();
  reset_velko_state();
}
