// DOS names (Shift-JIS / CP932 bytes) <-> host names (UTF-8).
//
// Everything is table driven: every single byte and every double-byte code
// was converted once through glibc's iconv ("CP932", Microsoft's code page
// 932) when the program was built (cp932_table.h), so that mapping a path
// component is a few array look-ups and no start of a program builds them.
#include "platform/base/names.h"

#include <cstdint>
#include <cstring>

#include "platform/base/cp932_table.h"
#include "platform/base/sjis.h"

namespace {

const uint32_t ROUND_TRIP = CP932_ROUND_TRIP;
const uint16_t NO_CODE = CP932_NO_CODE;

struct NameTables {
  const uint32_t* forward;
  const uint16_t* reverse;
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

NameTables tables() { return NameTables{cp932_forward, cp932_reverse}; }

// An ASCII byte whose host form is the same byte: no control, DEL, '%' or
// '/', and the code page maps it to its own code.
inline bool stands_for_itself(unsigned char c, const NameTables& t) {
  return c >= 0x20 && c < 0x7F && c != '%' && c != '/' && t.forward[c] == (uint32_t(c) | ROUND_TRIP);
}

// A run of such bytes at sjis[*i] goes over whole: false when there is none.
bool take_plain_run(const std::string& sjis, size_t* i, const NameTables& t, std::string* out) {
  size_t end = *i;
  while (end < sjis.size() && stands_for_itself((unsigned char)sjis[end], t)) end++;
  if (end == *i) return false;
  out->append(sjis, *i, end - *i);
  *i = end;
  return true;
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
  const NameTables t = tables();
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
  const NameTables t = tables();
  std::string out;
  out.reserve(sjis.size() + 8);
  const size_t n = sjis.size();
  size_t i = 0;
  while (i < n) {
    if (take_plain_run(sjis, &i, t, &out)) continue;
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
  const NameTables t = tables();
  std::string out;
  out.reserve(sjis.size() * 2);
  const size_t n = sjis.size();
  size_t i = 0;
  while (i < n) {
    if (take_plain_run(sjis, &i, t, &out)) continue;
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
