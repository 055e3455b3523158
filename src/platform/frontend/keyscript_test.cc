/*
 * Checks the key script at two levels: single words through the parser, then whole scripts from a
 * text and from a pipe. The script tests alternate `keyscript_type_ahead` and `keyscript_deliver`
 * as a run would, and compare the keyboard queue only at the end, so both the return codes and the
 * order of the keys are checked. Script state outlives a test, so the fixture resets it, with the
 * keyboard, on both sides.
 */
#include "platform/frontend/keyscript.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/bios/keyboard.h"
#include "platform/dos/keys.h"

namespace {

TEST(KeyScript, ParsesEveryTokenForm) {
  const struct {
    const char* word;
    KeyTokenKind kind;
    // The parser strips a leading '+' only from a word longer than one character: "+" is the plus
    // key itself, "++" is that key typed ahead.
    bool ahead;
    bool f10;
    // A std::string, so that the code 00h of "0x00" counts as one byte; a plain literal would end
    // at it and compare as empty.
    std::string bytes;
    std::string name;
  } cases[] = {
      {"RET", KEYTOKEN_KEY, false, false, "\r", ""},
      {"ESC", KEYTOKEN_KEY, false, false, "\x1b", ""},
      {"SPC", KEYTOKEN_KEY, false, false, " ", ""},
      {"TAB", KEYTOKEN_KEY, false, false, "\t", ""},
      {"^C", KEYTOKEN_KEY, false, false, "\x03", ""},
      {"F10", KEYTOKEN_KEY, false, true, "", ""},
      {"0x41", KEYTOKEN_KEY, false, false, "A", ""},
      {"0xfF", KEYTOKEN_KEY, false, false, "\xff", ""},
      {"0x00", KEYTOKEN_KEY, false, false, std::string(1, '\0'), ""},
      {"y", KEYTOKEN_KEY, false, false, "y", ""},
      {"3", KEYTOKEN_KEY, false, false, "3", ""},
      {"+", KEYTOKEN_KEY, false, false, "+", ""},
      {"++", KEYTOKEN_KEY, true, false, "+", ""},
      {"+RET", KEYTOKEN_KEY, true, false, "\r", ""},
      {"+F10", KEYTOKEN_KEY, true, true, "", ""},
      {"+0x1b", KEYTOKEN_KEY, true, false, "\x1b", ""},
      {"あ", KEYTOKEN_KEY, false, false, "\x82\xa0", ""},
      {"+ｱ", KEYTOKEN_KEY, true, false, "\xb1", ""},
      {"INSERT:disk01", KEYTOKEN_INSERT, false, false, "", "disk01"},
      {"INSERT:ディスク1", KEYTOKEN_INSERT, false, false, "", "ディスク1"},
      {"EJECT", KEYTOKEN_EJECT, false, false, "", ""},
  };
  for (const auto& c : cases) {
    KeyToken t;
    ASSERT_EQ(keyscript_parse_token(c.word, &t), KEYSCRIPT_OK) << c.word;
    EXPECT_EQ(t.kind, c.kind) << c.word;
    EXPECT_EQ(t.ahead, c.ahead) << c.word;
    EXPECT_EQ(t.f10, c.f10) << c.word;
    EXPECT_EQ(t.bytes, c.bytes) << c.word;
    EXPECT_EQ(t.name, c.name) << c.word;
  }
  // Names are case-sensitive and actions take no '+': "+EJECT" loses its plus, is not matched as
  // an action, and fails as a word of several characters.
  for (const char* bad : {"ret", "RETURN", "yes", "0x4", "0x4G", "0X41", "INSERT:", "+EJECT",
                          "+INSERT:disk", "\xe2\x82\xac" /* € has no Shift-JIS form */,
                          "\xff", "ab"}) {
    KeyToken t;
    EXPECT_EQ(keyscript_parse_token(bad, &t), KEYSCRIPT_ERROR) << bad;
    EXPECT_FALSE(keyscript_error().empty());
  }
}

class KeyScriptSource : public ::testing::Test {
 protected:
  void SetUp() override {
    keyscript_reset_state();
    keyboard_reset_state();
  }
  void TearDown() override {
    keyscript_reset_state();
    keyboard_reset_state();
  }
  // The keys in the queue (no display is open, so a read only takes them).
  static std::string drain() {
    std::string s;
    while (!keyboard_empty()) s += char(dos_read_key());
    return s;
  }
};

TEST_F(KeyScriptSource, TextIsCheckedWhole) {
  // "a" and "RET" are already queued when "b0" fails; the reset drops them but keeps the error
  // text.
  EXPECT_EQ(keyscript_set_text("a RET b0 c"), KEYSCRIPT_ERROR);
  EXPECT_NE(keyscript_error().find("b0"), std::string::npos);
  EXPECT_FALSE(keyscript_active());
  ASSERT_EQ(keyscript_set_text("  a\tRET\n\r\n+b  "), KEYSCRIPT_OK);
  EXPECT_TRUE(keyscript_active());
  // The refused token stays queued, so the next deliver still gets 'a'.
  EXPECT_EQ(keyscript_type_ahead(0), KEYSCRIPT_NOT_YET);   // 'a' is not typed ahead
  EXPECT_EQ(keyscript_deliver(), KEYSCRIPT_OK);
  EXPECT_EQ(keyscript_deliver(), KEYSCRIPT_OK);
  EXPECT_EQ(keyscript_type_ahead(0), KEYSCRIPT_OK);
  EXPECT_EQ(keyscript_deliver(), KEYSCRIPT_USED_UP);
  // Type-ahead reports a finished script as NOT_YET; only deliver says USED_UP.
  EXPECT_EQ(keyscript_type_ahead(0), KEYSCRIPT_NOT_YET);
  EXPECT_EQ(drain(), "a\rb");
}

TEST_F(KeyScriptSource, DescriptorIsReadAsNeeded) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  keyscript_set_fd(fds[0]);
  // Half a token is not a token yet: a typed-ahead check does not wait for it.
  ASSERT_EQ(write(fds[1], "x +RE", 5), 5);
  EXPECT_EQ(keyscript_deliver(), KEYSCRIPT_OK);   // x
  EXPECT_EQ(keyscript_type_ahead(0), KEYSCRIPT_NOT_YET);
  ASSERT_EQ(write(fds[1], "T", 1), 1);
  EXPECT_EQ(keyscript_type_ahead(20), KEYSCRIPT_NOT_YET);   // still open: RETX could follow
  ASSERT_EQ(write(fds[1], " 0x7a", 5), 5);
  // No blank follows "0x7a", so only end of file completes it.
  close(fds[1]);
  EXPECT_EQ(keyscript_type_ahead(0), KEYSCRIPT_OK);   // +RET
  EXPECT_EQ(keyscript_deliver(), KEYSCRIPT_OK);       // 0x7a, complete at end of file
  EXPECT_EQ(keyscript_deliver(), KEYSCRIPT_USED_UP);
  EXPECT_EQ(drain(), "x\rz");
  // The script never closes its descriptor; the caller does.
  close(fds[0]);
}

}  // namespace
