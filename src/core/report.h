// The restore report: what became of every file record and split-file record
// of the loaded backup list. The list loader adds one entry per record, in
// list order (volume records have none); the restore passes then give each
// entry its outcome as they reach it. Whatever way the run ends, every entry
// has one status:
//
//   restored     written at its target (by the machine's LHA: with its CRC right)
//   left         not selected, or the existing file was kept, or the user said no
//   skipped      its disk was skipped, a split file with OVERFD 0, its path was
//                cut, its target drive is not on the machine, or no pass visits it
//   failed       the archiver, the copy or the join failed for it
//   not reached  the run ended before its turn came
//
// An outcome is provisional or settled. A decision (left, or selected and
// pending) is provisional: when the archiver then runs on the whole archive,
// its result for the member settles the entry. A settled entry keeps its
// outcome whatever comes after.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

enum ReportStatus {
  REPORT_NOT_REACHED = 0,
  REPORT_RESTORED = 1,
  REPORT_LEFT = 2,
  REPORT_SKIPPED = 3,
  REPORT_FAILED = 4,
};

// The status word of the report ("restored", ..., "not reached").
const char* report_status_word(int status);

struct ReportEntry {
  int32_t key = 0;          // where the record's line starts in the work list
  int32_t line = 0;         // its line number in the list, from 1
  bool split = false;       // a split-file record
  int16_t disk = 0;         // the list's numbers and fields
  int32_t archive = 0;
  int32_t date = 0;         // YYMMDD
  int32_t time = 0;         // HHMMSS
  uint16_t attributes = 0;
  std::string path;         // the listed path (Shift-JIS), as the record holds it
  std::string target;       // the DOS path it is restored to ("" none yet)
  int status = REPORT_NOT_REACHED;
  bool pending = false;     // selected for restoring, no outcome yet
  bool settled = false;     // the outcome is final
  std::string detail;       // what happened, in a few words (English)
  std::string salvage;      // what its salvage did (UTF-8: it names a host file), "" none
  bool salvaged = false;    // what could be trusted of it was written to the salvage folder
};

// A new list is being loaded: the entries and notes of an earlier one go.
void report_begin_list();
// True once report_begin_list was called in this run.
bool report_list_loaded();
// Adds the entry of one record (entries come in list order, keys rising).
// Returns its index.
int report_add(const ReportEntry& entry);
struct ListFileRecord;
// The entry of a file record or split-file record (kind LIST_FILE or
// LIST_SPLIT_FILE of core/listrec.h) whose line starts at key in the work
// list and is line `line` of the list. Returns its index.
int report_add_record(int32_t key, int32_t line, int16_t kind, const ListFileRecord& record);
// The index of the entry whose line starts at key, -1 when none has.
int report_find(int32_t key);
int report_count();
// A copy of the entry at the index (the report holds its entries packed, so
// that a list of a few hundred thousand records stays small); an empty entry
// for an index out of range.
ReportEntry report_entry(int index);

// A note printed on its own line before the summary line ("the list could
// not be read past line 12").
void report_add_note(const std::string& text);
const std::vector<std::string>& report_notes();

// Provisional outcomes. Neither changes a settled entry.
// report_select: chosen for restoring to target; stays "not reached" until
// an outcome settles it.
void report_select(int index, const std::string& target);
// report_leave: left by the decision (status left), with what left it.
void report_leave(int index, const std::string& detail);
// Settles the entry with a status and its detail, unless it is settled.
// A restored entry keeps the target that report_select gave it.
void report_settle(int index, int status, const std::string& detail);

// A failed entry's salvage (velko --salvage): the text (UTF-8) follows its
// detail in the report after "; " ("salvaged to PATH: bytes A-B
// unreadable"), and `written` counts it among the salvaged files.
void report_add_salvage(int index, const std::string& text, bool written);

struct ReportTotals {
  int restored = 0, left = 0, skipped = 0, failed = 0, not_reached = 0;
  int salvaged = 0;   // of the failed
};
ReportTotals report_totals();

// The report file's text: the header line "status\tpath\ttarget\tdisk\t
// archive\tdetail" and one row per entry in list order, UTF-8 (paths through
// the machine's name mapping, so a control byte or '%' is %XX), LF-ended.
// The target is given for restored rows only.
std::string report_tsv();
// The same text in parts, so that a long report need not be held whole: the
// header line when first is 0, then the rows of the entries [first, first +
// count) (those that exist).
std::string report_tsv_part(int first, int count);
// "velko: R restored, L left, S skipped, F failed[, K salvaged][, N not
// reached]; report: PATH" (the parts for salvaged and not reached only when
// there are any), without a line feed; for a check "velko: check: R intact,
// L left, S skipped, F damaged[, N not reached]; report: PATH"; "; report not
// written" in place of the path when report_path is "" (the report could not
// be written). In the user's language.
std::string report_summary_line(const std::string& report_path, bool check = false);

// A file was skipped because its target drive is not on the machine.
void report_missing_drive(char letter);
// The hint for such files, one line without its line feed ("" when none):
// how many, the drives, and what restores them (/R C:, --drive A=DIR).
std::string report_missing_drive_hint();
// The catalogue of the set: "# format F, N disks" and one row per entry,
// "disk\tarchive\tYYYY-MM-DD\tHH:MM:SS\tAA\tpath\tyes|", LF-ended.
std::string report_listing(int format, int disks);
// Its parts, as report_tsv_part gives the report's.
std::string report_listing_part(int format, int disks, int first, int count);

void report_reset_state();
