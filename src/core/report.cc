#include "core/report.h"

#include <algorithm>
#include <cstdio>

#include "core/listrec.h"
#include "platform/base/hostlang.h"
#include "platform/base/names.h"
#include "platform/base/resets.h"

namespace {

std::vector<ReportEntry> g_entries;
std::vector<std::string> g_notes;
bool g_loaded = false;
std::string g_missing_drives;   // the letters of target drives the machine lacks, in order seen
int g_missing_files = 0;        // the files skipped for them

bool valid(int index) { return index >= 0 && index < static_cast<int>(g_entries.size()); }

// A path for the report: UTF-8 by the machine's name mapping, so that every
// byte that could break a row (a tab, a line feed) is %XX.
std::string report_path(const std::string& sjis) { return dos_name_to_host(sjis); }

// Free text for a column: UTF-8, with no tab or line end left in it.
std::string report_text(const std::string& sjis) {
  std::string out = sjis_to_utf8(sjis);
  for (char& c : out)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return out;
}

// YYMMDD as YYYY-MM-DD: YY 80-99 is 1980-1999, 00-79 2000-2079.
std::string listed_date(int32_t date) {
  const int32_t yy = date / 10000;
  const int32_t year = yy >= 0 && yy < 80 ? 2000 + yy : 1900 + yy;
  char out[32];
  std::snprintf(out, sizeof out, "%04d-%02d-%02d", static_cast<int>(year),
                static_cast<int>(date % 10000 / 100), static_cast<int>(date % 100));
  return out;
}

std::string listed_time(int32_t time) {
  char out[32];
  std::snprintf(out, sizeof out, "%02d:%02d:%02d", static_cast<int>(time / 10000),
                static_cast<int>(time % 10000 / 100), static_cast<int>(time % 100));
  return out;
}

}  // namespace

const char* report_status_word(int status) {
  switch (status) {
    case REPORT_RESTORED: return "restored";
    case REPORT_LEFT: return "left";
    case REPORT_SKIPPED: return "skipped";
    case REPORT_FAILED: return "failed";
    default: return "not reached";
  }
}

void report_begin_list() {
  g_entries.clear();
  g_notes.clear();
  g_loaded = true;
  g_missing_drives.clear();
  g_missing_files = 0;
}

bool report_list_loaded() { return g_loaded; }

int report_add(const ReportEntry& entry) {
  g_entries.push_back(entry);
  return static_cast<int>(g_entries.size()) - 1;
}

int report_add_record(int32_t key, int32_t line, int16_t kind, const ListFileRecord& record) {
  ReportEntry e;
  e.key = key;
  e.line = line;
  e.split = kind == LIST_SPLIT_FILE;
  e.disk = record.disk;
  e.archive = record.archive;
  e.date = record.date;
  e.time = record.time;
  e.attributes = record.attributes;
  e.path = record.path;
  return report_add(e);
}

int report_find(int32_t key) {
  auto it = std::lower_bound(g_entries.begin(), g_entries.end(), key,
                             [](const ReportEntry& e, int32_t k) { return e.key < k; });
  if (it == g_entries.end() || it->key != key) return -1;
  return static_cast<int>(it - g_entries.begin());
}

int report_count() { return static_cast<int>(g_entries.size()); }

const ReportEntry& report_entry(int index) { return g_entries.at(static_cast<size_t>(index)); }

void report_add_note(const std::string& text) { g_notes.push_back(text); }

const std::vector<std::string>& report_notes() { return g_notes; }

void report_select(int index, const std::string& target) {
  if (!valid(index) || g_entries[index].settled) return;
  ReportEntry& e = g_entries[index];
  e.status = REPORT_NOT_REACHED;
  e.pending = true;
  e.target = target;
  e.detail = htext_sjis("selected; the run ended before it was restored");
}

void report_leave(int index, const std::string& detail) {
  if (!valid(index) || g_entries[index].settled) return;
  ReportEntry& e = g_entries[index];
  e.status = REPORT_LEFT;
  e.pending = false;
  e.detail = detail;
}

void report_settle(int index, int status, const std::string& detail) {
  if (!valid(index) || g_entries[index].settled) return;
  ReportEntry& e = g_entries[index];
  e.status = status;
  e.pending = false;
  e.settled = true;
  e.detail = detail;
}

ReportTotals report_totals() {
  ReportTotals t;
  for (const ReportEntry& e : g_entries) {
    switch (e.status) {
      case REPORT_RESTORED: t.restored++; break;
      case REPORT_LEFT: t.left++; break;
      case REPORT_SKIPPED: t.skipped++; break;
      case REPORT_FAILED: t.failed++; break;
      default: t.not_reached++; break;
    }
  }
  return t;
}

std::string report_tsv() {
  std::string out = "status\tpath\ttarget\tdisk\tarchive\tdetail\n";
  for (const ReportEntry& e : g_entries) {
    out += report_status_word(e.status);
    out += '\t' + report_path(e.path);
    out += '\t' + (e.status == REPORT_RESTORED ? report_path(e.target) : std::string());
    out += '\t' + std::to_string(e.disk);
    out += '\t' + std::to_string(e.archive);
    out += '\t' + report_text(e.detail);
    out += '\n';
  }
  return out;
}

std::string report_summary_line(const std::string& report_file, bool check) {
  const ReportTotals t = report_totals();
  std::string out =
      "velko: " + (check ? htextf("check: %d intact, %d left, %d skipped, %d damaged", t.restored,
                                  t.left, t.skipped, t.failed)
                         : htextf("%d restored, %d left, %d skipped, %d failed", t.restored,
                                  t.left, t.skipped, t.failed));
  if (t.not_reached > 0) out += htextf(", %d not reached", t.not_reached);
  return out + htextf("; report: %s", report_file.c_str());
}

void report_missing_drive(char letter) {
  g_missing_files++;
  if (g_missing_drives.find(letter) == std::string::npos) g_missing_drives += letter;
}

std::string report_missing_drive_hint() {
  if (g_missing_files == 0) return "";
  std::string drives;
  for (char letter : g_missing_drives) {
    if (!drives.empty()) drives += " ";
    drives += std::string(1, letter) + ":";
  }
  const char first = g_missing_drives[0];
  return "velko: " + htextf("%1$d skipped for drive %2$s, which this machine lacks: restore them "
                            "to C: with velko /R C:, or give the drive a folder with "
                            "--drive %3$c=DIR",
                            g_missing_files, drives.c_str(), first);
}

std::string report_listing(int format, int disks) {
  std::string out = "# format " + std::to_string(format) + ", " + std::to_string(disks) + " disks\n";
  for (const ReportEntry& e : g_entries) {
    char attributes[8];
    std::snprintf(attributes, sizeof attributes, "%02X", e.attributes & 0xFF);
    out += std::to_string(e.disk) + '\t' + std::to_string(e.archive) + '\t' +
           listed_date(e.date) + '\t' + listed_time(e.time) + '\t' + attributes + '\t' +
           report_path(e.path) + '\t' + (e.split ? "yes" : "") + '\n';
  }
  return out;
}

void report_reset_state() {
  g_entries.clear();
  g_entries.shrink_to_fit();
  g_notes.clear();
  g_loaded = false;
  g_missing_drives.clear();
  g_missing_files = 0;
}

RESET_REGISTER(report_reset_state, RESET_STAGE_PROGRAM);
