/*
 * Turns each outcome of a run into a record of kind, name and detail for the shared results
 * writer, opened before the first record and closed after the last. Member names are rebuilt from
 * header components; archive names and unmatched names go in as given.
 */
#include "tools/lha/results.h"

#include "tools/lha/lha.h"

std::string lha_result_path(const LhaHeaderInfo& info) {
  std::string out;
  for (size_t i = 0; i < info.parts.size(); i++) {
    std::string p = info.parts[i];
    // "C:NAME" as the first component: the drive goes, the name stays.
    if (i == 0 && p.size() >= 2 && p[1] == ':' &&
        ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')))
      p = p.substr(2);
    // A bare "C:" is empty by now and drops out here: "C:", "..", "DIR", "A.TXT" gives DIR\A.TXT.
    if (p.empty() || p == "." || p == "..") continue;
    // Testing out rather than i keeps dropped leading components from leaving a leading backslash.
    if (!out.empty()) out += '\\';
    out += p;
  }
  return out;
}

void lha_results_begin() { lha_results_open_from_environment(); }

void lha_result_member(const LhaHeaderInfo* info, int kind, const std::string& detail) {
  lha_results_put({kind, info ? lha_result_path(*info) : std::string(), detail});
}

void lha_result_salvage(const LhaHeaderInfo& info, const std::string& detail) {
  lha_results_put({LHA_RESULT_SALVAGE, lha_result_path(info), detail});
}

void lha_result_missing(const std::string& name, bool after_damage) {
  lha_results_put({LHA_RESULT_MISSING, name, after_damage ? "damaged header" : "not in the archive"});
}

void lha_result_passed(const std::string& archive, const std::string& detail) {
  lha_results_put({LHA_RESULT_PASSED, archive, detail});
}

void lha_result_archive(const std::string& archive, const std::string& detail) {
  lha_results_put({LHA_RESULT_ARCHIVE, archive, detail});
}

void lha_results_end() { lha_results_close(); }
