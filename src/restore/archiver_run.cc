// The archiver command lines and run_archiver: the screen handed to the
// child and taken back, and the report of a child that cannot be started.
#include "restore/archiver_run.h"

#include <cstdio>
#include <cstring>

#include "console/console.h"
#include "console/gfxpanel.h"
#include "console/panel.h"
#include "core/paths.h"
#include "core/run.h"
#include "core/settings.h"
#include "core/texts.h"
#include "platform/base/resets.h"
#include "platform/dos/spawn.h"
#include "restore/account.h"
#include "restore/decide.h"

int16_t archiver_error = 0;

namespace {

const int kReturn = 0x0D;
const int kTailTooLong = 7;   // the spawn's number for a tail or word list that is too long
// The machine's own LHA, which a check runs whatever archiver the profile names.
const char kMachineLha[] = "Z:\\LHA.EXE";

// What snprintf made of the line: it is kept only when it fits whole, as a
// cut command line could name another file.
int keep_if_whole(char* line, int length) {
  if (length < 0 || length >= ARCHIVER_LINE_SIZE) {
    line[0] = 0;
    return LINE_TOO_LONG;
  }
  return LINE_BUILT;
}

// The archiver's output area of the panel, cleared.
void clear_output_area() { con_clear_box(0, panel_output_first_row(), 79, panel_output_last_row()); }

// Runs the line's first word with the rest of the line, from its first
// blank, as the command tail. Returns 0 when the child ran (its exit status
// in *exit_code), else the spawn's error number.
int start_child(const char* line, int* exit_code) {
  int words = 1;
  for (const char* p = line; *p; p++)
    if (*p == ' ') words++;
  // The DOS word table holds no more; the platform's spawn would take them,
  // but a line the table cannot hold was never run.
  if (words > ARCHIVER_MAX_WORDS) return kTailTooLong;

  char program[ARCHIVER_LINE_SIZE];
  const char* blank = std::strchr(line, ' ');
  size_t length = blank ? size_t(blank - line) : std::strlen(line);
  if (length >= sizeof program) length = sizeof program - 1;
  std::memcpy(program, line, length);
  program[length] = 0;
  // The panel takes the archive as done once its archiver has ended; the
  // exit status goes to the report only.
  return dos_exec(program, blank ? blank : "", SPAWN_OUTPUT_CONSOLE, exit_code);
}

}  // namespace

int test_archive(char line[ARCHIVER_LINE_SIZE], const char* archive, const char* file_path) {
  if (file_path[0] == 0)
    return keep_if_whole(line, std::snprintf(line, ARCHIVER_LINE_SIZE, "%s t %s", kMachineLha, archive));
  return keep_if_whole(line, std::snprintf(line, ARCHIVER_LINE_SIZE, "%s t -p1 %s %s", kMachineLha,
                                           archive, file_path));
}

int extract_to_drive(char line[ARCHIVER_LINE_SIZE], const char* archive, char drive) {
  if (run_mode == RUN_CHECK) return test_archive(line, archive, "");
  return keep_if_whole(line, std::snprintf(line, ARCHIVER_LINE_SIZE, "%s x -a1%s%s %s %c:\\",
                                           archiver_path, archiver_switch_n, timestamp_option,
                                           archive, drive));
}

int extract_flat(char line[ARCHIVER_LINE_SIZE], const char* archive, const char* directory) {
  if (run_mode == RUN_CHECK) return test_archive(line, archive, "");
  return keep_if_whole(line, std::snprintf(line, ARCHIVER_LINE_SIZE, "%s e -a1%s%s%sm1 %s %s",
                                           archiver_path, archiver_switch_n, timestamp_option,
                                           archiver_switch_x, archive, directory));
}

int extract_one_file(char line[ARCHIVER_LINE_SIZE], const char* archive, char drive,
                     const char* file_path) {
  if (run_mode == RUN_CHECK) return test_archive(line, archive, file_path);
  return keep_if_whole(line, std::snprintf(line, ARCHIVER_LINE_SIZE, "%s x -p1a1%s%s %s %c:\\ %s",
                                           archiver_path, archiver_switch_n, timestamp_option,
                                           archive, drive, file_path));
}

int extract_by_restore_mode(char line[ARCHIVER_LINE_SIZE], const char* archive, char own_drive) {
  if (settings.restore_mode == 1) return extract_to_drive(line, archive, settings.restore_target[0]);
  if (settings.restore_mode == 2) return extract_flat(line, archive, settings.restore_target);
  return extract_to_drive(line, archive, own_drive);
}

int run_archiver(const char* line) {
  copy_text_screen(text_screen_save, 0);
  clear_output_area();
  draw_archiver_window(ARCHIVER_WINDOW_IN_USE);
  con_locate(0, panel_output_first_row());
  con_print("%-79s\n", line);   // the child's output follows from the next row

  int exit_code = 0;
  const int error = start_child(line, &exit_code);
  account_run_end(error, exit_code, run_mode == RUN_CHECK);

  clear_output_area();
  draw_archiver_window(ARCHIVER_WINDOW_DONE);
  copy_text_screen(text_screen_save, 1);
  if (error == SPAWN_OK) return ARCHIVER_RAN;
  archiver_error = int16_t(error);
  return archiver_report_failure(error);
}

int run_built_line(int built, const char* line) {
  if (built == LINE_BUILT) return run_archiver(line);
  account_run_end(kTailTooLong, 0, run_mode == RUN_CHECK);
  return archiver_report_failure(kTailTooLong);
}

void archiver_failure_reason(int error, char* reason) {
  const char* text = nullptr;
  switch (error) {
    case 2: text = "Can't find"; break;
    case 7: text = "Over 128 char a line"; break;
    case 8: text = "EXE format error"; break;
    case 12: text = "Out of Memory"; break;
    case 24: text = "Too many open files"; break;
    default: break;
  }
  if (text) std::strcpy(reason, text);
  else std::snprintf(reason, 32, "Error No.%d", error);
}

int archiver_report_failure(int error) {
  char reason[32];
  archiver_failure_reason(error, reason);
  con_clear_message_area();
  con_print("%s%s]", kMsgCannotRun, reason);   // LHA.EXE whatever the archiver is
  con_set_colour(COLOUR_YELLOW);
  con_locate(message_column, KEYS_ROW);
  con_print("%s", kKeysCannotRun);
  con_set_colour(COLOUR_WHITE);
  int key = con_wait_key();
  con_clear_message_area();
  return key == kReturn ? ARCHIVER_CARRY_ON : ARCHIVER_ABORT;
}

void archiver_run_reset_state() { archiver_error = 0; }

RESET_REGISTER(archiver_run_reset_state, RESET_STAGE_PROGRAM);
