#include "media/idfile.h"

#include <cstdio>
#include <cstring>

#include "console/console.h"
#include "console/panel.h"
#include "core/backup_set.h"
#include "core/texts.h"
#include "platform/base/resets.h"
#include "platform/dos/floppy.h"
#include "platform/dos/textstream.h"

char id_file_path[PATH_FIELD] = {};

namespace {

enum { LINE_READ = 0, LINE_NONE = 1, LINE_NO_FILE = 2 };

// The line last read, and the slot's stamp it was read under: while the
// machine says the disk and its files stay as they were, the line is the
// one the file would give again (the prompt before every file reads it
// twice).
struct HeldLine {
  uint64_t stamp = 0;   // 0: none held
  char path[PATH_FIELD] = {};
  char line[ID_LINE_SIZE] = {};
};
HeldLine g_held;

// The first line of the ID file into line (ID_LINE_SIZE bytes): LINE_READ,
// LINE_NONE when the file holds nothing (line is then ""), LINE_NO_FILE
// when it cannot be opened.
int read_id_line(char* line) {
  const uint64_t stamp = floppy_slot_stamp(id_file_path[0]);
  if (stamp != 0 && stamp == g_held.stamp && std::strcmp(g_held.path, id_file_path) == 0) {
    std::memcpy(line, g_held.line, ID_LINE_SIZE);
    return LINE_READ;
  }
  g_held.stamp = 0;
  line[0] = 0;
  TextStream* stream = ts_open(id_file_path, "r");
  if (!stream) return LINE_NO_FILE;
  const bool got = ts_gets(line, ID_LINE_SIZE, stream) != nullptr;
  const bool failed = ts_error(stream);
  ts_close(stream);
  if (!got) line[0] = 0;
  // Only a line read whole is held: a failed read is tried again.
  if (got && !failed && stamp != 0) {
    g_held.stamp = stamp;
    std::memcpy(g_held.path, id_file_path, PATH_FIELD);
    std::memcpy(g_held.line, line, ID_LINE_SIZE);
  }
  return got ? LINE_READ : LINE_NONE;
}

// True when the line reaches the column and holds c there.
bool column_is(const char* line, size_t column, char c) {
  return std::strlen(line) > column && line[column] == c;
}

}  // namespace

void build_id_file_path() {
  std::snprintf(id_file_path, sizeof id_file_path, "%c:\\kmadskno.txt", settings.FDDDRV);
}

int16_t id_line_disk_number(const char* line) {
  if (line[0] == 0) return 0;
  const char* p = line + 1;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') p++;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // A 16-bit conversion: digits past its range wrap around.
  uint16_t value = 0;
  for (; *p >= '0' && *p <= '9'; p++) value = uint16_t(value * 10u + unsigned(*p - '0'));
  if (negative) value = uint16_t(0u - value);
  return int16_t(value);
}

int read_disk_number(int16_t* number) {
  char line[ID_LINE_SIZE];
  const int got = read_id_line(line);
  if (got == LINE_NO_FILE) return ID_NUMBER_NO_FILE;
  if (got == LINE_NONE) return ID_NUMBER_EMPTY;
  *number = id_line_disk_number(line);
  return ID_NUMBER_READ;
}

int identify_backup_set() {
  char line[ID_LINE_SIZE];
  if (read_id_line(line) == LINE_NO_FILE) return ID_NO_FILE;
  if (!column_is(line, 29, '2')) {
    show_message_and_wait(kMsgNotKolma2);
    return ID_REJECTED;
  }
  backup_format = 0;
  if (column_is(line, 10, '1')) backup_format = 1;
  if (column_is(line, 10, '2')) backup_format = 2;
  disk_subdirs = column_is(line, 12, 'D') ? 1 : 0;
  return ID_ACCEPTED;
}

int list_file_present(const char* path) {
  TextStream* stream = ts_open(path, "r");
  if (!stream) return LIST_MISSING;
  ts_close(stream);
  return LIST_PRESENT;
}

void show_message_and_wait(const char* message) {
  con_mark_message_box(1);
  con_clear_message_area();
  con_locate(message_column, MESSAGE_ROW);
  con_print("%s", message);
  con_set_colour(COLOUR_YELLOW);
  con_locate(message_column, KEYS_ROW);
  con_print("%s", kPressReturn);
  con_set_colour(COLOUR_WHITE);
  con_wait_key();
  con_clear_message_area();
  con_mark_message_box(0);
}

void idfile_reset_state() {
  std::memset(id_file_path, 0, sizeof id_file_path);
  g_held = HeldLine();
}

RESET_REGISTER(idfile_reset_state, RESET_STAGE_PROGRAM);
