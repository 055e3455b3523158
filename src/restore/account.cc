#include "restore/account.h"

#include <cstring>
#include <vector>

#include "core/settings.h"
#include "console/sjis.h"
#include "core/report.h"
#include "platform/base/hostlang.h"
#include "platform/base/resets.h"
#include "platform/dos/dos.h"
#include "platform/dos/imagedrive.h"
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

std::string leave_text(int16_t reason) {
  switch (reason) {
    case LEAVE_NO_TARGET: return htext_sjis("no target path can be formed for it");
    case LEAVE_NOT_SELECTED: return htext_sjis("not selected by /F");
    case LEAVE_NOT_NEWER: return htext_sjis("the existing file is as new or newer");
    case LEAVE_SAME_TIME: return htext_sjis("the existing file has the same date and time");
    case LEAVE_TIME_UNKNOWN: return htext_sjis("the existing file's time cannot be read");
    case LEAVE_ANSWERED_NO: return htext_sjis("answered no");
    default: return htext_sjis("left");
  }
}

std::string start_failure(int error) {
  char reason[32];
  archiver_failure_reason(error, reason);
  return htextf_sjis("the archiver could not be started: %s (DOS error %d)", reason, error);
}

// What the machine's LHA says of a member or an archive, as it writes it
// to its results file (English), for the catalogue: the whole texts, and
// the parts before and after ": " of the composed ones.
const char* const kLhaTexts[] = {
    htext_noop("CRC error"),
    htext_noop("CRC error, not written"),
    htext_noop("damaged header"),
    htext_noop("disk full"),
    htext_noop("refused (symbolic link)"),
    htext_noop("refused ('..' in the path)"),
    htext_noop("refused (no file name)"),
    htext_noop("refused (not a DOS name)"),
    htext_noop("a directory of that name is in the way"),
    htext_noop("skipped (the existing file is as new or newer)"),
    htext_noop("access denied (read-only file), not replaced"),
    htext_noop("access denied, not replaced"),
    htext_noop("out of memory"),
    htext_noop("not an LZH archive, or its first header is damaged"),
    htext_noop("write error"),
    htext_noop("read error in the archive"),
    htext_noop("cannot make the directory"),
    htext_noop("written, but the attributes not set"),
    htext_noop("the archive cannot be opened"),
    htext_noop("file not found"),
    htext_noop("path not found"),
    htext_noop("too many open files"),
    htext_noop("access denied"),
    htext_noop("invalid drive"),
    htext_noop("write-protected disk"),
    htext_noop("drive not ready"),
    htext_noop("data error on the disk"),
    htext_noop("disk error"),
};

// The texts of the machine's LHA with numbers or names in them: each %s
// stands for what it put there, which is kept as it is.
const char* const kLhaFormats[] = {
    htext_noop("damaged data (%s of %s bytes), not written"),
    htext_noop("damaged data (%s of %s bytes)"),
    htext_noop("unsupported method %s"),
    htext_noop("no target directory %s"),
    htext_noop("DOS error %s"),
};

// The parts of `text` that the format's %s stand for, when the text is the
// format filled in (each part not empty; a part ends where the format's next
// words first follow).
bool fills(const std::string& format, const std::string& text, std::vector<std::string>* parts) {
  parts->clear();
  size_t f = 0, t = 0;
  while (f < format.size()) {
    const size_t mark = format.find("%s", f);
    const std::string words = format.substr(f, mark == std::string::npos ? std::string::npos : mark - f);
    if (text.compare(t, words.size(), words) != 0) return false;
    t += words.size();
    if (mark == std::string::npos) return t == text.size();
    f = mark + 2;
    const size_t next = format.find("%s", f);
    const std::string after = format.substr(f, next == std::string::npos ? std::string::npos : next - f);
    const size_t end = after.empty() ? text.size() : text.find(after, t + 1);
    if (end == std::string::npos || end <= t) return false;
    parts->push_back(text.substr(t, end - t));
    t = end;
  }
  return t == text.size();
}

// A text of the machine's LHA (Shift-JIS) in the user's language: a text of
// the tables whole, or "PART: PART" with both parts of it; any other text
// stays as the LHA wrote it.
std::string lha_text(const std::string& text) {
  auto known = [](const std::string& t, std::string* out) {
    for (const char* english : kLhaTexts) {
      if (t == english) {
        *out = htext_sjis(english);
        return true;
      }
    }
    return false;
  };
  auto filled = [](const std::string& t, std::string* out) {
    std::vector<std::string> parts;
    for (const char* format : kLhaFormats) {
      if (!fills(format, t, &parts)) continue;
      *out = parts.size() == 1 ? htextf_sjis(format, parts[0].c_str())
                               : htextf_sjis(format, parts[0].c_str(), parts[1].c_str());
      return true;
    }
    return false;
  };
  // A read that met an image disk's unreadable sector names it last:
  // "read error in the archive: disk error (unreadable sector C12 H0 R3 on fd07.scp)".
  const size_t place = text.find(" (unreadable sector ");
  if (place != std::string::npos && text.back() == ')') {
    return lha_text(text.substr(0, place)) + " (" +
           imagedrive_unreadable_sjis(text.substr(place + 2, text.size() - place - 3)) + ")";
  }
  auto either = [&](const std::string& t, std::string* out) { return known(t, out) || filled(t, out); };
  std::string whole, head, tail;
  if (known(text, &whole)) return whole;
  const size_t colon = text.find(": ");
  if (colon != std::string::npos && either(text.substr(0, colon), &head) &&
      either(text.substr(colon + 2), &tail))
    return head + ": " + tail;
  if (filled(text, &whole)) return whole;
  return text;
}

// The member results of a run of the machine's LHA, given to its entries.
// cut_short: the run was ended on the way; an entry without a result stays
// as it is (not reached).
void settle_by_members(const std::vector<LhaResult>& results, bool testing, bool cut_short) {
  std::string run_failure;       // what broke the run off, or a member without a name
  bool passed_over = false;      // bytes after a damaged header were passed over
  for (const LhaResult& r : results) {
    if (r.kind == LHA_RESULT_ARCHIVE || (r.kind == LHA_RESULT_FAILED && r.path.empty()))
      if (run_failure.empty()) run_failure = lha_text(r.detail);
    if (r.kind == LHA_RESULT_PASSED) passed_over = true;
  }
  // A member that lay in a passed-over range has no result: its file failed
  // with the header that hid it.
  if (passed_over) run_failure = htext_sjis("damaged header");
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
      std::string detail;
      const size_t spare = found->detail.find(kLhaFromSpare);
      if (testing)
        detail = htext_sjis("tested: its CRC is right");
      else if (!e.pending)
        detail = htextf_sjis("extracted with its archive; the decision had left it: %s",
                             e.detail.c_str());
      // Which spare copy of its disk gave the member.
      if (spare != std::string::npos) {
        std::string from = found->detail.substr(spare + 2);
        if (!from.empty() && from.back() == ')') from.pop_back();
        from = lha_text(from);
        detail = detail.empty() ? from : detail + "; " + from;
      }
      report_settle(entry, REPORT_RESTORED, detail);
    } else if (found && found->kind == LHA_RESULT_KEPT) {
      report_settle(entry, REPORT_LEFT, lha_text(found->detail));
    } else if (found) {
      report_settle(entry, REPORT_FAILED, lha_text(found->detail));
      // What the archiver kept of it follows its failed line.
      const LhaResult* kept = nullptr;
      for (const LhaResult* r = found + 1; r < results.data() + results.size(); r++) {
        if (r->kind == LHA_RESULT_SALVAGE && match_form(r->path) == key) kept = r;
        if (r->kind != LHA_RESULT_SALVAGE) break;
      }
      if (kept) salvage_member(entry, kept->detail);
    } else if (e.pending && !cut_short) {
      report_settle(entry, REPORT_FAILED,
                    run_failure.empty() ? htext_sjis("not found in the archive") : run_failure);
    }
  }
}

}  // namespace

int account_entry(int32_t key) { return report_find(key); }

void account_format0_start() {
  for (int i = 0; i < report_count(); i++) {
    const ReportEntry& e = report_entry(i);
    if (e.split && settings.OVERFD != 1)
      report_settle(i, REPORT_SKIPPED, htext_sjis("split file, and OVERFD is not 1"));
    else if (!e.split && e.archive < 1)
      report_settle(i, REPORT_SKIPPED,
                    htextf_sjis("archive number %d: no archive of the set holds it",
                           static_cast<int>(e.archive)));
  }
}

void account_disk_skipped(int entry, int16_t disk) {
  report_settle(entry, REPORT_SKIPPED, htextf_sjis("disk %d was skipped", disk));
}

void account_split_passed(int entry) {
  report_settle(entry, REPORT_SKIPPED, htext_sjis("split file, and OVERFD is 0"));
}

void account_path_cut(int entry) {
  report_settle(entry, REPORT_SKIPPED,
                htext_sjis("the listed path is longer than 63 bytes and was cut"));
}

void account_not_one_word(int entry) {
  if (entry < 0 || !report_entry(entry).pending) return;
  report_settle(entry, REPORT_SKIPPED,
                htext_sjis("its path holds a blank or a leading - or /: it would not be one word of "
                      "the archiver's command line"));
}

void account_decided(int entry, int16_t decision, int16_t reason, const char* target) {
  if (decision == DECIDE_LEAVE && reason == LEAVE_NO_TARGET) {
    // Nothing was chosen here: the record names no place to restore to.
    report_settle(entry, REPORT_SKIPPED, leave_text(reason));
  } else if (decision == DECIDE_LEAVE) {
    report_leave(entry, leave_text(reason));
  } else if (decision == DECIDE_RESTORE) {
    if (!drive_present(target)) {
      report_settle(entry, REPORT_SKIPPED,
                    htextf_sjis("drive %1$c: is not on this machine; restore it to another drive "
                           "with /R (e.g. /R C:) or add the drive (--drive %1$c=FOLDER)",
                           target[0]));
      report_missing_drive(target[0]);
      return;
    }
    report_select(entry, target);
  }
}

void account_kept_protected(int entry) {
  report_settle(entry, REPORT_LEFT,
                htext_sjis("the protected file at the target was kept (answered no)"));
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
  const int v = static_cast<int>(g_join_volume);
  switch (g_join_why) {
    case JOIN_WHY_DISK_SKIPPED:
      report_settle(entry, REPORT_SKIPPED, htextf_sjis("the disk of volume %d was skipped", v));
      break;
    case JOIN_WHY_NOT_LISTED:
      report_settle(entry, REPORT_FAILED,
                    htextf_sjis("join failed: volume %d is not in the list", v));
      break;
    default:
      report_settle(entry, REPORT_FAILED,
                    htextf_sjis("join failed: volume %d could not be read or appended to the join "
                           "file",
                           v));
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
    settle_by_members(results, testing, false);
  } else {
    for (int entry : g_run) {
      if (!report_entry(entry).pending) continue;
      if (exit_status == 0)
        report_settle(entry, REPORT_RESTORED, "");
      else
        report_settle(entry, REPORT_FAILED,
                      htextf_sjis("the archiver exited with status %d", exit_status));
    }
  }
  g_run.clear();
  lha_results_forget();   // taken in: none of the next run's
}

void account_run_cut_short(bool testing) {
  std::vector<LhaResult> results;
  if (!g_run.empty() && lha_results_of_last_run(&results)) settle_by_members(results, testing, true);
  g_run.clear();
}

void account_reset_state() {
  g_run.clear();
  g_join_why = 0;
  g_join_volume = 0;
}

RESET_REGISTER(account_reset_state, RESET_STAGE_PROGRAM);
