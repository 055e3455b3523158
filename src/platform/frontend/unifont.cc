/*
 * Looks up glyphs in a hex text file that is read whole on the first request and kept as two
 * parallel vectors sorted by code point, one of codes and one of glyphs, for binary search. The
 * outcome of that read is remembered, failure included, so a missing font is reported once and not
 * at every lookup. Choosing another file or resetting drops what was loaded, and the next lookup
 * reads again.
 */
#include "platform/frontend/unifont.h"

#include "platform/base/resets.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/base/hostlang.h"

namespace {

std::string g_path = VELKO_UNIFONT_HEX;
bool g_tried = false;     // the file was read (or found missing) already
bool g_loaded = false;    // it was read
// Glyphs sorted by code point (the file is sorted; a stray line is put in
// its place by the sort below).
std::vector<uint32_t> g_codes;
std::vector<UnifontGlyph> g_glyphs;

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// One "XXXX:bits" line; false for anything else (comments, damage).
bool parse_line(const char* p, const char* end, uint32_t* cp, UnifontGlyph* g) {
  uint32_t code = 0;
  int digits = 0;
  for (; p < end && *p != ':'; p++, digits++) {
    const int d = hex_digit(*p);
    if (d < 0 || digits >= 6) return false;
    code = code << 4 | uint32_t(d);
  }
  if (p == end || digits == 0) return false;
  p++;
  while (end > p && (end[-1] == '\r' || end[-1] == ' ')) end--;
  const long n = end - p;
  // Sixteen rows of two digits make an 8-dot glyph, sixteen of four a 16-dot one.
  if (n != 32 && n != 64) return false;
  g->width = n == 32 ? 8 : 16;
  const int per_row = g->width / 4;
  for (int y = 0; y < 16; y++) {
    uint16_t bits = 0;
    for (int i = 0; i < per_row; i++) {
      const int d = hex_digit(p[y * per_row + i]);
      if (d < 0) return false;
      bits = uint16_t(bits << 4 | d);
    }
    // Narrow rows move to the high byte so that bit 15 is the leftmost dot at either width: 42h is
    // stored as 4200h.
    g->rows[y] = g->width == 8 ? uint16_t(bits << 8) : bits;
  }
  *cp = code;
  return true;
}

void load() {
  g_tried = true;
  std::ifstream in(g_path, std::ios::binary);
  std::string text;
  if (in) text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  std::vector<std::pair<uint32_t, UnifontGlyph>> all;
  all.reserve(text.size() / 40);
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const char* nl = std::find(p, end, '\n');
    uint32_t cp;
    UnifontGlyph g;
    if (parse_line(p, nl, &cp, &g)) all.emplace_back(cp, g);
    p = nl == end ? end : nl + 1;
  }
  // Stability matters for a code point listed twice: the lines keep their file order and the
  // lower_bound lookup finds the first.
  std::stable_sort(all.begin(), all.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  if (all.empty()) {
    // A missing file, a folder, an unreadable or empty one: no glyphs at all.
    std::fprintf(stderr, "velko: %s\n",
                 htextf("cannot read the font %s: pictures are drawn without text (the Debian "
                        "package unifont provides it)",
                        g_path.c_str())
                     .c_str());
    return;
  }
  g_codes.reserve(all.size());
  g_glyphs.reserve(all.size());
  for (const auto& [cp, g] : all) {
    g_codes.push_back(cp);
    g_glyphs.push_back(g);
  }
  g_loaded = true;
}

}  // namespace

int unifont_glyph(uint32_t cp, UnifontGlyph* out) {
  if (!g_tried) load();
  if (!g_loaded) return UNIFONT_MISSING;
  const auto it = std::lower_bound(g_codes.begin(), g_codes.end(), cp);
  if (it == g_codes.end() || *it != cp) return UNIFONT_NO_GLYPH;
  *out = g_glyphs[size_t(it - g_codes.begin())];
  return UNIFONT_OK;
}

void unifont_use_file(const std::string& path) {
  // The reset restores the default path, so it has to come before the new one is stored.
  unifont_reset_state();
  g_path = path;
}

void unifont_reset_state() {
  g_path = VELKO_UNIFONT_HEX;
  g_tried = false;
  g_loaded = false;
  g_codes.clear();
  // clear alone keeps the capacity; this asks for the memory back.
  g_codes.shrink_to_fit();
  g_glyphs.clear();
  g_glyphs.shrink_to_fit();
}

RESET_REGISTER(unifont_reset_state, RESET_STAGE_MACHINE);
