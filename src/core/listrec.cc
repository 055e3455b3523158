/*
 * Turns one line of the backup list into numbers, paths and a record kind, reading each field at a
 * fixed column. The field readers go through field_at, which yields nothing for a column beyond
 * the line end, so short lines give zeros and empty paths. parse_list_line fills whichever records
 * the caller passes, before it decides the kind from the first two characters.
 */
#include "core/listrec.h"

#include <cstring>

#include "platform/base/sjis.h"

namespace {

bool is_line_end(char c) { return c == 0 || c == '\n'; }

// The text of a line from a column on, or nullptr when the line ends before
// or at that column.
const char* field_at(const char* line, int column) {
  if (column < 0) return nullptr;
  // Checks every byte from the start of the line, because the column itself may lie beyond the
  // terminator and must not be read first.
  for (int i = 0; i <= column; i++)
    if (is_line_end(line[i])) return nullptr;
  return line + column;
}

// A decimal field held within [low, high].
int64_t decimal_field(const char* line, int column, int64_t low, int64_t high) {
  const char* p = field_at(line, column);
  if (p == nullptr) return 0;
  while (*p == ' ' || *p == '\t') p++;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // The magnitude grows until it passes the larger limit and then stays put,
  // so no run of digits can overflow.
  const int64_t cap = -low > high ? -low : high;
  // For 16 bits the cap is 32768, so "-32768" is still read exactly, while "99999" passes the cap
  // at its fifth digit, takes no more digits and is returned as 32767.
  int64_t value = 0;
  for (; *p >= '0' && *p <= '9'; p++)
    if (value <= cap) value = value * 10 + (*p - '0');
  if (negative) value = -value;
  if (value < low) return low;
  if (value > high) return high;
  return value;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

int16_t list_decimal16(const char* line, int column) {
  return static_cast<int16_t>(decimal_field(line, column, INT16_MIN, INT16_MAX));
}

int32_t list_decimal32(const char* line, int column) {
  return static_cast<int32_t>(decimal_field(line, column, INT32_MIN, INT32_MAX));
}

uint16_t list_hex16(const char* line, int column) {
  const char* p = field_at(line, column);
  if (p == nullptr) return 0;
  uint32_t value = 0;
  // Digits stop counting once the value passes FFFFh, so it never exceeds FFFFFh and cannot
  // overflow 32 bits.
  for (int d; (d = hex_digit(*p)) >= 0; p++)
    if (value <= 0xFFFF) value = value * 16 + static_cast<uint32_t>(d);
  return value > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(value);
}

int16_t list_path(const char* line, int column, char* path) {
  path[0] = 0;
  const char* p = field_at(line, column);
  if (p == nullptr) return 0;
  int n = 0;
  while (!is_line_end(p[n])) {
    // A lead byte takes its trail byte with it, unless the line ends there.
    int k = sjis_lead(static_cast<uint8_t>(p[n])) && !is_line_end(p[n + 1]) ? 2 : 1;
    // One byte is kept for the terminator: at n = 62 a double-byte character would need 64, so the
    // path is cut to 62 bytes.
    if (n + k > PATH_FIELD - 1) {
      path[n] = 0;
      return 1;
    }
    std::memcpy(path + n, p + n, static_cast<size_t>(k));
    n += k;
  }
  path[n] = 0;
  return 0;
}

int16_t parse_list_line(const char* line, ListFileRecord* file, ListVolumeRecord* volume) {
  char col0 = line[0];
  // An empty line may have no second byte, so line[1] is read only when the first is not a line
  // end.
  char col1 = is_line_end(col0) ? 0 : line[1];
  if (file != nullptr) {
    file->mark = is_line_end(col0) ? 0 : col0;
    file->disk = list_decimal16(line, LISTCOL_DISK);
    file->archive = list_decimal32(line, LISTCOL_ARCHIVE);
    file->date = list_decimal32(line, LISTCOL_DATE);
    file->time = list_decimal32(line, LISTCOL_TIME);
    file->attributes = list_hex16(line, LISTCOL_ATTRIBUTES);
    file->path_cut = list_path(line, LISTCOL_PATH, file->path);
  }
  if (volume != nullptr) {
    volume->disk = list_decimal16(line, VOLCOL_DISK);
    volume->archive = list_decimal32(line, VOLCOL_ARCHIVE);
    volume->volume_index = list_decimal16(line, VOLCOL_INDEX);
    volume->volume_count = list_decimal16(line, VOLCOL_COUNT);
    volume->path_cut = list_path(line, VOLCOL_PATH, volume->path);
  }
  // Column 0 is tested first, so a line starting "DD" is a volume record.
  if (col0 == 'D') return LIST_VOLUME;
  if (col1 == 'D') return LIST_SPLIT_FILE;
  return LIST_FILE;
}

int16_t cut_at_newline(char* text) {
  char* lf = std::strchr(text, '\n');
  if (lf == nullptr) return 0;
  *lf = 0;
  return 1;
}
