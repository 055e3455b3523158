// Writes the CP932 name tables (platform/base/cp932_table.h) as C++ source, when
// the program is built: every single byte and every double-byte code is
// converted once through glibc's iconv ("CP932", Microsoft's code page 932),
// so that the programs never build the tables when they start.
//
//   cp932_gen OUTPUT.cc
#include <iconv.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const uint32_t ROUND_TRIP = 0x80000000u;
const uint16_t NO_CODE = 0xFFFF;

bool is_lead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
bool is_trail(unsigned char c) { return c >= 0x40 && c <= 0xFC && c != 0x7F; }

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

uint32_t le32(const char* p) {
  const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
  return u[0] | u[1] << 8 | u[2] << 16 | uint32_t(u[3]) << 24;
}

void build(std::vector<uint32_t>* forward, std::vector<uint16_t>* reverse, bool* have_cp932) {
  forward->assign(65536, 0);
  reverse->assign(65536, NO_CODE);
  // Code points as 32-bit words: the same conversion as through UTF-8,
  // without a UTF-8 decoder here.
  iconv_t to_ucs = iconv_open("UTF-32LE", "CP932");
  iconv_t to_sjis = iconv_open("CP932", "UTF-32LE");
  *have_cp932 = to_ucs != (iconv_t)-1 && to_sjis != (iconv_t)-1;
  if (!*have_cp932) {
    // No CP932 converter on this host: ASCII and half-width katakana only,
    // every double-byte character becomes %XX.
    for (uint32_t c = 0; c < 0x80; c++) (*forward)[c] = c | ROUND_TRIP;
    for (uint32_t c = 0xA1; c <= 0xDF; c++) (*forward)[c] = (0xFF61 + c - 0xA1) | ROUND_TRIP;
  } else {
    for (uint32_t code = 0; code < 65536; code++) {
      char in[2];
      size_t len;
      if (code < 0x100) {
        if (is_lead((unsigned char)code)) continue;
        in[0] = char(code);
        len = 1;
      } else {
        if (!is_lead((unsigned char)(code >> 8)) || !is_trail((unsigned char)code)) continue;
        in[0] = char(code >> 8);
        in[1] = char(code);
        len = 2;
      }
      char ucs[16];
      size_t ulen;
      // Exactly one code point, not a surrogate.
      if (!iconv_all(to_ucs, in, len, ucs, sizeof ucs, &ulen) || ulen != 4) continue;
      const uint32_t u = le32(ucs);
      if (u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) continue;
      (*forward)[code] = u;
      char back[4];
      size_t blen;
      if (iconv_all(to_sjis, ucs, 4, back, sizeof back, &blen) && blen == len &&
          std::memcmp(back, in, len) == 0)
        (*forward)[code] |= ROUND_TRIP;
    }
  }
  // The reverse of every round trip: exactly one code per code point.
  for (uint32_t code = 0; code < 65536; code++) {
    const uint32_t f = (*forward)[code];
    if ((f & ROUND_TRIP) && (f & ~ROUND_TRIP) < 0x10000) (*reverse)[f & ~ROUND_TRIP] = uint16_t(code);
  }
  // Host names written by other Japanese tools sometimes use the JIS forms
  // that CP932 only takes one way (U+301C WAVE DASH for 8160h, U+2212 MINUS
  // SIGN, U+00A2 CENT SIGN, ...). They are accepted when they land on a
  // double-byte character; U+00A5 YEN SIGN and U+203E OVERLINE, which
  // iconv turns into 5Ch (the path separator) and 7Eh, are not.
  if (*have_cp932) {
    for (uint32_t u = 0x80; u < 0x10000; u++) {
      if ((*reverse)[u] != NO_CODE || (u >= 0xD800 && u <= 0xDFFF)) continue;
      const char ucs[4] = {char(u & 0xFF), char(u >> 8 & 0xFF), 0, 0};
      char out[4];
      size_t olen;
      if (!iconv_all(to_sjis, ucs, 4, out, sizeof out, &olen) || olen != 2) continue;
      const uint32_t code = uint32_t((unsigned char)out[0]) << 8 | (unsigned char)out[1];
      if ((*forward)[code] & ROUND_TRIP) (*reverse)[u] = uint16_t(code);
    }
  }
  if (to_ucs != (iconv_t)-1) iconv_close(to_ucs);
  if (to_sjis != (iconv_t)-1) iconv_close(to_sjis);
}

template <typename T>
void write_array(FILE* f, const char* decl, const std::vector<T>& v, const char* format) {
  std::fprintf(f, "%s = {\n", decl);
  for (size_t i = 0; i < v.size(); i++) {
    std::fprintf(f, format, static_cast<unsigned long>(v[i]));
    std::fputs(i % 16 == 15 ? ",\n" : ",", f);
  }
  std::fprintf(f, "};\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: cp932_gen OUTPUT.cc\n");
    return 2;
  }
  std::vector<uint32_t> forward;
  std::vector<uint16_t> reverse;
  bool have_cp932;
  build(&forward, &reverse, &have_cp932);
  if (!have_cp932)
    std::fprintf(stderr, "cp932_gen: warning: iconv has no CP932 here; names keep ASCII and "
                         "half-width katakana only\n");
  // Written beside the output and renamed, so a broken run leaves no table.
  const std::string out = argv[1];
  const std::string temp = out + ".tmp";
  FILE* f = std::fopen(temp.c_str(), "w");
  if (!f) {
    std::perror(temp.c_str());
    return 1;
  }
  std::fprintf(f, "// Generated by cmake/cp932_gen.cc when the program is built; do not edit.\n"
                  "#include \"platform/base/cp932_table.h\"\n\n");
  write_array(f, "const uint32_t cp932_forward[65536]", forward, "0x%lx");
  write_array(f, "const uint16_t cp932_reverse[65536]", reverse, "0x%lx");
  if (std::fclose(f) != 0 || std::rename(temp.c_str(), out.c_str()) != 0) {
    std::perror(out.c_str());
    return 1;
  }
  return 0;
}
