#include "console/sjis.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Position of a result in its text, -1 for none.
int pos(const char* text, const char* at) { return at ? static_cast<int>(at - text) : -1; }

struct SearchCase {
  const char* text;
  uint16_t ch;
  int first;  // expected sjis_strchr
  int last;   // expected sjis_strrchr
};

TEST(SjisSearch, StepsOverDoubleByteCharacters) {
  const SearchCase cases[] = {
      {"C:\\\x83\x5Ct", 0x5C, 2, 2},            // SO's trail byte is no backslash
      {"\x95\x5C", 0x5C, -1, -1},               // one kanji, no backslash
      {"AB\x83\x5C", 0x835C, 2, 2},             // the double-byte value itself
      {"AB\x83\x5C", 0x5C, -1, -1},
      {"A\\B\\C", '\\', 1, 3},
      {"A.\x81", '.', 1, 1},                    // match before a lone lead byte
      {"A\x81", 'A', 0, 0},
      {"\x81", 0x81, -1, -1},                   // a lone lead byte matches nothing
      {"", '\\', -1, -1},
      {"\xA6\\", '\\', 1, 1},                   // half-width katakana is one byte
      {"\xFD\\", '\\', 1, 1},                   // FDh-FFh are single bytes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(pos(c.text, sjis_strchr(c.text, c.ch)), c.first);
    EXPECT_EQ(pos(c.text, sjis_strrchr(c.text, c.ch)), c.last);
  }
}

TEST(SjisSearch, SetSearch) {
  struct {
    const char* text;
    const char* set;
    int at;
  } cases[] = {
      {"\x83\x5C\\x", "\\", 2},
      {"ab*c?", "?*", 2},
      {"\x83\x5C", "\x5C", -1},
      {"x\x83\x5C", "\x83\x5C", 1},             // a double-byte member
      {"abc", "", -1},
      {"", ".\\", -1},
      {"ab\x81", "\x81", -1},                   // lone lead byte ends the scan
      {"C:\\", "./\\", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(pos(c.text, sjis_strpbrk(c.text, c.set)), c.at);
  }
}

TEST(SjisUpper, AsciiAndFullWidthLetters) {
  struct {
    std::string in, out;
  } cases[] = {
      {"ab\x82\x81\x82\x9A", "AB\x82\x60\x82\x79"},
      {"\xB1\xDF\x82\xA0z", "\xB1\xDF\x82\xA0Z"},        // katakana and hiragana unchanged
      {"\x83\x61", "\x83\x61"},                           // trail byte 'a' is not a letter
      {"a\x81", "A\x81"},                                 // stops at the lone lead byte
      {"", ""},
  };
  for (auto& c : cases) {
    std::string buf = c.in;
    EXPECT_EQ(sjis_strupr(buf.data()), buf.data());
    EXPECT_EQ(buf, c.out);
  }
}

TEST(SjisUpper, NeverPassesTheTerminator) {
  char buf[4] = {'a', '\x82', '\0', 'b'};
  sjis_strupr(buf);
  EXPECT_EQ(buf[0], 'A');
  EXPECT_EQ(buf[1], '\x82');
  EXPECT_EQ(buf[3], 'b');
}

}  // namespace
