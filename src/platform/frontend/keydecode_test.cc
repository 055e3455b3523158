#include "platform/frontend/keydecode.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const uint8_t NO_F10[16] = {};

struct Decoded {
  std::string codes;      // every key code, in order
  size_t left = 0;        // bytes not taken (an unfinished sequence)
  int overlays = 0;       // host events
};

// Feeds the whole input as the terminal loop does: key after key until the
// decoder runs out of input or waits for more.
Decoded decode_all(const std::string& input, bool paused, const uint8_t f10[16] = NO_F10) {
  Decoded d;
  size_t pos = 0;
  for (int guard = 0; guard < 1000; guard++) {
    KeyDecodeResult r;
    const int rc = keydecode_next(reinterpret_cast<const uint8_t*>(input.data()) + pos,
                                  input.size() - pos, paused, f10, &r);
    if (rc != KEYDECODE_DONE) break;
    EXPECT_GT(r.consumed, 0u) << "no progress at " << pos;
    if (r.consumed == 0) break;
    pos += r.consumed;
    d.codes.append(reinterpret_cast<const char*>(r.codes), r.count);
    if (r.host_event == KEY_HOST_DISK_OVERLAY) d.overlays++;
  }
  d.left = input.size() - pos;
  return d;
}

TEST(KeyDecode, Table) {
  struct Case {
    const char* name;
    std::string input;
    bool paused;
    std::string codes;
    size_t left;
  } cases[] = {
      {"printable", "yN3 /", false, "yN3 /", 0},
      {"enter CR and LF", "\r\n", false, "\r\r", 0},
      {"backspace both forms", std::string("\x7f\x08", 2), false, "\x08\x08", 0},
      {"tab and ctrl-c", "\t\x03", false, "\t\x03", 0},
      {"other ctrl letters kept, NUL dropped", std::string("\x01\x00\x1a", 3), false,
       "\x01\x1a", 0},
      {"arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", false, "\x0b\x0a\x0c\x08", 0},
      {"arrows in application mode", "\x1bOA\x1bOD", false, "\x0b\x08", 0},
      {"arrow with a modifier", "\x1b[1;5A", false, "\x0b", 0},
      {"kanji", "漢字", false, "\x8a\xbf\x8e\x9a", 0},
      {"half-width katakana", "ｱ", false, "\xb1", 0},
      {"yen sign and overline", "¥‾", false, "\x5c\x7e", 0},
      {"wave dash, the JIS form", "〜", false, "\x81\x60", 0},
      {"no CP932 form dropped", "a€b", false, "ab", 0},
      {"emoji dropped", "a\xF0\x9F\x98\x80" "b", false, "ab", 0},
      {"invalid UTF-8 dropped", "a\xff\x80" "b", false, "ab", 0},
      {"UTF-8 cut by ASCII", "\xe6\xbc" "a", false, "a", 0},
      {"unknown sequences dropped whole", "\x1b[3~\x1b[15~\x1b[?1;2c\x1bOPx", false, "x", 0},
      {"linux console F1", "\x1b[[Ay", false, "y", 0},
      {"ESC then a plain key", "\x1by", false, "\x1by", 0},
      {"ESC ESC then arrow", "\x1b\x1b[A", false, "\x1b\x0b", 0},
      {"CSI broken by ESC", "\x1b[1\x1b[B", false, "\x0a", 0},
      // Unfinished input: nothing is taken until input pauses.
      {"lone ESC waits", "\x1b", false, "", 1},
      {"lone ESC after pause", "\x1b", true, "\x1b", 0},
      {"keys then lone ESC", "ab\x1b", false, "ab", 1},
      {"unfinished CSI waits", "\x1b[2", false, "", 3},
      {"unfinished CSI dropped after pause", "\x1b[2", true, "", 0},
      {"unfinished SS3 dropped after pause", "\x1bO", true, "", 0},
      {"unfinished UTF-8 waits", "\xe6\xbc", false, "", 2},
      {"unfinished UTF-8 dropped after pause", "\xe6\xbc", true, "", 0},
      {"endless CSI dropped", "\x1b[" + std::string(40, '1'), false, "", 0},
  };
  for (const Case& c : cases) {
    const Decoded d = decode_all(c.input, c.paused);
    EXPECT_EQ(d.codes, c.codes) << c.name;
    EXPECT_EQ(d.left, c.left) << c.name;
    EXPECT_EQ(d.overlays, 0) << c.name;
  }
}

TEST(KeyDecode, SequenceArrivingInPiecesDecodesOnce) {
  // ESC, '[', '2', '1', '~' arriving one read at a time: each prefix waits.
  const std::string f12 = "\x1b[24~";
  for (size_t k = 1; k < f12.size(); k++) EXPECT_EQ(decode_all(f12.substr(0, k), false).left, k);
  const Decoded d = decode_all(f12, false);
  EXPECT_EQ(d.codes, "");
  EXPECT_EQ(d.overlays, 1);
  EXPECT_EQ(d.left, 0u);
}

TEST(KeyDecode, F10TypesItsDefinition) {
  // The shell's definition: FEh, the label VELKO, then the keys.
  const uint8_t shell[16] = {0xFE, 'V', 'E', 'L', 'K', 'O', 'e', 'x', 'i', 't', '\r'};
  EXPECT_EQ(decode_all("\x1b[21~", false, shell).codes, "exit\r");
  // Without a label byte the whole definition is keys, up to the first 0.
  const uint8_t plain[16] = {'d', 'i', 'r', '\r', 0, 'x'};
  EXPECT_EQ(decode_all("a\x1b[21~" "b", false, plain).codes, "adir\rb");
  // Sixteen keys with no 0 byte: all of them.
  uint8_t full[16];
  for (int i = 0; i < 16; i++) full[i] = uint8_t('a' + i);
  EXPECT_EQ(decode_all("\x1b[21~", false, full).codes, "abcdefghijklmnop");
  // Empty: nothing at all.
  const Decoded d = decode_all("\x1b[21~", false, NO_F10);
  EXPECT_EQ(d.codes, "");
  EXPECT_EQ(d.left, 0u);
}

TEST(KeyDecode, EmptyInput) {
  KeyDecodeResult r;
  EXPECT_EQ(keydecode_next(nullptr, 0, true, NO_F10, &r), KEYDECODE_EMPTY);
  EXPECT_EQ(r.count, 0);
}

}  // namespace
