#include "platform/dos/keys.h"

#include <gtest/gtest.h>

#include "platform/bios/keyboard.h"
#include "platform/bios/text.h"
#include "platform/boot/platform.h"
#include "platform/dos/process.h"
#include "platform/frontend/display.h"

namespace {

using ::testing::ExitedWithCode;

// The keyboard on its own: no display is open, so keys come only from
// keyboard_push.
class Keyboard : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    platform_reset_state();
    text_reset_state();
    keyboard_reset_state();
    display_reset_state();
  }
  void TearDown() override {
    keyboard_reset_state();
    platform_reset_state();
  }
};

TEST_F(Keyboard, KeysComeInOrderAndFunction01hEchoes) {
  EXPECT_TRUE(keyboard_empty());
  EXPECT_FALSE(dos_key_waiting());
  for (int k : {int('a'), 0x82, 0xA0, int('b')}) keyboard_push(uint8_t(k));
  EXPECT_TRUE(dos_key_waiting());
  EXPECT_EQ(dos_read_key(), 'a');
  // 01h echoes through the console driver: the two halves make あ.
  EXPECT_EQ(dos_read_key_echo(), 0x82);
  EXPECT_EQ(dos_read_key_echo(), 0xA0);
  EXPECT_EQ(tvram_char(0, 0), 0x2204);   // JIS 2422h
  EXPECT_EQ(dos_read_key(), 'b');
  EXPECT_TRUE(keyboard_empty());
}

TEST_F(Keyboard, CtrlCAndExitEndTheProgram) {
  keyboard_push(0x03);
  EXPECT_EXIT(dos_key_waiting(), ExitedWithCode(130), "");
  EXPECT_EXIT(dos_read_key(), ExitedWithCode(130), "");
  keyboard_reset_state();
  EXPECT_EXIT(dos_read_key_echo(), ExitedWithCode(130), "");   // no key will ever come
  EXPECT_EXIT(dos_exit(7), ExitedWithCode(7), "");
}

}  // namespace
