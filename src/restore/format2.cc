#include "restore/format2.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "console/console.h"
#include "console/exitrun.h"
#include "console/panel.h"
#include "console/sjis.h"
#include "core/backup_set.h"
#include "core/counts.h"
#include "core/field.h"
#include "core/listrec.h"
#include "core/paths.h"
#include "core/run.h"
#include "core/settings.h"
#include "media/diskprompt.h"
#include "media/listload.h"
#include "platform/base/hostlang.h"
#include "platform/dos/dos.h"
#include "platform/dos/imagedrive.h"
#include "platform/dos/textstream.h"
#include "platform/frontend/progress.h"
#include "restore/account.h"
#include "restore/decide.h"
#include "restore/dialogs.h"
#include "restore/filecopy.h"
#include "restore/join.h"
#include "restore/pass.h"
#include "restore/salvage_file.h"

namespace {

// "E:\DATA\BU000012.KMA", or "E:\DATA\S001\BU001234.KMA" when the disk
// accepted last keeps its files in subdirectories.
void kma_file_name(int32_t n, char name[PATH_FIELD]) {
  backup_file_name(n, "DATA\\", "KMA", name);
  progress_item(name);   // the host's progress line names it
}

// The listed attributes of a line (cut at its line end).
uint8_t listed_attributes(const char* line) {
  const char* field = std::strlen(line) > LISTCOL_ATTRIBUTES ? line + LISTCOL_ATTRIBUTES : "";
  return static_cast<uint8_t>(parse_hex_attributes(field));
}

enum {
  COPY_RESTORED = 0,   // the target holds the file with its date, time and attributes
  COPY_LEFT = 1,       // the file is not restored (attributes kept, or the user went on)
  COPY_ABORTED = 2,    // A in the failure dialog: the pass ends
};

// What a failed copy (append_file's result) was, for the report.
// The sector of an image disk that the copy's read met, in the user's
// language: "unreadable sector C12 H0 R3 on fd07.scp".
std::string unreadable_place() { return imagedrive_unreadable_sjis(imagedrive_last_unreadable()); }

std::string copy_failure(int16_t result, const char* source) {
  if (result == COPY_NO_SOURCE) return htextf_sjis("the stored copy %s cannot be opened", source);
  if (result == COPY_NO_TARGET) return htext_sjis("the target cannot be created or replaced");
  if (!imagedrive_last_unreadable().empty())
    return htextf_sjis("a read error while copying %s (%s)", source, unreadable_place().c_str());
  return htextf_sjis("a read or write error while copying %s (a damaged disk or a full drive)",
                     source);
}

// A check: the stored copy read to its end, nothing written.
int check_copy(const char* source, const ListFileRecord& record, uint8_t attributes, int entry) {
  imagedrive_clear_last_unreadable();
  const int16_t result = append_file(source, "", COPY_READ_THROUGH);
  if (result == COPY_DONE) {
    account_restored(entry, htext_sjis("tested: read to its end"));
    return COPY_RESTORED;
  }
  account_failed(entry, result == COPY_NO_SOURCE
                            ? htextf_sjis("the stored copy %s is missing", source)
                            : imagedrive_last_unreadable().empty()
                                  ? htextf_sjis("the stored copy %s cannot be read to its end", source)
                                  : htextf_sjis("the stored copy %s cannot be read to its end (%s)", source,
                                                unreadable_place().c_str()));
  if (result == COPY_FAILED) salvage_stored_copy(entry, source, record, attributes);
  return COPY_LEFT;
}

// Copies source to target, with the attribute release that RSATRB asks
// for, and the failure dialog after a failed copy, until the copy works or
// the user goes on or aborts; the report's entry is told what came of it.
// Returns COPY_RESTORED, COPY_LEFT or COPY_ABORTED.
int copy_with_retries(const char* source, const char* target, const ListFileRecord& record,
                      uint8_t attributes, int entry) {
  if (run_mode == RUN_CHECK) return check_copy(source, record, attributes, entry);
  for (;;) {
    make_parent_directories(target);
    if (release_target_attributes(target) == RELEASE_LEAVE) {
      account_kept_protected(entry);
      return COPY_LEFT;
    }
    imagedrive_clear_last_unreadable();
    // The listed date and time go on the new file's handle, before it is
    // renamed over the target: the file is not opened again to date it. So
    // do the listed attributes where the handle can take them; read-only,
    // which would keep a failed copy from being deleted, is set by path once
    // the file is in place.
    uint16_t date_word, time_word;
    timestamp_words(record.date, record.time, &date_word, &time_word);
    bool attributes_given = false;
    const int16_t result =
        append_file_stamped(source, target, date_word, time_word, attributes, &attributes_given);
    if (result == COPY_DONE) {
      if (!attributes_given) dos_set_attr(target, attributes);
      account_restored(entry);
      return COPY_RESTORED;
    }
    switch (ask_restore_failure(target)) {
      case FAILURE_RETRY:
        break;
      case FAILURE_ABORT:
        account_failed(entry, copy_failure(result, source) + htext_sjis("; the run was stopped"));
        if (result == COPY_FAILED) salvage_stored_copy(entry, source, record, attributes);
        return COPY_ABORTED;
      case FAILURE_RELEASE: {
        // Only a directory keeps what it is; every other bit goes.
        uint8_t present;
        if (dos_get_attr(target, &present) == DOSERR_NONE)
          dos_set_attr(target, present & DOSATTR_DIRECTORY);
        break;
      }
      default:
        account_failed(entry, copy_failure(result, source));
        if (result == COPY_FAILED) salvage_stored_copy(entry, source, record, attributes);
        return COPY_LEFT;
    }
  }
}

enum {
  RECORD_COUNTED = 0,     // handled (restored or left): counted as processed
  RECORD_UNCOUNTED = 1,   // passed over with its disk: not counted
  RECORD_STOP = 2,        // the user stopped the run
};

// Decides, fetches and copies the file of one file or split-file record.
// join_name receives the join file's name for a split file.
// Returns RECORD_COUNTED, RECORD_UNCOUNTED or RECORD_STOP.
int restore_record(TextStream* list, const char* line, const ListFileRecord& record, bool split,
                   char join_name[PATH_FIELD], int entry) {
  char target[PATH_FIELD];
  const int16_t decision = pass_decide_record(entry, record, target);
  if (decision == DECIDE_STOP) return RECORD_STOP;
  if (decision != DECIDE_RESTORE) return RECORD_COUNTED;

  char source[PATH_FIELD];
  if (split) {
    make_temp_name(join_name, "TMP");
    if (join_volumes(record.path, join_name, list, target) == JOIN_FAILED) {
      const int32_t volume = account_join_failure_volume();
      const bool damaged = account_join_failure_damaged();
      account_join_failed(entry);
      if (damaged) salvage_split_file(entry, record, listed_attributes(line), volume);
      return RECORD_COUNTED;
    }
    std::memcpy(source, join_name, PATH_FIELD);
  } else {
    if (pass_record_disk(record.disk) == RECORD_DISK_SKIPPED) {
      account_disk_skipped(entry, record.disk);
      return RECORD_UNCOUNTED;
    }
    // Named after the prompt: the accepted disk's own ID file says whether
    // its files lie in subdirectories; the disk before it may have said
    // otherwise.
    kma_file_name(record.archive, source);
  }
  if (copy_with_retries(source, target, record, listed_attributes(line), entry) == COPY_ABORTED)
    return RECORD_STOP;
  return RECORD_COUNTED;
}

// Removes the join file of a split-file record (making its name again
// deletes a file of that name).
void remove_join_file(char join_name[PATH_FIELD]) {
  make_temp_name(join_name, "TMP");
  dos_delete(join_name);
}

// One line of the work list, whose report entry is `entry` (-1 none).
// Returns RECORD_STOP when the run ends here.
int handle_line(TextStream* list, char* line, int entry) {
  cut_at_newline(line);
  ListFileRecord record;
  const int16_t kind = parse_list_line(line, &record, nullptr);
  if (kind == LIST_VOLUME) return RECORD_COUNTED;
  const bool split = kind == LIST_SPLIT_FILE;
  if (split && settings.OVERFD == 0) {
    account_split_passed(entry);
    return RECORD_COUNTED;
  }

  char join_name[PATH_FIELD] = "";
  // While a disk is skipped, a split-file record is passed over without a
  // word: it has no disk of its own that could end the skip.
  const bool passed = split ? skip_disk != 0 : pass_skip_test(record.disk) == SKIP_PASSED;
  if (passed) account_disk_skipped(entry, skip_disk);
  if (!passed) {
    const int r = restore_record(list, line, record, split, join_name, entry);
    if (r == RECORD_STOP) {
      if (split && join_name[0] != 0) remove_join_file(join_name);
      return RECORD_STOP;
    }
    if (r == RECORD_COUNTED) {
      pass_count_record();
    }
    panel_show_activity("");
  }
  if (split) remove_join_file(join_name);
  if (con_key_waiting() && check_stop_request() == STOP_END) return RECORD_STOP;
  return RECORD_COUNTED;
}

}  // namespace

int16_t restore_format2() {
  skip_disk = 0;
  skip_files = 0;
  panel_show_totals();
  TextStream* list = ts_open(work_list_path, "r");
  if (list == nullptr) exit_with_code(14);
  char line[WORK_LINE_SIZE];
  for (;;) {
    const int entry = account_entry(ts_tell(list));
    if (!pass_read_line(list, line)) break;
    if (handle_line(list, line, entry) == RECORD_STOP) {
      ts_close(list);
      return PASS_STOPPED;
    }
  }
  ts_close(list);
  return PASS_DONE;
}

void make_parent_directories(const char* path) {
  char prefix[PATH_FIELD];
  copy_field(prefix, path);
  bool after_colon = false;
  for (int i = 0; prefix[i] != 0;) {
    const int length = text_char_length(prefix + i);
    if (length == 1 && prefix[i] == '\\' && i > 0 && !after_colon) {
      prefix[i] = 0;
      dos_mkdir(prefix);
      prefix[i] = '\\';
    }
    after_colon = length == 1 && prefix[i] == ':';
    i += length;
  }
}

void timestamp_words(int32_t date, int32_t time, uint16_t* date_word, uint16_t* time_word) {
  const int32_t hours = time / 10000;
  const int32_t minutes = (time % 10000) / 100;
  const int32_t seconds = time % 100;
  const int32_t yy = date / 10000;
  const int32_t month = (date % 10000) / 100;
  const int32_t day = date % 100;
  const int32_t year_field = yy >= 80 ? yy - 80 : yy + 20;
  // Computed in 32 bits, kept to the 16 bits of the words; a field out of
  // its range spills into its neighbour as it does on DOS.
  *time_word = static_cast<uint16_t>(hours * 2048 + (minutes & 0x3F) * 32 + (seconds & 0x3E) / 2);
  *date_word = static_cast<uint16_t>((year_field & 0x7F) * 512 + (month & 0x0F) * 32 + (day & 0x1F));
}

uint16_t parse_hex_attributes(const char* text) { return list_hex16(text, 0); }
