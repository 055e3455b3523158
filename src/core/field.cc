/*
 * Copies and examines Shift-JIS text in whole characters, with text_char_length as the common
 * step.
 */
#include "core/field.h"

#include <cstdint>
#include <cstring>

#include "platform/base/sjis.h"

int text_char_length(const char* p) {
  if (p[0] == 0) return 0;
  if (sjis_lead(static_cast<uint8_t>(p[0])) && p[1] != 0) return 2;
  return 1;
}

int copy_text(char* field, const char* text, int limit) {
  int n = 0;
  // With limit 63 and 62 bytes taken, a following double-byte character would make 64, so the copy
  // stops at 62.
  for (int k; (k = text_char_length(text + n)) != 0 && n + k <= limit; n += k) {
  }
  std::memmove(field, text, static_cast<size_t>(n));
  field[n] = 0;
  return n;
}

void copy_field(char* field, const char* text) { copy_text(field, text, PATH_FIELD - 1); }

bool ends_in_backslash(const char* text) {
  const char* last = nullptr;
  for (const char* p = text; int k = text_char_length(p); p += k) last = p;
  return last != nullptr && text_char_length(last) == 1 && *last == '\\';
}
