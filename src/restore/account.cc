#include "restore/account.h"

#include <cstring>
#include <vector>

#include "core/settings.h"
#include "console/sjis.h"
#include "core/report.h"
#include "platform/dos/dos.h"
#include "platform/dos/lharesults.h"
#include "restore/archiver_run.h"
#include "restore/decide.h"
#include "restore/salvage_file.h"

namespace {

std::vector<int> g_run;          // the entries the next archiver run is for
int16_t g_join_why = 0;          // the last join's failure
int32_t g_join_volume = 0;

// A path as members and records are matched: no drive, no leading
// separator, '/' read as '\', letters in upper case (ASCII and full width).
std::string match_form(const std::string& path) {
  std::string s = path;
  if (s.size() >= 2 && s[1] == ':') s.erase(0, 2);
  for (size_t i = 0; i < s.size(); i++) {
    if (sjis_is_lead_byte(static_cast<uint8_t>(s[i])) && i + 1 < s.size()) {
      i++;
    } else if (s[i] == '/') {
      s[i] = '\\';
    }
  }
  while (!s.empty() && s[0] == '\\') s.erase(0, 1);
  std::vector<char> buf(s.begin(), s.end());
  buf.push_back(0);
  sjis_strupr(buf.data());
  return buf.data();
}

// True when the target lies on a drive that the machine has (a target
// without a drive lies on the current one).
bool drive_present(const char* target) {
  if (target[0] == 0 || target[1] != ':') return true;
  char letter = target[0];
  if (letter >= 'a' && letter <= 'z') letter = char(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'Z') return false;
  int fixed = 0;
  return dos_ioctl_removable(letter - 'A' + 1, &fixed) != DOSERR_INVALID_DRIVE;
}

const char* leave_text(int16_t reason) {
  switch (reason) {
    case LEAVE_NO_TARGET: return "no target path can be formed for it";
    case LEAVE_NOT_SELECTED: return "not selected by /F";
    case LEAVE_NOT_NEWER: return "the existing file is as new or newer";
    case LEAVE_SAME_TIME: return "the existing file has the same date and time";
    case LEAVE_TIME_UNKNOWN: return "the existing file's time cannot be read";
    case LEAVE_ANSWERED_NO: return "answered no";
    default: return "left";
  }
}

std::string start_failure(int error) {
  char reason[32];
  archiver_failure_reason(error, reason);
  return std::string("the archiver could not be started: ") + reason + " (DOS error " +
         std::to_string(error) + ")";
}

// The member results of a run of the machine's LHA, given to its entries.
void settle_by_members(const std::vector<LhaResult>& results, bool testing) {
  std::string run_failure;       // what broke the run off, or a member without a name
  for (const LhaResult& r : results) {
    if (r.kind == LHA_RESULT_ARCHIVE || (r.kind == LHA_RESULT_FAILED && r.path.empty()))
      if (run_failure.empty()) run_failure = r.detail;
  }
  for (int entry : g_run) {
    if (entry < 0) continue;
    const ReportEntry& e = report_entry(entry);
    if (e.settled) continue;
    const std::string key = match_form(e.path);
    const LhaResult* found = nullptr;
    for (const LhaResult& r : results) {
      if ((r.kind == LHA_RESULT_OK || r.kind == LHA_RESULT_KEPT || r.kind == LHA_RESULT_FAILED) &&
          !r.path.empty() && match_form(r.path) == key)
        found = &r;   // the last one wins: a later member replaced the earlier
    }
    if (found && found->kind == LHA_RESULT_OK) {
      if (testing && !e.pending) continue;   // tested, but not to be restored
      // The whole archive was extracted, also what the decision had left.
      report_settle(entry, REPORT_RESTORED,
                    testing     ? "tested: its CRC is right"
                    : e.pending ? ""
                                : "extracted with its archive; the decision had left it: " + e.detail);
    } else if (found && found->kind == LHA_RESULT_KEPT) {
      report_settle(entry, REPORT_LEFT, found->detail);
    } else if (found) {
      report_settle(entry, REPORT_FAILED, found->detail);
      // What the archiver kept of it follows its failed line.
      const LhaResult* kept = nullptr;
      for (const LhaResult* r = found + 1; r < results.data() + results.size(); r++) {
        if (r->kind == LHA_RESULT_SALVAGE && match_form(r->path) == key) kept = r;
        if (r->kind != LHA_RESULT_SALVAGE) break;
      }
      if (kept) salvage_member(entry, kept->detail);
    } else if (e.pending) {
      report_settle(entry, REPORT_FAILED, run_failure.empty() ? "not found in the archive" : run_failure);
    }
  }
}

}  // namespace

int account_entry(int32_t key) { return report_find(key); }

void account_format0_start() {
  for (int i = 0; i < report_count(); i++) {
    const ReportEntry& e = report_entry(i);
    if (e.split && settings.OVERFD != 1)
      report_settle(i, REPORT_SKIPPED, "split file, and OVERFD is not 1");
    else if (!e.split && e.archive < 1)
      report_settle(i, REPORT_SKIPPED, "archive number " + std::to_string(e.archive) +
                                           ": no archive of the set holds it");
  }
}

void account_disk_skipped(int entry, int16_t disk) {
  report_settle(entry, REPORT_SKIPPED, "disk " + std::to_string(disk) + " was skipped");
}

void account_split_passed(int entry) {
  report_settle(entry, REPORT_SKIPPED, "split file, and OVERFD is 0");
}

void account_path_cut(int entry) {
  report_settle(entry, REPORT_SKIPPED, "the listed path is longer than 63 bytes and was cut");
}

void account_not_one_word(int entry) {
  if (entry < 0 || !report_entry(entry).pending) return;
  report_settle(entry, REPORT_SKIPPED,
                "its path holds a blank or a leading - or /: it would not be one word of the "
                "archiver's command line");
}

void account_decided(int entry, int16_t decision, int16_t reason, const char* target) {
  if (decision == DECIDE_LEAVE) {
    report_leave(entry, leave_text(reason));
  } else if (decision == DECIDE_RESTORE) {
    if (!drive_present(target)) {
      report_settle(entry, REPORT_SKIPPED,
                    std::string("drive ") + target[0] +
                        ": is not on this machine; restore it to another drive with /R "
                        "(e.g. /R C:) or add the drive (--drive " +
                        target[0] + "=FOLDER)");
      return;
    }
    report_select(entry, target);
  }
}

void account_kept_protected(int entry) {
  report_settle(entry, REPORT_LEFT, "the protected file at the target was kept (answered no)");
}

void account_restored(int entry, const std::string& detail) {
  report_settle(entry, REPORT_RESTORED, detail);
}

void account_failed(int entry, const std::string& detail) {
  report_settle(entry, REPORT_FAILED, detail);
}

void account_join_failure(int16_t why, int32_t volume) {
  g_join_why = why;
  g_join_volume = volume;
}

void account_join_failed(int entry) {
  const std::string v = "volume " + std::to_string(g_join_volume);
  switch (g_join_why) {
    case JOIN_WHY_DISK_SKIPPED:
      report_settle(entry, REPORT_SKIPPED, "the disk of " + v + " was skipped");
      break;
    case JOIN_WHY_NOT_LISTED:
      report_settle(entry, REPORT_FAILED, "join failed: " + v + " is not in the list");
      break;
    default:
      report_settle(entry, REPORT_FAILED,
                    "join failed: " + v + " could not be read or appended to the join file");
      break;
  }
  g_join_why = 0;
}

int32_t account_join_failure_volume() { return g_join_volume; }

bool account_join_failure_damaged() {
  return g_join_why == JOIN_WHY_COPY_FAILED || g_join_why == JOIN_WHY_NOT_LISTED;
}

void account_run_begin() { g_run.clear(); }

void account_run_add(int entry) {
  if (entry >= 0) g_run.push_back(entry);
}

void account_run_end(int start_error, int exit_status, bool testing) {
  std::vector<LhaResult> results;
  if (start_error != 0) {
    for (int entry : g_run)
      if (report_entry(entry).pending) report_settle(entry, REPORT_FAILED, start_failure(start_error));
  } else if (lha_results_of_last_run(&results)) {
    settle_by_members(results, testing);
  } else {
    for (int entry : g_run) {
      if (!report_entry(entry).pending) continue;
      if (exit_status == 0)
        report_settle(entry, REPORT_RESTORED, "");
      else
        report_settle(entry, REPORT_FAILED,
                      "the archiver exited with status " + std::to_string(exit_status));
    }
  }
  g_run.clear();
}

void account_reset_state() {
  g_run.clear();
  g_join_why = 0;
  g_join_volume = 0;
}
