/*
 * Checks the exit messages and the banner by sending their output through the console sink and
 * reading rows, attributes and the cursor row back from the text screen. The printing functions
 * are called directly, because exit_with_code would end the test program.
 */
#include "console/exitrun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "core/field.h"
#include "core/settings.h"
#include "platform/base/memory.h"
#include "platform/bios/text.h"
#include "platform/dos/dos.h"
#include "platform/frontend/screen_text.h"
#include "tests/support/reset.h"
#include "tests/support/velko.h"

namespace {

class ExitMessage : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_all_state();
    text_reset_state();
    dos_set_output_sink(console_sink);
  }
  void TearDown() override {
    dos_set_output_sink(nullptr);
    // The tests change env_file_path and MONOCL, which must not carry over into later tests.
    settings_reset_state();
  }
};

TEST_F(ExitMessage, EveryCodeOfTheTable) {
  // Rows 0-3 of a cleared screen after the message (the cursor starts at 0, 0).
  struct {
    int16_t code;
    std::vector<std::string> rows;
  } cases[] = {
      {0, {"", "", "", ""}},
      {9, {"", "", "", ""}},
      {11, {"", "環境ファイル (C:\\KOLMA\\kolma.cfg) が見つかりません", "", ""}},
      {12, {"", "", "", ""}},
      {13, {"", "テンポラリファイルが作成できません", "", ""}},
      {14, {"", "テンポラリファイルがオープンできません", "", ""}},
      {15, {"", "ディスクエラーです", "", ""}},
      {16, {"", "テンポラリドライブの空きが足りません", "", ""}},
      {17, {"", "メモリが足りません", "", ""}},
      {18, {"", "環境ファイル内の設定数が多すぎます", "", ""}},
      {19, {"", "ディスケット書き込みエラーです", "", "テンポラリファイルが作成できません"}},
      {20, {"", "", "", ""}},
      {25, {"", "", "", ""}},
  };
  // Code 11 prints this path inside its message.
  copy_field(settings.env_file_path, "C:\\KOLMA\\kolma.cfg");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // Brings the cursor back to (0, 0), from which the expected rows are counted.
    con_clear_screen();
    print_exit_message(c.code);
    for (int row = 0; row < 4; row++) EXPECT_EQ(screen_row_text(row), c.rows[row]) << row;
    // Codes from 10 on print a line feed first; 0-9 print nothing at all.
    const int end_row = c.code < 10 ? 0 : c.code == 19 ? 4 : (c.code == 12 || c.code >= 20) ? 1 : 2;
    // Code 11 shows the usual case: the first line feed leads to row 1 and the one ending the
    // message to row 2. Code 19 prints two messages, on rows 1 and 3, and ends on row 4.
    EXPECT_EQ(mem_read8(SEG_DOS_WORK, OFF_CURSOR_ROW), end_row);
  }
}

TEST_F(ExitMessage, BannerIsCyanAndLeavesWhite) {
  settings.MONOCL = 1;   // the banner keeps its colour all the same
  con_clear_screen();
  print_banner();
  EXPECT_EQ(screen_row_text(0), "VELKO (KOLMA restore tool) Version 2.18");
  // The banner is 39 characters long, so the fortieth cell must not be cyan.
  EXPECT_EQ(screen_row_attrs(0).substr(0, 40), std::string(39, 'C') + ".");
  // The banner ends with a line feed, so x lands at the start of row 1 and shows the attribute
  // left behind.
  con_print("x");
  EXPECT_EQ(screen_row_attrs(1)[0], 'W');
}

}  // namespace
