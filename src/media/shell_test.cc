#include "media/shell.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/panel.h"
#include "core/run.h"
#include "core/settings.h"
#include "platform/bios/fkeys.h"
#include "platform/bios/text.h"
#include "platform/dos/dos.h"
#include "platform/frontend/screen_text.h"
#include "tests/support/testutil.h"
#include "tests/support/velko.h"

namespace {

// The shell stand-in: records the machine state it was started with and
// writes over the screen.
const char kShell[] =
    "#!/bin/sh\n"
    "printf '%s\\n' \"$VELKO_STATE\" >> shell-ran.txt\n"
    "echo 'SHELL WAS HERE'\n";

const char kShellF10Hex[] = "FE56454C4B4F657869740D0000000000";

std::string hex16(const uint8_t* b) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  for (int i = 0; i < 16; i++) {
    s += digits[b[i] >> 4];
    s += digits[b[i] & 15];
  }
  return s;
}

std::vector<std::string> screen_rows() {
  std::vector<std::string> rows;
  for (int row = 0; row < TEXT_ROWS; row++)
    rows.push_back(screen_row_text(row) + "|" + screen_row_attrs(row));
  return rows;
}

class ShellEscape : public ::testing::Test {
 protected:
  Sandbox box;

  void TearDown() override {
    settings_reset_state();
    console_reset_state();
    run_reset_state();
    shell_reset_state();
  }

  void script(const std::string& rel, const std::string& text) {
    box.write(rel, text);
    chmod(box.path(rel).c_str(), 0755);
  }

  // The machine, VELKO's panel and a prompt on the screen, as at a disk
  // prompt: cursor and function-key line hidden.
  void start(const std::string& environment) {
    ASSERT_EQ(box.start("[environment]\n" + environment + "[drive.C]\ndir = 'c'\n"), 0);
    dos_set_output_sink(console_sink);
    settings_reset_state();
    console_reset_state();
    run_reset_state();
    shell_reset_state();
    setup_screen();
    con_locate(message_column, 20);
    con_print("PROMPT LINE");
  }

  // Each run of the shell stand-in: the state it saw.
  std::vector<std::string> runs() {
    std::vector<std::string> out;
    std::istringstream in(box.read("c/shell-ran.txt"));
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
  }
};

TEST_F(ShellEscape, ScreenStateAndF10AroundTheShell) {
  const uint8_t earlier[16] = {'d', 'i', 'r', '\r'};
  struct Case {
    int fkyset, fkey_line;
    const char* f10_inside;
  } cases[] = {
      {0, 0, "6469720D000000000000000000000000"},
      {0, 1, "6469720D000000000000000000000000"},
      {1, 0, kShellF10Hex},
      {1, 1, kShellF10Hex},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("FKYSET " + std::to_string(c.fkyset) + ", line shown " +
                 std::to_string(c.fkey_line));
    script("c/MYSHELL.COM", kShell);
    std::remove(box.path("c/shell-ran.txt").c_str());
    start("COMSPEC = 'C:\\MYSHELL.COM'\n");
    settings.FKYSET = int16_t(c.fkyset);
    fkey_line_shown = int16_t(c.fkey_line);
    fkey_set_f10(earlier);
    const std::vector<std::string> before = screen_rows();
    ASSERT_FALSE(text_cursor_shown());
    ASSERT_FALSE(text_function_keys_shown());

    EXPECT_EQ(shell_escape(), 0);

    // Inside: the cursor shown, the function-key line as at start, F10 the
    // shell's (FKYSET 1) or still the earlier one.
    const std::vector<std::string> seen = runs();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NE(seen[0].find("cursor=1"), std::string::npos) << seen[0];
    EXPECT_NE(seen[0].find(c.fkey_line ? "fkeys=1" : "fkeys=0"), std::string::npos) << seen[0];
    EXPECT_NE(seen[0].find(std::string("f10=") + c.f10_inside), std::string::npos) << seen[0];

    // After: the panel and the prompt back, nothing of the shell's output,
    // cursor and line hidden again, the earlier F10 back.
    EXPECT_EQ(screen_rows(), before);
    EXPECT_FALSE(text_cursor_shown());
    EXPECT_FALSE(text_function_keys_shown());
    uint8_t f10[16];
    fkey_get_f10(f10);
    EXPECT_EQ(hex16(f10), hex16(earlier));
  }
}

TEST_F(ShellEscape, ShellsThatDoNotStart) {
  // COMSPEC at the 75-character limit: "C:\" + 66 letters + "\S.COM" is 75;
  // one more letter makes 76.
  const std::string dir75(66, 'D'), dir76(67, 'D');
  script("c/" + dir75 + "/S.COM", kShell);
  script("c/" + dir76 + "/S.COM", kShell);
  const std::string path75 = "C:\\" + dir75 + "\\S.COM", path76 = "C:\\" + dir76 + "\\S.COM";
  ASSERT_EQ(path75.size(), 75u);
  struct Case {
    std::string comspec;
    bool runs;
  } cases[] = {
      {path75, true},
      {path76, false},   // refused, not cut
      {"C:\\MISSING.COM", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comspec);
    std::remove(box.path("c/shell-ran.txt").c_str());
    start("COMSPEC = '" + c.comspec + "'\n");
    settings.FKYSET = 1;
    const std::vector<std::string> before = screen_rows();
    EXPECT_EQ(shell_escape(), 0);
    EXPECT_EQ(box.exists("c/shell-ran.txt"), c.runs);   // it runs in C:\, the current directory
    EXPECT_EQ(screen_rows(), before);
    uint8_t f10[16], zero[16] = {};
    fkey_get_f10(f10);
    EXPECT_EQ(hex16(f10), hex16(zero));
  }
}

TEST_F(ShellEscape, WithoutComspecCommandIsFoundAlongPath) {
  script("c/BIN/COMMAND.COM", kShell);
  start("COMSPEC = ''\nPATH = 'C:\\BIN'\n");
  ASSERT_EQ(dos_getenv("COMSPEC"), nullptr);
  shell_escape();
  EXPECT_EQ(runs().size(), 1u);
}

TEST(ShellFunctionKey, InstallsAndPutsBack) {
  shell_reset_state();
  const uint8_t earlier[16] = {0xFE, 'L', 'A', 'B', 'E', 'L', 'x', 0, 0, 0, 0, 0, 0, 0, 0, 'z'};
  fkey_set_f10(earlier);
  set_shell_function_key(2);
  uint8_t f10[16];
  fkey_get_f10(f10);
  EXPECT_EQ(hex16(f10), kShellF10Hex);
  EXPECT_EQ(hex16(saved_f10_definition), hex16(earlier));
  set_shell_function_key(0);
  fkey_get_f10(f10);
  EXPECT_EQ(hex16(f10), hex16(earlier));
  // The int DCh services keep F10 only.
  EXPECT_EQ(intdc_get_fkey(FKEY_F10, f10), 0);
  EXPECT_EQ(intdc_get_fkey(1, f10), 1);
  EXPECT_EQ(intdc_set_fkey(9, f10), 1);
  fkeys_reset_state();
  shell_reset_state();
}

}  // namespace
