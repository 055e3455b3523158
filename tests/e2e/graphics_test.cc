// The graphic panel through the program's own start-up, archiver run and
// exit, in-process on a machine of its own; the graphics machine's dots and
// palette are read directly.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/archiver.h"
#include "app/velko.h"
#include "console/console.h"
#include "console/exitrun.h"
#include "console/gfx.h"
#include "console/gfxpanel.h"
#include "core/backup_set.h"
#include "core/paths.h"
#include "core/run.h"
#include "core/settings.h"
#include "media/shell.h"
#include "platform/bios/lio.h"
#include "platform/bios/text.h"
#include "platform/boot/platform.h"
#include "platform/dos/dos.h"
#include "platform/frontend/screen_text.h"
#include "restore/archiver_run.h"
#include "restore/decide.h"
#include "tests/support/reset.h"
#include "tests/support/testutil.h"

namespace {

// While `watching`, the dot in the archiver window's middle at the moment
// VELKO last printed (the command line is printed just before the child).
bool watching = false;
// Whether some print found the graphic screen blank.
int dot_before_child = -1;
bool saw_blank = false;
void to_console(int handle, const char* bytes, uint32_t count) {
  if (handle == DOS_STDOUT) console_driver_write(bytes, count);
  if (!watching) return;
  dot_before_child = gfx_dot(320, 250);
  if (gfx_dot(5, 5) == 0 && gfx_dot(320, 210) == 0 && gfx_dot(320, 340) == 0) saw_blank = true;
}

class Graphics : public ::testing::Test {
 protected:
  Sandbox box;
  HeadlessScreen screen;

  void SetUp() override { ASSERT_TRUE(boot("")); }
  void TearDown() override {
    watching = false;
    reset_velko_state();
    HeadlessScreen::reset();
    dos_set_output_sink(nullptr);
    settings_reset_state();
  }
  // A machine with C: (the environment file, a stand-in archiver) and the
  // extra machine-file text, the program's modules in their start state.
  bool boot(const std::string& machine_text) {
    gfx_reset_state();
    box.write("c/KOLMA/KOLMA.CFG", "; graphic panel\r\n");
    box.write("c/ARC.EXE", "#!/bin/sh\nexit 0\n");
    chmod(box.path("c/ARC.EXE").c_str(), 0755);
    if (box.start("[drive.C]\ndir = 'c'\n" + machine_text) != 0) return false;
    reset_velko_state();
    screen.start("", false);
    dos_set_output_sink(to_console);
    return true;
  }
  // Start-up up to the drawn panel, with the options.
  void start_up(std::vector<std::string> options) {
    std::vector<std::string> words = {"Z:\\VELKO.EXE", "/C", "C:\\KOLMA\\KOLMA.CFG"};
    words.insert(words.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    velko_start_up(int(argv.size()), argv.data());
  }
};

TEST_F(Graphics, StartUpDrawsTheGraphicPanel) {
  const uint64_t before = gfx_change_count();
  start_up({"/VG1"});
  EXPECT_EQ(graphics_active, 1);
  EXPECT_EQ(settings.GRPMOD, 1);
  EXPECT_TRUE(gfx_started());
  EXPECT_GT(gfx_change_count(), before);
  EXPECT_EQ(gfx_colour_mode(), 1);
  EXPECT_EQ(gfx_palette(5), 0x317);
  EXPECT_EQ(gfx_dot(320, 340), 2);    // the message box
  EXPECT_EQ(gfx_dot(320, 210), 1);    // the arch
  EXPECT_EQ(screen_row_text(14), std::string(21, ' ') + velko_banner);
}

TEST_F(Graphics, MonochromeStartsWithTheFixedColours) {
  start_up({"/VG1", "/VB1"});
  EXPECT_EQ(graphics_active, 1);
  EXPECT_EQ(palette_mode, GFX_PALETTE_8);
  EXPECT_EQ(gfx_colour_mode(), 0);
  for (int n = 0; n < 16; ++n) EXPECT_EQ(gfx_palette(n), gfx_default_palette[n]) << n;
  EXPECT_EQ(gfx_dot(56, 340), 7);
  EXPECT_EQ(gfx_dot(320, 340), 0);
}

TEST_F(Graphics, WithoutGraphicsTheTextPanelServesTheRun) {
  ASSERT_TRUE(boot("[machine]\ngraphics = false\n"));
  const uint64_t before = gfx_change_count();
  start_up({"/VG1"});
  EXPECT_EQ(graphics_active, 0);
  EXPECT_EQ(settings.GRPMOD, 0);
  EXPECT_FALSE(gfx_started());
  EXPECT_EQ(gfx_change_count(), before);
  EXPECT_NE(screen_row_text(14), "");   // the text frame
  con_mark_message_box(1);
  EXPECT_EQ(gfx_change_count(), before);
}

TEST_F(Graphics, ArchiverWindowOfTheDetailedLayout) {
  struct Case {
    int16_t monocl;
    int during, after;      // the window's middle
    int box_fill, box_edge; // the message box after the run
  } cases[] = {{0, 5, 1, 2, 3}, {1, 0, 0, 0, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.monocl);
    ASSERT_TRUE(boot(""));
    start_up({"/VG1", "/VV1", c.monocl ? "/VB1" : "/VB0"});
    ASSERT_EQ(graphics_active, 1);
    if (c.monocl == 0) {
      EXPECT_EQ(gfx_dot(320, 250), 1);
    }
    watching = true;
    EXPECT_EQ(run_archiver("C:\\ARC.EXE x"), ARCHIVER_RAN);
    watching = false;
    EXPECT_EQ(dot_before_child, c.during);
    EXPECT_EQ(gfx_dot(320, 250), c.after);
    EXPECT_EQ(gfx_dot(0, 140), c.monocl ? 0 : 1);   // the window's frame went too
    EXPECT_EQ(gfx_dot(320, 340), c.box_fill);
    EXPECT_EQ(gfx_dot(8, 340), c.box_edge);
  }
}

TEST_F(Graphics, ShellGetsABlankGraphicScreenAndThePanelComesBack) {
  start_up({"/VG1"});
  ASSERT_EQ(gfx_dot(320, 340), 2);
  dos_setenv("COMSPEC", "C:\\ARC.EXE");
  watching = true;   // the shell's screen is handed over with prints
  saw_blank = false;
  EXPECT_EQ(shell_escape(), 0);
  watching = false;
  EXPECT_TRUE(saw_blank);
  EXPECT_EQ(gfx_dot(5, 5), 2);
  EXPECT_EQ(gfx_dot(320, 340), 2);
  EXPECT_EQ(gfx_dot(320, 210), 1);
}

// The exit routine's last step ends the process, so the graphics machine is
// read by an exit handler of the dying child, which tells by its status.
int expected_defaults = 0;
void check_palette_at_exit() {
  bool ok = !gfx_started() && gfx_display_on();
  for (int n = 0; n < 16; ++n)
    if ((gfx_palette(n) == gfx_default_palette[n]) != (n < expected_defaults)) ok = false;
  for (int y = 0; y < GFX_HEIGHT; y += 7)
    for (int x = 0; x < GFX_WIDTH; x += 7)
      if (gfx_dot(x, y) != 0) ok = false;
  _exit(ok ? 40 : 41);
}

TEST_F(Graphics, ExitClearsTheScreenAndPutsTheDefaultPaletteBack) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* monochrome;
    int defaults;   // entries 0..defaults-1 written back
  } cases[] = {{"/VB0", 16}, {"/VB1", 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.monochrome);
    EXPECT_EXIT(
        {
          start_up({"/VG1", c.monochrome});
          // Every entry away from its default, as a palette the panel left.
          for (int n = 0; n < 16; ++n) {
            port_out(0xA8, uint8_t(n));
            port_out(0xAE, uint8_t(~gfx_default_palette[n] & 15));
          }
          expected_defaults = c.defaults;
          std::atexit(check_palette_at_exit);
          exit_with_code(0);
        },
        ::testing::ExitedWithCode(40), "");
  }
}

}  // namespace
