/*
 * Keeps one packed row per added record and turns the rows into totals, a TSV report, a catalogue
 * and a summary line. Adding an entry appends its texts to a shared byte store and looks up its
 * detail in a table of distinct strings; reading it back rebuilds full strings from those offsets
 * and indexes. Callers address entries by index, which a binary search recovers from a line's key,
 * so keys must be added in rising order. Selecting and leaving may replace each other until a
 * settle locks the outcome. The state lives in file-level variables, which are emptied when a new
 * list begins.
 */
#include "core/report.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

#include "core/listrec.h"
#include "platform/base/hostlang.h"
#include "platform/base/names.h"
#include "platform/base/resets.h"

namespace {

// One entry as the report keeps it: the numbers in place, the texts as
// places in the shared text store, the details as numbers of the distinct
// details (a run gives thousands of entries the same few details).
struct Packed {
  int32_t key;
  int32_t line;
  int32_t archive;
  int32_t date;
  int32_t time;
  uint32_t path;     // offset of the path in g_text
  uint32_t target;   // offset of the target in g_text, or kNoTarget / kTargetIsPath
  uint32_t detail;   // index into g_details
  int16_t disk;
  uint16_t attributes;
  // Three bits hold 0 to 7, enough for the five statuses; the writers mask with 7 to fit.
  uint8_t status : 3;
  uint8_t split : 1;
  uint8_t pending : 1;
  uint8_t settled : 1;
  uint8_t salvaged : 1;
};

// The two highest values are marks, not places in g_text, so they must be tested before a target
// is passed to stored_text. kTargetIsPath avoids storing the same text twice.
const uint32_t kNoTarget = 0xFFFFFFFFu;
const uint32_t kTargetIsPath = 0xFFFFFFFEu;
const size_t kLongestText = 0xFFFF;   // a stored text's length fits its two-byte prefix

std::vector<Packed> g_entries;
std::string g_text;   // every stored text: two bytes of length (low first), the bytes
std::vector<std::string> g_details(1);                 // [0] is ""
std::unordered_map<std::string, uint32_t> g_detail_of;
std::unordered_map<int, std::string> g_salvage;   // the few entries with a salvage: its text
std::vector<std::string> g_notes;
bool g_loaded = false;
std::string g_missing_drives;   // the letters of target drives the machine lacks, in order seen
int g_missing_files = 0;        // the files skipped for them

bool valid(int index) { return index >= 0 && index < static_cast<int>(g_entries.size()); }

// Appends the text behind its length and returns where the length starts. A text of 300 bytes
// (12Ch) gets the prefix 2Ch 01h; one longer than 65535 bytes is cut there. Rows keep offsets
// rather than pointers because g_text may move when it grows.
uint32_t store_text(const std::string& text) {
  const size_t n = std::min(text.size(), kLongestText);
  const uint32_t at = static_cast<uint32_t>(g_text.size());
  g_text += static_cast<char>(n & 0xFF);
  g_text += static_cast<char>(n >> 8);
  g_text.append(text, 0, n);
  return at;
}

std::string stored_text(uint32_t at) {
  // The casts to uint8_t keep a length byte of 80h or more from being sign-extended where char is
  // signed.
  const size_t n = static_cast<uint8_t>(g_text[at]) | static_cast<size_t>(static_cast<uint8_t>(g_text[at + 1])) << 8;
  return g_text.substr(at + 2, n);
}

uint32_t detail_number(const std::string& detail) {
  if (detail.empty()) return 0;
  auto it = g_detail_of.find(detail);
  if (it != g_detail_of.end()) return it->second;
  // The size before the push is the index that the new detail will have.
  const uint32_t n = static_cast<uint32_t>(g_details.size());
  g_details.push_back(detail);
  g_detail_of.emplace(detail, n);
  return n;
}

// Rows, texts and details go together, since a row's offsets and indexes mean nothing without the
// stores they point into. Swapping with an empty string gives up the text buffer, where clear()
// could keep its capacity. Details restart with the empty string because index 0 stands for "no
// detail".
void clear_entries() {
  g_entries.clear();
  g_entries.shrink_to_fit();
  std::string().swap(g_text);
  g_details.assign(1, std::string());
  g_detail_of.clear();
  g_salvage.clear();
}

// Rebuilds everything but the salvage text, which is kept by index and is added by report_entry.
// The path must be set before the target, which may be a copy of it.
ReportEntry unpacked(const Packed& p) {
  ReportEntry e;
  e.key = p.key;
  e.line = p.line;
  e.split = p.split;
  e.disk = p.disk;
  e.archive = p.archive;
  e.date = p.date;
  e.time = p.time;
  e.attributes = p.attributes;
  e.path = stored_text(p.path);
  e.target = p.target == kNoTarget ? std::string() : p.target == kTargetIsPath ? e.path : stored_text(p.target);
  e.status = p.status;
  e.pending = p.pending;
  e.settled = p.settled;
  e.detail = g_details[p.detail];
  e.salvaged = p.salvaged;
  return e;
}

// A path for the report: UTF-8 by the machine's name mapping, so that every
// byte that could break a row (a tab, a line feed) is %XX.
std::string report_path(const std::string& sjis) { return dos_name_to_host(sjis); }

// UTF-8 text for a column: no tab or line end left in it.
std::string row_text(std::string out) {
  // Replacing single bytes cannot damage a UTF-8 character, as the bytes of a multi-byte one are
  // all 80h or higher.
  for (char& c : out)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return out;
}

// Free text for a column from Shift-JIS.
std::string report_text(const std::string& sjis) { return row_text(sjis_to_utf8(sjis)); }

// YYMMDD as YYYY-MM-DD: YY 80-99 is 1980-1999, 00-79 2000-2079.
std::string listed_date(int32_t date) {
  // For 50401 (listed as 050401) yy is 5, so the year is 2005; the remainder 401 gives month 4 and
  // day 1. The calendar is not checked: a date of 0 prints as 2000-00-00.
  const int32_t yy = date / 10000;
  const int32_t year = yy >= 0 && yy < 80 ? 2000 + yy : 1900 + yy;
  char out[32];
  std::snprintf(out, sizeof out, "%04d-%02d-%02d", static_cast<int>(year),
                static_cast<int>(date % 10000 / 100), static_cast<int>(date % 100));
  return out;
}

// The number has lost its leading zeros, and %02d puts them back: 83000 becomes 08:30:00.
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
  clear_entries();
  g_notes.clear();
  g_loaded = true;
  g_missing_drives.clear();
  g_missing_files = 0;
}

bool report_list_loaded() { return g_loaded; }

// Appends a row and returns its position, which stays valid until the list is cleared, as rows are
// not removed singly. The entry's salvage text and salvaged flag are not taken over; they come
// through report_add_salvage.
int report_add(const ReportEntry& entry) {
  Packed p = {};
  p.key = entry.key;
  p.line = entry.line;
  p.archive = entry.archive;
  p.date = entry.date;
  p.time = entry.time;
  p.path = store_text(entry.path);
  p.target = entry.target.empty() ? kNoTarget : entry.target == entry.path ? kTargetIsPath : store_text(entry.target);
  p.detail = detail_number(entry.detail);
  p.disk = entry.disk;
  p.attributes = entry.attributes;
  p.status = static_cast<uint8_t>(entry.status & 7);
  p.split = entry.split;
  p.pending = entry.pending;
  p.settled = entry.settled;
  g_entries.push_back(p);
  return static_cast<int>(g_entries.size()) - 1;
}

// Target, status and detail keep their defaults, so the entry starts as "not reached" with no
// target.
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
  // Finds the first key not below the one sought. With keys 0, 104 and 230, a search for 50 stops
  // at 104, and the comparison that follows turns this into -1.
  auto it = std::lower_bound(g_entries.begin(), g_entries.end(), key,
                             [](const Packed& e, int32_t k) { return e.key < k; });
  if (it == g_entries.end() || it->key != key) return -1;
  return static_cast<int>(it - g_entries.begin());
}

int report_count() { return static_cast<int>(g_entries.size()); }

ReportEntry report_entry(int index) {
  if (!valid(index)) return ReportEntry();
  ReportEntry e = unpacked(g_entries[static_cast<size_t>(index)]);
  auto it = g_salvage.find(index);
  if (it != g_salvage.end()) e.salvage = it->second;
  return e;
}

void report_add_note(const std::string& text) { g_notes.push_back(text); }

const std::vector<std::string>& report_notes() { return g_notes; }

void report_select(int index, const std::string& target) {
  if (!valid(index) || g_entries[index].settled) return;
  Packed& e = g_entries[index];
  // Selecting undoes an earlier report_leave: the status goes back to "not reached" and the entry
  // is pending.
  e.status = REPORT_NOT_REACHED;
  e.pending = true;
  // The same target again (a pass that comes back to the entry) stores nothing.
  const std::string path = stored_text(e.path);
  // The marks are tested before stored_text is called on the old target, because as offsets they
  // would lie far outside g_text. An unchanged target keeps its offset, so repeated passes do not
  // grow the store.
  if (target.empty())
    e.target = kNoTarget;
  else if (target == path)
    e.target = kTargetIsPath;
  else if (e.target == kNoTarget || e.target == kTargetIsPath || stored_text(e.target) != target)
    e.target = store_text(target);
  // Written in advance, this detail already fits if the run stops here; a later leave or settle
  // replaces it. It is Shift-JIS because report_text converts details from that encoding.
  e.detail = detail_number(htext_sjis("selected; the run ended before it was restored"));
}

void report_leave(int index, const std::string& detail) {
  if (!valid(index) || g_entries[index].settled) return;
  Packed& e = g_entries[index];
  // A target from an earlier selection stays in the row, and the report shows it if the entry is
  // later settled as restored.
  e.status = REPORT_LEFT;
  e.pending = false;
  e.detail = detail_number(detail);
}

// The first settle wins: the settled flag makes later calls to this function, report_select and
// report_leave return without effect.
void report_settle(int index, int status, const std::string& detail) {
  if (!valid(index) || g_entries[index].settled) return;
  Packed& e = g_entries[index];
  e.status = static_cast<uint8_t>(status & 7);
  e.pending = false;
  e.settled = true;
  e.detail = detail_number(detail);
}

void report_add_salvage(int index, const std::string& text, bool written) {
  // Unlike the outcome calls, this one accepts a settled entry, since a salvage follows a failure
  // that has already been settled. A second call replaces both the text and the flag.
  if (!valid(index)) return;
  g_salvage[index] = text;
  g_entries[index].salvaged = written;
}

ReportTotals report_totals() {
  ReportTotals t;
  for (const Packed& e : g_entries) {
    switch (e.status) {
      case REPORT_RESTORED: t.restored++; break;
      case REPORT_LEFT: t.left++; break;
      case REPORT_SKIPPED: t.skipped++; break;
      case REPORT_FAILED:
        t.failed++;
        // Salvaged files are a subset of the failed ones, so they must not be added again when the
        // statuses are summed.
        if (e.salvaged) t.salvaged++;
        break;
      default: t.not_reached++; break;
    }
  }
  return t;
}

std::string report_tsv() { return report_tsv_part(0, report_count()); }

std::string report_tsv_part(int first, int count) {
  std::string out = first == 0 ? "status\tpath\ttarget\tdisk\tarchive\tdetail\n" : "";
  // Testing i - first avoids forming first + count, which could overflow for a very large count. A
  // first at or past the end gives no rows.
  for (int i = std::max(first, 0); i < report_count() && i - first < count; i++) {
    const ReportEntry e = report_entry(i);
    out += report_status_word(e.status);
    out += '\t' + report_path(e.path);
    out += '\t' + (e.status == REPORT_RESTORED ? report_path(e.target) : std::string());
    out += '\t' + std::to_string(e.disk);
    out += '\t' + std::to_string(e.archive);
    std::string detail = report_text(e.detail);
    // The salvage text is already UTF-8, so it goes through row_text alone; report_text would
    // convert it a second time. The "; " is left out when there is no detail before it.
    if (!e.salvage.empty()) detail += (detail.empty() ? "" : "; ") + row_text(e.salvage);
    out += '\t' + detail;
    out += '\n';
  }
  return out;
}

std::string report_summary_line(const std::string& report_file, bool check) {
  const ReportTotals t = report_totals();
  // A check uses the same counters in other words: restored reads as intact and failed as damaged.
  std::string out =
      "velko: " + (check ? htextf("check: %d intact, %d left, %d skipped, %d damaged", t.restored,
                                  t.left, t.skipped, t.failed)
                         : htextf("%d restored, %d left, %d skipped, %d failed", t.restored,
                                  t.left, t.skipped, t.failed));
  if (t.salvaged > 0) out += htextf(", %d salvaged", t.salvaged);
  if (t.not_reached > 0) out += htextf(", %d not reached", t.not_reached);
  if (report_file.empty()) return out + htext("; report not written");
  return out + htextf("; report: %s", host_shown_name(report_file).c_str());
}

// Each call counts a file, but a letter is kept once: calls for D, E and D give three files and
// the drives "DE".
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
  // The string has a first letter here, because the call that raises the file count above zero
  // also stores its letter.
  const char first = g_missing_drives[0];
  // The numbered arguments let a translated text use them in another order.
  return "velko: " + htextf("%1$d skipped for drive %2$s, which this machine lacks: restore them "
                            "to C: with velko /R C:, or give the drive a folder with "
                            "--drive %3$c=DIR",
                            g_missing_files, drives.c_str(), first);
}

std::string report_listing(int format, int disks) {
  return report_listing_part(format, disks, 0, report_count());
}

std::string report_listing_part(int format, int disks, int first, int count) {
  std::string out = first == 0 ? "# format " + std::to_string(format) + ", " + std::to_string(disks) + " disks\n" : "";
  for (int i = std::max(first, 0); i < report_count() && i - first < count; i++) {
    // Reads the packed row directly, which spares building the target and detail that the
    // catalogue does not print.
    const Packed& e = g_entries[static_cast<size_t>(i)];
    char attributes[8];
    // Two hex digits show the low byte of the attributes, so 0x21 prints as 21.
    std::snprintf(attributes, sizeof attributes, "%02X", e.attributes & 0xFF);
    out += std::to_string(e.disk) + '\t' + std::to_string(e.archive) + '\t' +
           listed_date(e.date) + '\t' + listed_time(e.time) + '\t' + attributes + '\t' +
           report_path(stored_text(e.path)) + '\t' + (e.split ? "yes" : "") + '\n';
  }
  return out;
}

// Differs from report_begin_list in the loaded flag, which goes back to false here.
void report_reset_state() {
  clear_entries();
  g_notes.clear();
  g_loaded = false;
  g_missing_drives.clear();
  g_missing_files = 0;
}

RESET_REGISTER(report_reset_state, RESET_STAGE_PROGRAM);
