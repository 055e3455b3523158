/*
 * Draws the text panel into the emulated screen and compares it with stored screens, or checks
 * single rows and the cursor position. A stored screen alternates a text row with its row of
 * attribute letters, which fixture loads and expect_screen walks in pairs. The tests that try
 * several cases call SetUp again for each one, so that no layout, setting or screen content
 * carries over.
 */
#include "console/panel.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "console/console.h"
#include "core/backup_set.h"
#include "core/run.h"
#include "core/settings.h"
#include "platform/base/memory.h"
#include "platform/bios/keyboard.h"
#include "platform/bios/text.h"
#include "platform/boot/platform.h"
#include "platform/dos/dos.h"
#include "platform/frontend/screen_text.h"
#include "tests/support/reset.h"
#include "tests/support/velko.h"

namespace {

// Standard output goes to the console driver, as on the machine.

// The expected screen: each text row followed by its row of attribute letters.
void expect_screen(const std::string& expected, const char* name) {
  std::istringstream lines(expected);
  std::string text, attrs;
  int row = 0;
  for (; row < 25 && std::getline(lines, text) && std::getline(lines, attrs); ++row) {
    EXPECT_EQ(screen_row_text(row), text) << name << " row " << row;
    EXPECT_EQ(screen_row_attrs(row), attrs) << name << " row " << row;
  }
  // A missing or short fixture ends the loop early without a mismatch; this count is what makes it
  // fail.
  EXPECT_EQ(row, 25) << name;
}

std::string fixture(const char* name) {
  std::ifstream in(std::string(VELKO_SOURCE_DIR) + "/tests/fixtures/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class PanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_all_state();
    text_reset_state();
    keyboard_reset_state();
    // Makes setup_screen take the text panel rather than the graphic one.
    graphics_active = 0;
    dos_set_output_sink(console_sink);
  }
  void TearDown() override { dos_set_output_sink(nullptr); }
};

TEST_F(PanelTest, BothLayoutsMatchTheirScreens) {
  struct Case { int16_t dspmod; const char* file; } cases[] = {
      {0, "panel_standard.txt"}, {1, "panel_detailed.txt"}};
  for (const Case& k : cases) {
    SetUp();
    use_layout(k.dspmod);
    setup_screen();
    expect_screen(fixture(k.file), k.file);
    EXPECT_FALSE(text_function_keys_shown());
    EXPECT_FALSE(text_cursor_shown());
    EXPECT_EQ(mem_read8(SEG_DOS_WORK, OFF_CURSOR_ATTR), 0xE1);   // back to white
  }
}

TEST_F(PanelTest, MonochromeDrawsEverythingWhite) {
  for (int16_t dspmod : {0, 1}) {
    SetUp();
    settings.MONOCL = 1;
    use_layout(dspmod);
    setup_screen();
    std::istringstream lines(fixture(dspmod == 0 ? "panel_standard.txt" : "panel_detailed.txt"));
    std::string line;
    for (int row = 0; row < 25 && std::getline(lines, line); ++row) {
      EXPECT_EQ(screen_row_text(row), line) << row;   // the same text
      // Reads past the fixture's attribute row, which holds the colours of the colour screen, to
      // stay in step with the text rows.
      std::getline(lines, line);
      EXPECT_EQ(screen_row_attrs(row).find_first_not_of(".W"), std::string::npos) << row;
    }
  }
}

TEST_F(PanelTest, DetailedFrameEndsAtColumnZeroOfTheNextRowWithoutScrolling) {
  use_layout(1);
  // draw_text_panel is called directly here, so the step that setup_screen would do first is done
  // by hand.
  con_hide_function_keys();   // rows 0-24 scroll
  draw_text_panel();
  // The bottom border fills columns 0-79 of row 23, so the position runs on to column 0 of row 24.
  EXPECT_EQ(mem_read8(SEG_DOS_WORK, OFF_CURSOR_COL), 0);
  EXPECT_EQ(mem_read8(SEG_DOS_WORK, OFF_CURSOR_ROW), 24);
  EXPECT_EQ(screen_row_text(0), "");   // nothing moved up
  // The corner character takes three bytes in UTF-8, hence the length 3.
  EXPECT_EQ(screen_row_text(1).substr(0, 3), "\u250c");
  EXPECT_EQ(screen_row_text(24), "");
}

TEST_F(PanelTest, ArchiveLabelFollowsTheBackupFormat) {
  struct Case { int16_t format; const char* label; } cases[] = {
      {0, "(LZH       /      )"}, {1, "(LZH       /      )"}, {2, "(KMA       /      )"}};
  for (const Case& k : cases) {
    SetUp();
    use_layout(1);
    // Set before setup_screen, because the label is picked while it is drawn.
    backup_format = k.format;
    setup_screen();
    std::string row = screen_row_text(5);
    EXPECT_NE(row.find(k.label), std::string::npos) << k.format << ": " << row;
    EXPECT_EQ(row.find(k.format == 2 ? "(LZH" : "(KMA"), std::string::npos) << k.format;
  }
}

}  // namespace
