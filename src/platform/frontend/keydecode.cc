#include "platform/frontend/keydecode.h"

#include <string>

#include "platform/base/names.h"

namespace {

// A CSI sequence longer than this is line noise: its bytes are dropped.
const size_t MAX_SEQUENCE = 32;

void emit(KeyDecodeResult* out, uint8_t code) {
  if (out->count < KEYDECODE_MAX_CODES) out->codes[out->count++] = code;
}

int done(KeyDecodeResult* out, size_t consumed) {
  out->consumed = consumed;
  return KEYDECODE_DONE;
}

int arrow_code(uint8_t final) {
  switch (final) {
    case 'A': return 0x0B;
    case 'B': return 0x0A;
    case 'C': return 0x0C;
    case 'D': return 0x08;
  }
  return -1;
}

// The first parameter of a CSI sequence ("21" of ESC[21;5~), -1 when none.
int first_parameter(const uint8_t* p, size_t n) {
  int value = -1;
  for (size_t i = 0; i < n && p[i] >= '0' && p[i] <= '9'; i++) {
    value = (value < 0 ? 0 : value) * 10 + (p[i] - '0');
    if (value > 9999) return -1;
  }
  return value;
}

// ESC [ ... : bytes[0] is ESC, bytes[1] is '['.
int decode_csi(const uint8_t* bytes, size_t n, bool paused, const uint8_t f10[16],
               KeyDecodeResult* out) {
  // The Linux console's F1-F5: ESC [ [ A..E.
  if (n >= 3 && bytes[2] == '[') {
    if (n == 3) return paused ? done(out, 3) : KEYDECODE_MORE;
    return done(out, 4);
  }
  size_t i = 2;
  while (i < n && bytes[i] >= 0x30 && bytes[i] <= 0x3F) i++;   // parameters
  while (i < n && bytes[i] >= 0x20 && bytes[i] <= 0x2F) i++;   // intermediates
  if (i >= n) {
    if (i >= MAX_SEQUENCE || paused) return done(out, n);
    return KEYDECODE_MORE;
  }
  const uint8_t final = bytes[i];
  if (final < 0x40 || final > 0x7E) return done(out, i);   // broken: the odd byte is decoded anew
  const int arrow = arrow_code(final);
  if (arrow >= 0) {
    emit(out, uint8_t(arrow));
  } else if (final == '~') {
    const int key = first_parameter(bytes + 2, i - 2);
    if (key == 21) {
      uint8_t keys[16];
      const int count = keydecode_f10_keys(f10, keys);
      for (int k = 0; k < count; k++) emit(out, keys[k]);
    } else if (key == 24) {
      out->host_event = KEY_HOST_DISK_OVERLAY;
    }
  }
  return done(out, i + 1);
}

// ESC O x (the cursor keys in application mode, F1-F4).
int decode_ss3(const uint8_t* bytes, size_t n, bool paused, KeyDecodeResult* out) {
  if (n < 3) return paused ? done(out, n) : KEYDECODE_MORE;
  const int arrow = arrow_code(bytes[2]);
  if (arrow >= 0) emit(out, uint8_t(arrow));
  return done(out, 3);
}

// Length of a UTF-8 sequence from its first byte, 0 for a byte that starts none.
size_t utf8_length(uint8_t b) {
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

int decode_utf8(const uint8_t* bytes, size_t n, bool paused, KeyDecodeResult* out) {
  const size_t len = utf8_length(bytes[0]);
  if (len == 0) return done(out, 1);
  size_t have = 1;
  while (have < len && have < n && (bytes[have] & 0xC0) == 0x80) have++;
  if (have < len) {
    // Cut short by a byte that is no continuation: drop what came so far.
    if (have < n) return done(out, have);
    return paused ? done(out, have) : KEYDECODE_MORE;
  }
  const std::string text(reinterpret_cast<const char*>(bytes), len);
  if (text == "¥") {          // U+00A5 YEN SIGN
    emit(out, 0x5C);
  } else if (text == "‾") {   // U+203E OVERLINE
    emit(out, 0x7E);
  } else {
    std::string sjis;
    if (utf8_to_sjis(text, &sjis))
      for (char c : sjis) emit(out, uint8_t(c));
  }
  return done(out, len);
}

}  // namespace

int keydecode_f10_keys(const uint8_t f10[16], uint8_t out[16]) {
  int start = f10[0] == 0xFE ? 6 : 0;
  int count = 0;
  for (int i = start; i < 16 && f10[i] != 0; i++) out[count++] = f10[i];
  return count;
}

int keydecode_next(const uint8_t* bytes, size_t n, bool paused, const uint8_t f10[16],
                   KeyDecodeResult* out) {
  out->consumed = 0;
  out->count = 0;
  out->host_event = KEY_HOST_NONE;
  if (n == 0) return KEYDECODE_EMPTY;
  const uint8_t b = bytes[0];
  if (b == 0x1B) {
    if (n == 1) {
      if (!paused) return KEYDECODE_MORE;
      emit(out, 0x1B);
      return done(out, 1);
    }
    if (bytes[1] == '[') return decode_csi(bytes, n, paused, f10, out);
    if (bytes[1] == 'O') return decode_ss3(bytes, n, paused, out);
    emit(out, 0x1B);   // Esc, then the next byte on its own
    return done(out, 1);
  }
  if (b >= 0x80) return decode_utf8(bytes, n, paused, out);
  switch (b) {
    case 0x0D:
    case 0x0A: emit(out, 0x0D); break;
    case 0x7F:
    case 0x08: emit(out, 0x08); break;
    case 0x00: break;
    default: emit(out, b); break;   // printable ASCII, Tab, Ctrl-C, other Ctrl+letter
  }
  return done(out, 1);
}
