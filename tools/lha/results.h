// velko-lha's results for its parent: one line per member in the file that
// VELKO_LHA_RESULTS names (platform/lharesults.h gives the form), so that
// VELKO can tell which listed files came back. Without the variable nothing
// is written.
#pragma once
#include <string>

#include "platform/dos/lharesults.h"

struct LhaHeaderInfo;

// The member's path as the results give it: its stored components without a
// leading drive, empty, "." and ".." components, joined by '\'. For a member
// that lands, this is where it lands below the target directory; a refused
// one keeps the name that its listed file would have.
std::string lha_result_path(const LhaHeaderInfo& info);

// Opens the results file of the run (when the variable names one).
void lha_results_begin();
// A member's result: kind LHA_RESULT_OK, _KEPT or _FAILED. info null: a
// member whose header could not be read (it has no name).
void lha_result_member(const LhaHeaderInfo* info, int kind, const std::string& detail);
// What can be trusted of a failed member ("FILE RANGES"), after its failed line.
void lha_result_salvage(const LhaHeaderInfo& info, const std::string& detail);
// A name asked for that no member matched (after_damage: bytes of the
// archive were passed over, where it may have been).
void lha_result_missing(const std::string& name, bool after_damage);
// Bytes of the archive passed over after a header that failed.
void lha_result_passed(const std::string& archive, const std::string& detail);
// The run failed as a whole (the archive cannot be opened or read, no
// target directory).
void lha_result_archive(const std::string& archive, const std::string& detail);
void lha_results_end();
