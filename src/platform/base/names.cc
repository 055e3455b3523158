// DOS names (Shift-JIS / CP932 bytes) <-> host names (UTF-8).
//
// Everything is table driven: the first call converts every single byte and
// every double-byte code once through glibc's iconv ("CP932", Microsoft's
// code page 932) and keeps the result, so that mapping a path component is a
// few array look-ups.
#include "platform/base/names.h"

#include <iconv.h>

#include <cstdint>
#include <cstring>

#include "platform/base/sjis.h"

namespace {

// A code is a single byte (00h-FFh) or lead << 8 | trail (8140h and up).
const uint32_t ROUND_TRIP = 0x80000000u;  // the code comes back the same through UTF-8
const uint16_t NO_CODE = 0xFFFF;          // reverse: the code point has no CP932 form

struct NameTables {
  // Code -> Unicode code point (0 when the code does not convert), with
  // ROUND_TRIP set when CP932 -> UTF-8 -> CP932 gives the same code back.
  uint32_t forward[65536];
  // BMP code point -> code, NO_CODE when there is none.
  uint16_t reverse[65536];
};

void put_utf8(uint32_t u, std::string* out) {
  if (u < 0x80) {
    out->push_back(char(u));
  } else if (u < 0x800) {
    out->push_back(char(0xC0 | (u >> 6)));
    out->push_back(char(0x80 | (u & 0x3F)));
  } else if (u < 0x10000) {
    out->push_back(char(0xE0 | (u >> 12)));
    out->push_back(char(0x80 | ((u >> 6) & 0x3F)));
    out->push_back(char(0x80 | (u & 0x3F)));
  } else {
    out->push_back(char(0xF0 | (u >> 18)));
    out->push_back(char(0x80 | ((u >> 12) & 0x3F)));
    out->push_back(char(0x80 | ((u >> 6) & 0x3F)));
    out->push_back(char(0x80 | (u & 0x3F)));
  }
}

// Decodes one UTF-8 character at s[*i] (strict: no overlong forms, no
// surrogates). False on a malformed sequence.
bool get_utf8(const std::string& s, size_t* i, uint32_t* u) {
  const unsigned char c = (unsigned char)s[*i];
  int n;
  uint32_t v;
  if (c < 0x80) {
    *u = c;
    *i += 1;
    return true;
  } else if (c >= 0xC2 && c <= 0xDF) {
    n = 1;
    v = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 2;
    v = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 3;
    v = c & 0x07;
  } else {
    return false;
  }
  if (*i + n >= s.size()) return false;
  for (int k = 1; k <= n; k++) {
    const unsigned char t = (unsigned char)s[*i + k];
    if ((t & 0xC0) != 0x80) return false;
    v = v << 6 | (t & 0x3F);
  }
  if ((n == 2 && v < 0x800) || (n == 3 && (v < 0x10000 || v > 0x10FFFF)) ||
      (v >= 0xD800 && v <= 0xDFFF))
    return false;
  *u = v;
  *i += n + 1;
  return true;
}

// Converts `len` bytes with `cd`; false unless everything converted.
bool iconv_all(iconv_t cd, const char* in, size_t len, char* out, size_t out_size,
               size_t* out_len) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* ip = const_cast<char*>(in);
  size_t il = len;
  char* op = out;
  size_t ol = out_size;
  if (iconv(cd, &ip, &il, &op, &ol) == (size_t)-1 || il != 0) return false;
  if (iconv(cd, nullptr, nullptr, &op, &ol) == (size_t)-1) return false;
  *out_len = size_t(op - out);
  return true;
}

// The code point of a whole UTF-8 text that holds exactly one character.
bool single_code_point(const char* p, size_t n, uint32_t* u) {
  std::string s(p, n);
  size_t i = 0;
  return get_utf8(s, &i, u) && i == n;
}

void build(NameTables* t) {
  memset(t->forward, 0, sizeof t->forward);
  for (uint32_t u = 0; u < 65536; u++) t->reverse[u] = NO_CODE;

  iconv_t to_utf8 = iconv_open("UTF-8", "CP932");
  iconv_t to_sjis = iconv_open("CP932", "UTF-8");
  if (to_utf8 == (iconv_t)-1 || to_sjis == (iconv_t)-1) {
    // No CP932 converter on this host: ASCII and half-width katakana only,
    // every double-byte character becomes %XX.
    for (uint32_t c = 0; c < 0x80; c++) t->forward[c] = c | ROUND_TRIP;
    for (uint32_t c = 0xA1; c <= 0xDF; c++) t->forward[c] = (0xFF61 + c - 0xA1) | ROUND_TRIP;
  } else {
    for (uint32_t code = 0; code < 65536; code++) {
      char in[2];
      size_t len;
      if (code < 0x100) {
        if (sjis_lead((unsigned char)code)) continue;
        in[0] = char(code);
        len = 1;
      } else {
        if (!sjis_lead((unsigned char)(code >> 8)) || !sjis_trail((unsigned char)code)) continue;
        in[0] = char(code >> 8);
        in[1] = char(code);
        len = 2;
      }
      char utf8[8];
      size_t ulen;
      uint32_t u;
      if (!iconv_all(to_utf8, in, len, utf8, sizeof utf8, &ulen)) continue;
      if (!single_code_point(utf8, ulen, &u)) continue;
      t->forward[code] = u;
      char back[4];
      size_t blen;
      if (iconv_all(to_sjis, utf8, ulen, back, sizeof back, &blen) && blen == len &&
          memcmp(back, in, len) == 0)
        t->forward[code] |= ROUND_TRIP;
    }
  }
  // The reverse of every round trip: exactly one code per code point.
  for (uint32_t code = 0; code < 65536; code++) {
    const uint32_t f = t->forward[code];
    if ((f & ROUND_TRIP) && (f & ~ROUND_TRIP) < 0x10000) t->reverse[f & ~ROUND_TRIP] = uint16_t(code);
  }
  // Host names written by other Japanese tools sometimes use the JIS forms
  // that CP932 only takes one way (U+301C WAVE DASH for 8160h, U+2212 MINUS
  // SIGN, U+00A2 CENT SIGN, ...). They are accepted when they land on a
  // double-byte character; U+00A5 YEN SIGN and U+203E OVERLINE, which
  // iconv turns into 5Ch (the path separator) and 7Eh, are not.
  if (to_sjis != (iconv_t)-1) {
    for (uint32_t u = 0x80; u < 0x10000; u++) {
      if (t->reverse[u] != NO_CODE || (u >= 0xD800 && u <= 0xDFFF)) continue;
      std::string utf8;
      put_utf8(u, &utf8);
      char out[4];
      size_t olen;
      if (!iconv_all(to_sjis, utf8.data(), utf8.size(), out, sizeof out, &olen) || olen != 2)
        continue;
      const uint32_t code = uint32_t((unsigned char)out[0]) << 8 | (unsigned char)out[1];
      if (t->forward[code] & ROUND_TRIP) t->reverse[u] = uint16_t(code);
    }
  }
  if (to_utf8 != (iconv_t)-1) iconv_close(to_utf8);
  if (to_sjis != (iconv_t)-1) iconv_close(to_sjis);
}

const NameTables& tables() {
  static const NameTables* t = [] {
    NameTables* n = new NameTables;
    build(n);
    return n;
  }();
  return *t;
}

void put_escape(unsigned char c, std::string* out) {
  static const char hex[] = "0123456789ABCDEF";
  out->push_back('%');
  out->push_back(hex[c >> 4]);
  out->push_back(hex[c & 15]);
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;  // lower-case hex is not an escape: every DOS name has one host name
}

// The PC-98 characters of the NEC rows 85h/86h (JIS rows 9-12) that CP932
// leaves unassigned: row 9 the ASCII characters 21h-7Eh, row 10 the
// half-width katakana A1h-DFh, row 12 the ruled-line pieces in the order of
// U+2500-U+254B. 0 for a cell that is not mapped.
uint32_t nec_row_char(unsigned lead, unsigned trail) {
  // Cell 0..187 of the lead byte: trail 40h-7Eh, 80h-FCh.
  const unsigned cell = trail < 0x80 ? trail - 0x40 : trail - 0x41;
  if (lead == 0x85) {
    if (cell < 94) return 0x21 + cell;                   // 8540h-859Eh
    if (cell - 94 < 63) return 0xFF61 + (cell - 94);     // 859Fh-85DDh
    return 0;
  }
  if (lead == 0x86 && cell >= 94) {                      // 869Fh-86FCh
    const unsigned k = cell - 94;
    if (k >= 3 && k - 3 <= 0x4B) return 0x2500 + (k - 3);  // 86A2h-86EDh
  }
  return 0;
}

// UTF-8 text -> CP932 bytes, %XX decoded. False when a character has no
// CP932 form, the text is not UTF-8 or the result would hold a NUL byte.
bool decode_host(const std::string& utf8, std::string* sjis) {
  const NameTables& t = tables();
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    if (utf8[i] == '%' && i + 2 < utf8.size()) {
      const int hi = hex_digit(utf8[i + 1]);
      const int lo = hex_digit(utf8[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(char(hi << 4 | lo));
        i += 3;
        continue;
      }
    }
    uint32_t u;
    if (!get_utf8(utf8, &i, &u)) return false;
    if (u >= 0x10000 || t.reverse[u] == NO_CODE) return false;
    const uint16_t code = t.reverse[u];
    if (code >= 0x100) out.push_back(char(code >> 8));
    out.push_back(char(code & 0xFF));
  }
  if (out.find('\0') != std::string::npos) return false;
  *sjis = std::move(out);
  return true;
}

}  // namespace

std::string dos_name_to_host(const std::string& sjis) {
  const NameTables& t = tables();
  std::string out;
  out.reserve(sjis.size() + 8);
  const size_t n = sjis.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char c = (unsigned char)sjis[i];
    if (sjis_lead(c)) {
      if (i + 1 < n && sjis_trail((unsigned char)sjis[i + 1])) {
        const unsigned char d = (unsigned char)sjis[i + 1];
        const uint32_t f = t.forward[c << 8 | d];
        if (c != 0x85 && c != 0x86 && (f & ROUND_TRIP)) {
          put_utf8(f & ~ROUND_TRIP, &out);
        } else {
          put_escape(c, &out);
          put_escape(d, &out);
        }
        i += 2;
      } else {
        // A lead byte without its trail byte: the lead alone is escaped and
        // the next byte is taken on its own.
        put_escape(c, &out);
        i += 1;
      }
      continue;
    }
    // '/' can only stand here as the stray trail byte of a broken pair; a
    // host name must never hold it.
    if (c < 0x20 || c == 0x7F || c == '%' || c == '/' || !(t.forward[c] & ROUND_TRIP))
      put_escape(c, &out);
    else
      put_utf8(t.forward[c] & ~ROUND_TRIP, &out);
    i += 1;
  }
  return out;
}

bool host_name_to_dos(const std::string& utf8, std::string* sjis) {
  return decode_host(utf8, sjis);
}

std::string sjis_to_utf8(const std::string& sjis) {
  const NameTables& t = tables();
  std::string out;
  out.reserve(sjis.size() * 2);
  const size_t n = sjis.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char c = (unsigned char)sjis[i];
    if (sjis_lead(c)) {
      if (i + 1 < n && sjis_trail((unsigned char)sjis[i + 1])) {
        const unsigned char d = (unsigned char)sjis[i + 1];
        uint32_t u = (c == 0x85 || c == 0x86) ? nec_row_char(c, d) : t.forward[c << 8 | d] & ~ROUND_TRIP;
        put_utf8(u ? u : 0xFFFD, &out);
        i += 2;
      } else {
        put_utf8(0xFFFD, &out);
        i += 1;
      }
      continue;
    }
    if (c < 0x20 || c == 0x7F) {
      out.push_back(char(c));
    } else {
      const uint32_t u = t.forward[c] & ~ROUND_TRIP;
      put_utf8(t.forward[c] ? u : 0xFFFD, &out);
    }
    i += 1;
  }
  return out;
}

bool utf8_to_sjis(const std::string& utf8, std::string* sjis) { return decode_host(utf8, sjis); }

std::string dos_fold_case(const std::string& sjis) {
  std::string out = sjis;
  const size_t n = out.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char c = (unsigned char)out[i];
    if (sjis_lead(c)) {
      if (i + 1 < n) {
        const unsigned char d = (unsigned char)out[i + 1];
        if (c == 0x82 && d >= 0x81 && d <= 0x9A) out[i + 1] = char(d - 0x21);
      }
      i += 2;
      continue;
    }
    if (c >= 'a' && c <= 'z') out[i] = char(c - 32);
    i += 1;
  }
  return out;
}
