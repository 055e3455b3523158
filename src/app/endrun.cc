#include "app/endrun.h"

#include <errno.h>

#include <cstring>

#include "core/report.h"
#include "core/run.h"
#include "platform/base/hooks.h"
#include "platform/base/hostlang.h"
#include "platform/base/resets.h"
#include "platform/boot/hostout.h"
#include "platform/boot/reportfile.h"
#include "platform/dos/floppy.h"
#include "platform/dos/process.h"
#include "platform/frontend/display.h"
#include "platform/frontend/progress.h"
#include "restore/account.h"

namespace {

bool g_have_listing = false;  // --list: the catalogue is printed
int g_listing_format = 0;     // its header's numbers
int g_listing_disks = 0;
std::string g_write_error;    // the report file could not be written: why
bool g_strict = false;        // --strict

// Rows of the report and of the listing made and written this many at a
// time, so that neither text of a long list is held whole.
const int kRowsAPart = 4096;

}  // namespace

void endrun_register() {
  dos_set_end_of_run_hook(end_of_run);
  dos_set_after_run_hook(after_run);
}

void end_of_run(int, int) {
  g_write_error.clear();
  if (!report_list_loaded()) return;
  account_run_cut_short(run_mode == RUN_CHECK);
  int first = 0;
  report_file_write_parts(
      [&](std::string* part) {
        if (first > 0 && first >= report_count()) return false;
        *part = report_tsv_part(first, kRowsAPart);
        first += kRowsAPart;
        return true;
      },
      &g_write_error);
}

int after_run(int how, int code) {
  progress_clear();
  std::string err;
  if (report_list_loaded()) {
    for (const std::string& note : report_notes()) err += "velko: " + note + "\n";
    for (const std::string& line : floppy_unreadable_lines()) err += "velko: " + line + "\n";
    if (!g_write_error.empty()) err += g_write_error + "\n";
    const std::string hint = report_missing_drive_hint();
    if (!hint.empty()) err += hint + "\n";
    err += report_summary_line(report_file_path(), run_mode == RUN_CHECK) + "\n";
  }
  if (!err.empty()) host_to_stderr(err);
  if (g_have_listing) {
    // The catalogue in parts: written whole, or the run ends with 2.
    bool written = true;
    for (int first = 0; written && (first == 0 || first < report_count()); first += kRowsAPart)
      written = host_to_stdout(report_listing_part(g_listing_format, g_listing_disks, first, kRowsAPart));
    if (!written) {
      host_to_stderr("velko: " + htextf("the listing could not be written to standard output: %s",
                                        std::strerror(errno)) + "\n");
      return 2;
    }
  }
  const std::string transcript = display_transcript_failure();
  if (!transcript.empty()) {
    host_to_stderr("velko: " + transcript + "\n");
    return 2;
  }

  if (run_mode == RUN_RESTORE && how == END_EXIT) return endrun_strict_status(code & 0xFF);
  if (run_mode != RUN_CHECK || how != END_EXIT || code != 0) return code & 0xFF;
  // A check: every file restores intact, or was left by the selection.
  if (!report_list_loaded()) return 1;
  const ReportTotals t = report_totals();
  return t.skipped + t.failed + t.not_reached == 0 ? 0 : 1;
}

void endrun_set_strict(bool strict) { g_strict = strict; }

int endrun_strict_status(int status) {
  if (!g_strict || status != 0 || !report_list_loaded()) return status;
  const ReportTotals t = report_totals();
  return t.skipped + t.failed + t.not_reached == 0 ? 0 : 1;
}

void endrun_set_listing(int format, int disks) {
  g_listing_format = format;
  g_listing_disks = disks;
  g_have_listing = true;
}

void endrun_reset_state() {
  g_have_listing = false;
  g_listing_format = g_listing_disks = 0;
  g_write_error.clear();
  g_strict = false;
}

RESET_REGISTER(endrun_reset_state, RESET_STAGE_PROGRAM);
