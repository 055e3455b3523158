// The archiver command lines and run_archiver in-process: a host script on
// C: stands in for the archiver and records the words it was given; the
// headless display's transcript shows the start-failure report.
#include "restore/archiver_run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/panel.h"
#include "core/field.h"
#include "core/paths.h"
#include "core/run.h"
#include "core/settings.h"
#include "platform/bios/text.h"
#include "platform/dos/dos.h"
#include "platform/frontend/screen_text.h"
#include "restore/decide.h"
#include "tests/support/reset.h"
#include "tests/support/testutil.h"
#include "tests/support/velko.h"

namespace {

using Wait = TranscriptWait;

// The whole screen: every row's text and attribute letters.
std::vector<std::string> screen_rows() {
  std::vector<std::string> rows;
  for (int row = 0; row < TEXT_ROWS; row++)
    rows.push_back(screen_row_text(row) + "|" + screen_row_attrs(row));
  return rows;
}

// What VELKO prints reaches the console driver; while `watching`, the
// screen after the last such write is kept (the child's own output goes to
// the console driver directly, so this is the screen it starts on).
bool watching = false;
std::vector<std::string> screen_at_start;
void to_console(int, const char* bytes, uint32_t count) {
  console_driver_write(bytes, count);
  if (watching) screen_at_start = screen_rows();
}

const char archive[] = "B:\\DATA\\BU000012.LZH";
const char cannot_run[] = "LHA.EXE が実行できません [";
const char failure_keys[] = "[RET] を押してください / [ESC]:中止";

class ArchiverRun : public ::testing::Test {
 protected:
  Sandbox box;
  HeadlessScreen screen;

  void SetUp() override {
    // The stand-in: one line per run with the number of words and each word
    // in brackets, then 40 lines of output, and a failing exit status.
    box.write("c/REC.EXE", "#!/bin/sh\n"
                           "{ printf '%d' $#; for a in \"$@\"; do printf '[%s]' \"$a\"; done; echo; } >> '" +
                               box.path("argv.txt") +
                               "'\n"
                               "i=0; while [ $i -lt 40 ]; do echo \"archiver line $i\"; i=$((i+1)); done\n"
                               "exit 3\n");
    chmod(box.path("c/REC.EXE").c_str(), 0755);
    box.write("c/JUNK.EXE", "MZ not for this machine");
    ASSERT_EQ(box.start("[drive.C]\ndir = 'c'\n"), 0);
    reset_velko_state();
    dos_set_output_sink(to_console);
    keys("");
  }
  void TearDown() override {
    watching = false;
    HeadlessScreen::reset();
    dos_set_output_sink(nullptr);
  }
  void keys(const char* script) { screen.start(script, false); }
  void layout(int dspmod) {
    use_layout(dspmod);
  }
  // The runs of the stand-in so far, one line each; cleared.
  std::vector<std::string> runs() {
    std::vector<std::string> out;
    std::istringstream in(box.exists("argv.txt") ? box.read("argv.txt") : "");
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    std::remove(box.path("argv.txt").c_str());
    return out;
  }
  std::vector<Wait> waits() { return screen.waits(); }
};

// The attribute letters of a row that holds text in white from column 0.
std::string white_letters(const std::string& text) {
  std::string letters(80, '.');
  for (size_t i = 0; i < text.size(); i++)
    if (text[i] != ' ') letters[i] = 'W';
  return letters;
}

std::string at(int column, const std::string& text) { return std::string(size_t(column), ' ') + text; }

TEST_F(ArchiverRun, CommandLines) {
  enum { TO_DRIVE, FLAT, ONE_FILE };
  struct Case {
    int which;
    const char* path;
    const char* n;
    const char* x;
    const char* option;
    const char* line;
  } cases[] = {
      {TO_DRIVE, "lha", "n1", "", "", "lha x -a1n1 B:\\DATA\\BU000012.LZH C:\\"},
      {TO_DRIVE, "lha", "n1", "", "c", "lha x -a1n1c B:\\DATA\\BU000012.LZH C:\\"},
      {FLAT, "lha", "n1", "", "", "lha e -a1n1m1 B:\\DATA\\BU000012.LZH D:\\WORK\\"},
      {ONE_FILE, "lha", "n1", "", "", "lha x -p1a1n1 B:\\DATA\\BU000012.LZH C:\\ \\DOC\\MEMO.TXT"},
      // The option and the switch texts are glued to the switch group.
      {FLAT, "lha", "n1", "", "c", "lha e -a1n1cm1 B:\\DATA\\BU000012.LZH D:\\WORK\\"},
      {FLAT, "A:\\LFD.EXE", "n2", "x0", "", "A:\\LFD.EXE e -a1n2x0m1 B:\\DATA\\BU000012.LZH D:\\WORK\\"},
      {FLAT, "A:\\LFD.EXE", "n2", "x0", "c", "A:\\LFD.EXE e -a1n2cx0m1 B:\\DATA\\BU000012.LZH D:\\WORK\\"},
      {ONE_FILE, "A:\\LFD.EXE", "n2", "x0", "c",
       "A:\\LFD.EXE x -p1a1n2c B:\\DATA\\BU000012.LZH C:\\ \\DOC\\MEMO.TXT"},
      {TO_DRIVE, "A:\\LFD.EXE", "n2", "x0", "c", "A:\\LFD.EXE x -a1n2c B:\\DATA\\BU000012.LZH C:\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    copy_field(archiver_path, c.path);
    std::strcpy(archiver_switch_n, c.n);
    std::strcpy(archiver_switch_x, c.x);
    std::strcpy(timestamp_option, c.option);
    char line[ARCHIVER_LINE_SIZE];
    int built = c.which == TO_DRIVE ? extract_to_drive(line, archive, 'C')
                : c.which == FLAT   ? extract_flat(line, archive, "D:\\WORK\\")
                                    : extract_one_file(line, archive, 'C', "\\DOC\\MEMO.TXT");
    EXPECT_EQ(built, LINE_BUILT);
    EXPECT_STREQ(line, c.line);
  }

  // A line that would not fit the buffer is not cut: a cut one could name
  // another file.
  copy_field(archiver_path, "lha");
  const std::string fits(255 - std::strlen("lha x -p1a1n1c B:\\DATA\\BU000012.LZH C:\\ "), 'F');
  char line[ARCHIVER_LINE_SIZE];
  EXPECT_EQ(extract_one_file(line, archive, 'C', fits.c_str()), LINE_BUILT);
  EXPECT_EQ(std::strlen(line), 255u);
  EXPECT_EQ(extract_one_file(line, archive, 'C', (fits + "F").c_str()), LINE_TOO_LONG);
  EXPECT_STREQ(line, "");
}

TEST_F(ArchiverRun, WordsReachTheArchiverUnchanged) {
  copy_field(archiver_path, "C:\\REC.EXE");
  std::strcpy(archiver_switch_n, "n1");
  char line[ARCHIVER_LINE_SIZE];
  ASSERT_EQ(extract_one_file(line, archive, 'C', "\\DOC\\MEMO.TXT"), LINE_BUILT);
  // The stand-in exits with 3: not looked at, the archive counts as done.
  EXPECT_EQ(run_archiver(line), ARCHIVER_RAN);
  // Two blanks in a row make an empty word; Shift-JIS bytes pass as they
  // are (表 is 95h 5Ch); a bare name is found in the current directory.
  EXPECT_EQ(run_archiver("rec a  b C:\\\x95\x5c.TXT"), ARCHIVER_RAN);
  EXPECT_EQ(run_archiver("rec"), ARCHIVER_RAN);
  EXPECT_EQ(runs(), (std::vector<std::string>{
                        "5[x][-p1a1n1][B:\\DATA\\BU000012.LZH][C:\\][\\DOC\\MEMO.TXT]",
                        "4[a][][b][C:\\\x95\x5c.TXT]",
                        "0",
                    }));
  EXPECT_EQ(archiver_error, 0);
  EXPECT_TRUE(waits().empty());   // nothing was asked
}

TEST_F(ArchiverRun, ScreenIsLentToTheArchiverAndTakenBack) {
  struct Case {
    int dspmod;
    int first, last;   // the output area
  } cases[] = {{0, 0, 11}, {1, 9, 23}};
  const char line[] = "C:\\REC.EXE x -a1n1 B:\\DATA\\BU000012.LZH C:\\";
  for (const Case& c : cases) {
    SCOPED_TRACE("DSPMOD " + std::to_string(c.dspmod));
    layout(c.dspmod);
    setup_screen();
    // Something in every row, the panel's rows too, in yellow.
    con_set_colour(COLOUR_YELLOW);
    for (int row = 0; row < 25; row += 3) {
      con_locate(74, row);
      con_print("R%02d", row);
    }
    con_set_colour(COLOUR_WHITE);
    const std::vector<std::string> before = screen_rows();

    watching = true;
    EXPECT_EQ(run_archiver(line), ARCHIVER_RAN);
    watching = false;
    // The child started on a screen with its area blank but for the command
    // line at the area's top left, in white, and the rest as it was.
    ASSERT_EQ(screen_at_start.size(), 25u);
    for (int row = 0; row < 25; row++) {
      SCOPED_TRACE("row " + std::to_string(row));
      const std::string& seen = screen_at_start[size_t(row)];
      if (row == c.first)
        EXPECT_EQ(seen, std::string(line) + "|" + white_letters(line));
      else if (row > c.first && row <= c.last)
        EXPECT_EQ(seen, "|" + std::string(80, '.'));
      else
        EXPECT_EQ(seen, before[size_t(row)]);
    }
    // Its 40 lines of output are gone: the screen is back as it was.
    EXPECT_EQ(screen_rows(), before);
    EXPECT_EQ(runs().size(), 1u);
  }
}

TEST_F(ArchiverRun, StartFailureIsReportedAndAnswered) {
  const std::string rec = "C:\\REC.EXE";
  // Tails of exactly 125 and 126 characters, their leading blank counted.
  const std::string tail125 = " x " + std::string(122, 'T');
  const std::string tail126 = tail125 + "T";
  // 15 words run; a 16th does not fit the word table.
  std::string words15 = rec, words16;
  for (int i = 1; i < 15; i++) words15 += " w" + std::to_string(i);
  words16 = words15 + " w15";
  struct Case {
    std::string line;
    const char* keys;
    int result;
    const char* reason;   // nullptr: it ran
  } cases[] = {
      {"C:\\NOPE.EXE x -a1n1 B:\\A.LZH C:\\", "RET", ARCHIVER_CARRY_ON, "Can't find"},
      {"C:\\NOPE.EXE x -a1n1 B:\\A.LZH C:\\", "ESC", ARCHIVER_ABORT, "Can't find"},
      {"nope x -a1n1 B:\\A.LZH C:\\", "y", ARCHIVER_ABORT, "Can't find"},
      {" x -a1n1 B:\\A.LZH C:\\", "RET", ARCHIVER_CARRY_ON, "Can't find"},   // no archiver at all
      {rec + tail125, "", ARCHIVER_RAN, nullptr},
      {rec + tail126, "RET", ARCHIVER_CARRY_ON, "Over 128 char a line"},
      {"C:\\JUNK.EXE x -a1n1 B:\\A.LZH C:\\", "ESC", ARCHIVER_ABORT, "EXE format error"},
      {words15, "", ARCHIVER_RAN, nullptr},
      {words16, "RET", ARCHIVER_CARRY_ON, "Over 128 char a line"},
  };
  settings.ARMFLG = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    keys(c.keys);
    archiver_run_reset_state();
    con_clear_screen();
    con_locate(0, 5);
    con_print("BEFORE");
    EXPECT_EQ(run_archiver(c.line.c_str()), c.result);
    std::vector<Wait> w = waits();
    if (c.reason == nullptr) {
      EXPECT_EQ(runs().size(), 1u);
      EXPECT_TRUE(w.empty());
      continue;
    }
    EXPECT_TRUE(runs().empty());
    EXPECT_NE(archiver_error, 0);
    ASSERT_EQ(w.size(), 1u);
    // The screen is back before the report is shown.
    EXPECT_EQ(w[0].rows[0], "");
    EXPECT_EQ(w[0].rows[5], "BEFORE");
    EXPECT_EQ(w[0].rows[20], at(8, std::string(cannot_run) + c.reason + "]"));
    EXPECT_EQ(w[0].rows[21], "");
    EXPECT_EQ(w[0].rows[22], at(8, failure_keys));
    EXPECT_EQ(w[0].beeps, 1);   // waited for with the alarm
    // Answered: the message area is blank again.
    for (int row = 20; row <= 22; row++) EXPECT_EQ(screen_row_text(row), "");
  }
}

TEST_F(ArchiverRun, FailureReportInTheDetailedLayout) {
  layout(1);
  keys("x");
  EXPECT_EQ(run_archiver("C:\\NONE\\LHA.EXE x -a1n1 B:\\A.LZH C:\\"), ARCHIVER_ABORT);
  EXPECT_EQ(archiver_error, 2);
  std::vector<Wait> w = waits();
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].rows[20], at(2, std::string(cannot_run) + "Can't find]"));
  EXPECT_EQ(w[0].rows[22], at(2, failure_keys));
}

TEST_F(ArchiverRun, FailureReasons) {
  struct Case {
    int error;
    const char* reason;
  } cases[] = {
      {2, "Can't find"},   {7, "Over 128 char a line"}, {8, "EXE format error"},
      {12, "Out of Memory"}, {24, "Too many open files"}, {25, "Error No.25"},
      {3, "Error No.3"},   {-1, "Error No.-1"},
  };
  for (const Case& c : cases) {
    char reason[32];
    archiver_failure_reason(c.error, reason);
    EXPECT_STREQ(reason, c.reason);
  }
}

}  // namespace
