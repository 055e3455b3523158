/*
 * Escapes values for the state text and takes such a text apart again. state_split cuts at blanks
 * and at the first '=' before it unescapes, which works because state_escape writes those
 * characters inside a value as %XX. state_root runs the same split and picks out one field.
 */
#include "platform/machine/state_text.h"

// On failure `out` keeps what was decoded so far: "A%3D%4" returns false with "A=" in it.
bool state_unescape(const std::string& s, std::string* out) {
  out->clear();
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] != '%') {
      *out += s[i];
      continue;
    }
    int hi = i + 1 < s.size() ? state_hex_value(s[i + 1]) : -1;
    int lo = i + 2 < s.size() ? state_hex_value(s[i + 2]) : -1;
    if (hi < 0 || lo < 0) return false;
    *out += char(hi * 16 + lo);
    // Skips the two digits; the loop's own step passes the '%'.
    i += 2;
  }
  return true;
}

const char kStateHex[] = "0123456789ABCDEF";

std::string state_escape(const std::string& s) {
  std::string out;
  // Unsigned, so 83h gives "%83"; a negative char would index outside kStateHex.
  for (unsigned char b : s) {
    if (b <= 0x20 || b >= 0x7F || b == '%' || b == '=') {
      out += '%';
      out += kStateHex[b >> 4];
      out += kStateHex[b & 15];
    } else {
      out += char(b);
    }
  }
  return out;
}

int state_hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Appends without clearing, so a false return can leave earlier fields in the vector.
bool state_split(const char* text, std::vector<StateField>* fields) {
  std::string s = text;
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] == ' ') {
      i++;
      continue;
    }
    size_t end = s.find(' ', i);
    if (end == std::string::npos) end = s.size();
    std::string token = s.substr(i, end - i);
    i = end;
    size_t eq = token.find('=');
    if (eq == std::string::npos) return false;
    StateField f;
    f.tag = token.substr(0, eq);
    size_t dot = f.tag.find('.');
    if (dot != std::string::npos) {
      std::string letter = f.tag.substr(dot + 1);
      f.tag = f.tag.substr(0, dot);
      if (letter.size() != 1 || letter[0] < 'A' || letter[0] > 'Z') return false;
      f.letter = letter[0];
    }
    if (!state_unescape(token.substr(eq + 1), &f.value)) return false;
    fields->push_back(f);
  }
  return true;
}

bool state_root(const char* text, std::string* root) {
  std::vector<StateField> fields;
  if (!text || !state_split(text, &fields)) return false;
  for (const StateField& f : fields)
    if (f.tag == "root" && !f.value.empty() && f.value[0] == '/') {
      *root = f.value;
      return true;
    }
  return false;
}

// Nineteen digits always fit an unsigned 64-bit number, but not always a signed one.
bool state_all_digits(const std::string& s) {
  return !s.empty() && s.size() <= 19 && s.find_first_not_of("0123456789") == std::string::npos;
}
