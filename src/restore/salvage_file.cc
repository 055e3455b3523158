#include "restore/salvage_file.h"

#include <string>
#include <vector>

#include "core/listrec.h"
#include "core/report.h"
#include "core/run.h"
#include "platform/base/hostlang.h"
#include "platform/base/resets.h"
#include "platform/dos/dos.h"
#include "platform/dos/salvage.h"
#include "restore/format2.h"

namespace {

// The volume the join is at.
struct Volume {
  int16_t index = 0, count = 0;
  std::string name;           // its volume file
  std::string join;           // the join file
  uint32_t offset = 0;        // the join file's size before it
};
Volume g_volume;

// Writes (or, in a check, only describes) the salvage of the entry's file
// (its listed path, date and time, and the attributes) and tells the entry.
void keep(int entry, const std::string& path, int32_t listed_date, int32_t listed_time,
          uint8_t attributes, const SalvageData& data, const std::vector<std::string>& notes = {}) {
  std::string what = data.unreadable.empty() && !notes.empty() ? "" : salvage_what(data);
  for (const std::string& note : notes) what += (what.empty() ? "" : "; ") + note;
  if (run_mode == RUN_CHECK) {
    report_add_salvage(entry, htextf("salvage: %s", what.c_str()), false);
    return;
  }
  uint16_t date = 0, time = 0;
  timestamp_words(listed_date, listed_time, &date, &time);
  std::string host, error;
  if (salvage_write(path, 'C', data, date, time, attributes, &host, &error) != 0) {
    report_add_salvage(entry, htextf("not salvaged: %s", error.c_str()), false);
    return;
  }
  report_add_salvage(entry, htextf("salvaged to %1$s: %2$s", host.c_str(), what.c_str()), true);
}

void keep(int entry, const ListFileRecord& record, uint8_t attributes, const SalvageData& data,
          const std::vector<std::string>& notes = {}) {
  keep(entry, record.path, record.date, record.time, attributes, data, notes);
}

// "16384-17407,20480-21503" into ranges; false when it is no such text.
bool parse_ranges(const std::string& text, std::vector<SalvageRange>* out) {
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(',', at);
    if (end == std::string::npos) end = text.size();
    const std::string one = text.substr(at, end - at);
    const size_t dash = one.find('-');
    if (dash == std::string::npos || dash == 0 || dash + 1 == one.size()) return false;
    if (one.find_first_not_of("0123456789-") != std::string::npos) return false;
    const uint64_t first = std::stoull(one.substr(0, dash));
    const uint64_t last = std::stoull(one.substr(dash + 1));
    if (last < first) return false;
    salvage_add_range(out, first, last);
    at = end + 1;
  }
  return !out->empty();
}

}  // namespace

void salvage_stored_copy(int entry, const char* source, const ListFileRecord& record,
                         uint8_t attributes) {
  if (!salvage_on() || entry < 0) return;
  SalvageData data;
  if (salvage_read_file(source, &data) != SALVAGE_READ_DAMAGED) return;
  keep(entry, record, attributes, data);
}

void salvage_volume_begin(int16_t index, int16_t count, const char* volume_name,
                          const char* join_name) {
  if (!salvage_on()) return;
  g_volume = Volume();
  g_volume.index = index;
  g_volume.count = count;
  g_volume.name = volume_name;
  g_volume.join = join_name;
  DosFileStatus st;
  if (index > 1 && dos_file_status(join_name, &st) == DOSERR_NONE) g_volume.offset = st.size;
}

void salvage_split_file(int entry, const ListFileRecord& record, uint8_t attributes,
                        int32_t failed_volume) {
  const Volume begun = g_volume;
  g_volume = Volume();
  if (!salvage_on() || entry < 0 || begun.join.empty()) return;
  // The volume met is the one begun, or (not listed) the one after it.
  const bool at_begun = failed_volume == begun.index;
  if (!at_begun && failed_volume != begun.index + 1) return;
  // The volumes before it, as the join appended them.
  SalvageData data;
  if (failed_volume > 1 && salvage_read_file(begun.join.c_str(), &data) < 0) return;
  if (at_begun) data.bytes.resize(begun.offset);
  std::vector<std::string> notes;
  SalvageData volume;
  const int read = at_begun ? salvage_read_file(begun.name.c_str(), &volume) : SALVAGE_READ_NO_FILE;
  // A volume read whole failed for another reason (a full temporary drive):
  // nothing is damaged.
  if (read == SALVAGE_READ_WHOLE) return;
  if (read == SALVAGE_READ_DAMAGED) {
    const uint64_t base = data.bytes.size();
    data.bytes += volume.bytes;
    for (const SalvageRange& r : volume.unreadable)
      salvage_add_range(&data.unreadable, base + r.first, base + r.last);
  } else {
    // Its size is not known: the file ends where it would begin.
    notes.push_back(htextf("volume %1$d (from byte %2$llu on) cannot be read", int(failed_volume),
                           static_cast<unsigned long long>(data.bytes.size())));
  }
  // Nothing of it was read: nothing can be kept.
  if (data.bytes.empty()) return;
  const int32_t count = begun.count;
  if (failed_volume + 1 == count) notes.push_back(htextf("volume %d not read", int(count)));
  if (failed_volume + 1 < count)
    notes.push_back(htextf("volumes %1$d-%2$d not read", int(failed_volume + 1), int(count)));
  keep(entry, record, attributes, data, notes);
}

void salvage_member(int entry, const std::string& detail) {
  if (!salvage_on() || entry < 0) return;
  const ReportEntry& e = report_entry(entry);
  const size_t space = detail.find(' ');
  if (space == std::string::npos) return;
  const std::string file = detail.substr(0, space);
  const std::string ranges = detail.substr(space + 1);
  SalvageData data;
  if (ranges == "crc")
    data.crc_wrong = true;
  else if (!parse_ranges(ranges, &data.unreadable))
    return;
  if (run_mode != RUN_CHECK && !salvage_lha_take(file, &data.bytes)) {
    report_add_salvage(entry, htext("not salvaged: the archiver left no file for it"), false);
    return;
  }
  keep(entry, e.path, e.date, e.time, static_cast<uint8_t>(e.attributes), data);
}

void salvage_file_reset_state() { g_volume = Volume(); }
RESET_REGISTER(salvage_file_reset_state, RESET_STAGE_PROGRAM);
