#include "platform/base/names.h"

#include <gtest/gtest.h>

#include <random>

namespace {

bool is_lead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Every DOS name maps to a host name that is a plain file name and back.
void expect_round_trip(const std::string& dos) {
  const std::string host = dos_name_to_host(dos);
  EXPECT_EQ(host.find('/'), std::string::npos) << host;
  EXPECT_EQ(host.find('\0'), std::string::npos) << host;
  std::string back;
  ASSERT_TRUE(host_name_to_dos(host, &back)) << host;
  EXPECT_EQ(back, dos) << host;
}

TEST(Names, DosToHostTable) {
  struct Case {
    const char* dos;
    const char* host;
  } cases[] = {
      {"README.TXT", "README.TXT"},
      {"\x83\x5C\x83\x74\x83\x67", "ソフト"},   // 5Ch as a trail byte
      {"\xB1\xB2\xDF", "ｱｲﾟ"},                   // half-width katakana
      {"\x81\x5F", "＼"},                          // Microsoft's forms of CP932
      {"\x81\x60", "～"},
      {"\x87\x40", "①"},                          // NEC row 13, kept by CP932
      {"\xFA\x5C", "纊"},                          // IBM extension, the form CP932 writes back
      {"\xF0\x40", "\xEE\x80\x80"},                // user-defined area, U+E000
      {"100%", "100%25"},
      {"A\x01" "B\x1F\x7F", "A%01B%1F%7F"},
      {"\xA0\xFD\xFE\xFF", "%A0%FD%FE%FF"},        // single bytes that do not convert
      {"\x80", "%80"},
      {"\x85\x40", "%85%40"},                      // NEC-only rows
      {"\x86\xA2", "%86%A2"},
      {"\xED\x40", "%ED%40"},                      // NEC-selected IBM duplicate of FA5Ch
      {"\x87\x90", "%87%90"},                      // NEC duplicate of 81E0h
      {"\xFA\x4A", "%FA%4A"},                      // IBM duplicate of 8754h
      {"\x84\xBF", "%84%BF"},                      // unassigned pair
      {"A\x81", "A%81"},                           // lead byte at the end
      {"\x81 X", "%81 X"},                         // lead byte with a bad trail byte
      {"\x81/", "%81%2F"},                         // a stray '/' never reaches the host
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dos_name_to_host(c.dos), c.host) << c.host;
    expect_round_trip(c.dos);
  }
}

TEST(Names, EverySingleByteAndPairRoundTrips) {
  for (int b = 1; b < 256; b++) expect_round_trip(std::string(1, char(b)) + "X");
  for (int lead = 0x81; lead <= 0xFC; lead++) {
    if (!is_lead((unsigned char)lead)) continue;
    for (int trail = 1; trail < 256; trail++) {
      expect_round_trip(std::string{char(lead), char(trail)});
      if (HasFailure()) return;
    }
  }
}

TEST(Names, RandomNamesRoundTrip) {
  std::mt19937 rng(12345);
  for (int n = 0; n < 20000; n++) {
    std::string s(1 + rng() % 16, ' ');
    for (char& c : s) c = char(1 + rng() % 255);
    expect_round_trip(s);
    if (HasFailure()) return;
  }
}

TEST(Names, HostToDos) {
  struct Case {
    const char* host;
    bool ok;
    const char* dos;
  } cases[] = {
      {"readme.txt", true, "readme.txt"},
      {"ソ.DOC", true, "\x83\x5C.DOC"},
      {"%85%40", true, "\x85\x40"},
      {"100%.txt", true, "100%.txt"},        // a '%' that is no escape stays
      {"%4a", true, "%4a"},                  // lower-case hex is no escape
      {"〜", true, "\x81\x60"},               // WAVE DASH, the JIS form of 8160h
      {"−", true, "\x81\x7C"},
      {"¥", false, ""},                      // would become the path separator
      {"‾", false, ""},
      {"é", false, ""},
      {"€", false, ""},
      {"😀", false, ""},
      {"\xC3", false, ""},                   // not UTF-8
      {"\xC0\xAF", false, ""},               // overlong '/'
      {"\xED\xA0\x80", false, ""},           // surrogate
      {"A%00B", false, ""},                  // a NUL byte
  };
  for (const Case& c : cases) {
    std::string dos = "unchanged";
    EXPECT_EQ(host_name_to_dos(c.host, &dos), c.ok) << c.host;
    if (c.ok) EXPECT_EQ(dos, c.dos) << c.host;
    else EXPECT_EQ(dos, "unchanged") << c.host;
  }
}

TEST(Names, CommandLineArguments) {
  std::string s;
  ASSERT_TRUE(utf8_to_sjis("C:\\ソフト/*.DOC", &s));
  EXPECT_EQ(s, "C:\\\x83\x5C\x83\x74\x83\x67/*.DOC");
  EXPECT_FALSE(utf8_to_sjis("caf\xC3\xA9", &s));
}

TEST(Names, DisplayText) {
  struct Case {
    const char* sjis;
    const char* utf8;
  } cases[] = {
      {"\x86\xA2\x86\xA4\x86\xAE\x86\xB2\x86\xB6\x86\xBA\x86\xBE", "─│┌┐└┘├"},
      {"\x86\xC6\x86\xDE\x86\xED", "┤┼╋"},              // the row runs in U+2500 order
      {"\x86\xA1\x86\xEE", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\x85\x40\x85\x60\x85\x9E", "!A~"},           // the NEC half-width rows
      {"\x85\x9F\x85\xDD", "｡ﾟ"},
      {"\x86\x40\x86\xFC", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // unknown cells: U+FFFD
      {"\x1B[2J\r\n", "\x1B[2J\r\n"},                // control bytes pass
      {"\xED\x40\x87\x90", "纊≒"},                   // duplicates show as themselves
      {"\x83\x8A\x83\x58\x83\x67\x83\x41", "リストア"},
      {"\xFF\xA0", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\x84\xBF", "\xEF\xBF\xBD"},                   // one U+FFFD for the pair
      {"A\x81", "A\xEF\xBF\xBD"},
      {"%\\~", "%\\~"},
  };
  for (const Case& c : cases) EXPECT_EQ(sjis_to_utf8(c.sjis), c.utf8) << c.utf8;
}

TEST(Names, FoldCase) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"readme.Txt", "README.TXT"},
      {"\x82\x81\x82\x9A\x82\x60", "\x82\x60\x82\x79\x82\x60"},   // ａｚＡ -> ＡＺＡ
      {"\x82\x9B\x82\x80", "\x82\x9B\x82\x80"},                   // neighbours of ａ-ｚ stay
      {"\x83\x61\x83\x7A", "\x83\x61\x83\x7A"},                   // trail bytes 'a' and 'z' stay
      {"\xE0\x61x", "\xE0\x61X"},
      {"a\x81", "A\x81"},
      {"\xB1\xB2", "\xB1\xB2"},                                   // half-width katakana are single bytes
  };
  for (const Case& c : cases) EXPECT_EQ(dos_fold_case(c.in), c.out) << c.in;
}

}  // namespace
