/*
 * Searches and upper-cases Shift-JIS text by walking it from the start, one whole character at a
 * time. Every scan steps through next_char, which yields a 16-bit value and a length, so a trail
 * byte is never compared on its own.
 */
#include "console/sjis.h"

#include "platform/base/sjis.h"

bool sjis_is_lead_byte(uint8_t byte) { return sjis_lead(byte); }

// Steps over one character at p: sets *value and returns the length (1 or 2),
// or 0 at the terminator or at a lead byte followed by the terminator.
static int next_char(const char* p, uint16_t* value) {
  // Plain char may be signed; without the cast a lead byte such as 83h could turn negative.
  uint8_t b = static_cast<uint8_t>(p[0]);
  if (b == 0) return 0;
  if (sjis_is_lead_byte(b)) {
    uint8_t t = static_cast<uint8_t>(p[1]);
    if (t == 0) return 0;
    *value = static_cast<uint16_t>(b << 8 | t);
    return 2;
  }
  *value = b;
  return 1;
}

const char* sjis_strchr(const char* text, uint16_t ch) {
  uint16_t v;
  for (int n; (n = next_char(text, &v)) != 0; text += n)
    if (v == ch) return text;
  return nullptr;
}

char* sjis_strchr(char* text, uint16_t ch) {
  return const_cast<char*>(sjis_strchr(static_cast<const char*>(text), ch));
}

// Scans forward and remembers the latest match, since a byte met from the end could be a trail
// byte or a character of its own.
const char* sjis_strrchr(const char* text, uint16_t ch) {
  const char* found = nullptr;
  uint16_t v;
  for (int n; (n = next_char(text, &v)) != 0; text += n)
    if (v == ch) found = text;
  return found;
}

char* sjis_strrchr(char* text, uint16_t ch) {
  return const_cast<char*>(sjis_strrchr(static_cast<const char*>(text), ch));
}

const char* sjis_strpbrk(const char* text, const char* set) {
  uint16_t v;
  for (int n; (n = next_char(text, &v)) != 0; text += n) {
    uint16_t m;
    for (const char* s = set; int k = next_char(s, &m); s += k)
      if (m == v) return text;
  }
  return nullptr;
}

char* sjis_strpbrk(char* text, const char* set) {
  return const_cast<char*>(sjis_strpbrk(static_cast<const char*>(text), set));
}

char* sjis_strupr(char* text) {
  uint16_t v;
  for (char* p = text; int n = next_char(p, &v); p += n) {
    if (n == 1 && v >= 'a' && v <= 'z') {
      p[0] = static_cast<char>(v - 0x20);
    } else if (n == 2 && (v >> 8) == 0x82 && (v & 0xFF) >= 0x81 && (v & 0xFF) <= 0x9A) {
      // Only the trail byte changes: 82 81 becomes 82 60, and 82 9A becomes 82 79.
      p[1] = static_cast<char>((v & 0xFF) - 0x21);
    }
  }
  return text;
}
