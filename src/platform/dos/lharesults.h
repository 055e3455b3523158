// How the machine's LHA tells its parent what became of each member: a
// results file, named by VELKO_LHA_RESULTS in velko-lha's environment, that
// the spawn makes for every run of LHA or LFD, reads after the child ended
// and removes. One line per result, LF-ended:
//
//   KIND <TAB> PATH <TAB> DETAIL
//
//   ok       PATH  the member was extracted (or tested) with its CRC right
//   kept     PATH  the existing file is as new or newer and was kept
//   failed   PATH  the member failed (DETAIL says why: "CRC error", ...); an
//                  empty PATH is a member whose header gave no name
//   missing  NAME  a name asked for on the command line is not in the archive
//   archive  PATH  the run failed as a whole or broke off: the archive cannot
//                  be read, no target directory (PATH the archive)
//   passed   PATH  a header failed and bytes of the archive were passed over
//                  to the next good header (PATH the archive, DETAIL where and
//                  how many): a member that lay there has no result of its own
//   salvage  PATH  after a member's failed line, with VELKO_LHA_SALVAGE set:
//                  what can be trusted of it, DETAIL "FILE RANGES": FILE the
//                  file left in the salvage folder ("-" for t, which writes
//                  nothing), RANGES the member's unreadable byte ranges
//                  ("16384-17407,20480-21503", 0-based, inclusive) or "crc"
//                  (every byte read, the CRC wrong)
//
// Before the result of a member stand the changes of folders the run made
// on the way (dirindex.h), host paths, for the parent's folder indexes:
//
//   made     PATH  file|dir          an entry was made
//   gone     PATH  file|dir          an entry was removed
//   moved    FROM  file|dir TO       an entry was renamed
//
// A reader passes over lines of a kind it does not know, so a file with a
// kind added later is still read.
//
// PATH is the stored path as the member lands below the target directory:
// drive and leading separator stripped, "." dropped, components joined by
// '\', Shift-JIS. In PATH and DETAIL every byte below 20h, 7Fh and '%' is
// written %XX (upper-case hex); all other bytes stand as they are.
#pragma once
#include <string>
#include <vector>

// The environment variable that names the results file.
extern const char kLhaResultsVariable[];   // "VELKO_LHA_RESULTS"
// How an ok result's DETAIL begins when the member was read from a spare
// copy of its disk: " (from the copy NAME)".
extern const char kLhaFromSpare[];   // " (from the copy "

enum {
  LHA_RESULT_OK = 0,
  LHA_RESULT_KEPT = 1,
  LHA_RESULT_FAILED = 2,
  LHA_RESULT_MISSING = 3,
  LHA_RESULT_ARCHIVE = 4,
  LHA_RESULT_PASSED = 5,
  LHA_RESULT_SALVAGE = 6,
};

struct LhaResult {
  int kind = LHA_RESULT_OK;
  std::string path;     // Shift-JIS
  std::string detail;   // Shift-JIS
};

// One line of the file, with its line feed.
std::string lha_result_encode(const LhaResult& result);
// A line without its line feed: false when it is no result line (an unknown
// kind, a wrong number of fields, a bad %XX).
bool lha_result_decode(const std::string& line, LhaResult* result);

// velko-lha's side: opens the file that VELKO_LHA_RESULTS names for
// appending (nothing is written when the variable is not set or the file
// cannot be opened). Each put writes its line at once, so that what was
// done is there even when the run is ended early. Returns true when open.
bool lha_results_open_from_environment();
void lha_results_put(const LhaResult& result);
void lha_results_close();

// The spawn's side. lha_results_make_file makes an empty file of its own
// for one run and returns the name to hand the child ("" when none could be
// made): the file is removed from its folder at once and lives only as long
// as the spawn holds it open (the name is that of the open descriptor under
// /proc/self/fd, which the child inherits), so that nothing is left behind
// however VELKO ends. lha_results_collect reads it, closes it and keeps
// what it held as the results of the last run (also of a run that was
// ended on the way: what it finished is on disk); lha_results_discard closes
// it unread (the child could not be started). lha_results_forget: the last
// run was no run of the machine's LHA.
std::string lha_results_make_file();
void lha_results_collect();
void lha_results_discard();
void lha_results_forget();
// The results of the last child program when it was the machine's LHA and
// its file could be read: true and *out; false otherwise (another program,
// or no file).
bool lha_results_of_last_run(std::vector<LhaResult>* out);

void lharesults_reset_state();
