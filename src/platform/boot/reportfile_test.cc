/*
 * Exercises the report location and writing against real files in a sandbox folder. The fixture
 * makes the sandbox the working folder and points XDG_STATE_HOME into it, so both relative names
 * and the default location land there. Each test runs setup and then, where it matters, a write,
 * and compares the path, the file contents or the exact error line. The environment and working
 * folder belong to the whole process, hence the saving and restoring around each test.
 */
#include "platform/boot/reportfile.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <ctime>
#include <string>

#include "tests/support/testutil.h"

namespace {

class ReportFileTest : public ::testing::Test {
 protected:
  Sandbox box;
  std::string old_cwd;
  std::string old_home;
  std::string old_state;

  void SetUp() override {
    char* cwd = getcwd(nullptr, 0);
    old_cwd = cwd;
    free(cwd);
    if (const char* home = getenv("HOME")) old_home = home;
    if (const char* state = getenv("XDG_STATE_HOME")) old_state = state;
    // Relative report names are resolved from here. An ASSERT is used because going on in another
    // folder would put the files outside the sandbox.
    ASSERT_EQ(chdir(box.root.c_str()), 0);
    // A value inherited from the shell would otherwise take the place of the default location.
    unsetenv("VELKO_REPORT");
    setenv("XDG_STATE_HOME", box.path("state").c_str(), 1);
  }
  void TearDown() override {
    reportfile_reset_state();
    unsetenv("VELKO_REPORT");
    setenv("XDG_STATE_HOME", old_state.c_str(), 1);
    setenv("HOME", old_home.c_str(), 1);
    EXPECT_EQ(chdir(old_cwd.c_str()), 0);
  }
  // 1996-03-15 23:15:02 local time.
  static time_t start() {
    struct tm t = {};
    // struct tm counts years from 1900 and months from 0, so 96 and 2 mean March 1996.
    t.tm_year = 96;
    t.tm_mon = 2;
    t.tm_mday = 15;
    t.tm_hour = 23;
    t.tm_min = 15;
    t.tm_sec = 2;
    // Lets mktime decide about daylight saving, so that localtime_r gives 23:15:02 back in the
    // time zone of the test machine.
    t.tm_isdst = -1;
    return mktime(&t);
  }
};

TEST_F(ReportFileTest, ANamedFileIsCheckedAtTheStartAndReplacedAtTheEnd) {
  std::string error;
  box.write("old.tsv", "old report\n");
  // The folder "sub" is never made: the name works only because ".." is resolved in the text
  // before the file is opened.
  ASSERT_EQ(report_file_setup("sub/../old.tsv", start(), &error), 0) << error;
  EXPECT_EQ(report_file_path(), box.path("old.tsv"));
  EXPECT_EQ(box.read("old.tsv"), "old report\n");   // checked, not changed
  ASSERT_EQ(report_file_write("status\n", &error), 0) << error;
  EXPECT_EQ(box.read("old.tsv"), "status\n");

  // One that is not there yet is not left behind by the check.
  ASSERT_EQ(report_file_setup("new.tsv", start(), &error), 0) << error;
  EXPECT_FALSE(box.exists("new.tsv"));
  // VELKO_REPORT names it when --report does not.
  setenv("VELKO_REPORT", "env.tsv", 1);
  ASSERT_EQ(report_file_setup("", start(), &error), 0) << error;
  EXPECT_EQ(report_file_path(), box.path("env.tsv"));
  // VELKO_REPORT is still set to env.tsv here, so this shows that the given name wins.
  ASSERT_EQ(report_file_setup("given.tsv", start(), &error), 0) << error;
  EXPECT_EQ(report_file_path(), box.path("given.tsv"));
}

TEST_F(ReportFileTest, ANamedFileThatCannotBeWrittenIsRefusedWithOneLine) {
  box.mkdir("folder");
  std::string error;
  // Both the plain open and the creating one fail with ENOENT, since the parent folder is missing.
  EXPECT_EQ(report_file_setup("missing/r.tsv", start(), &error), 2);
  EXPECT_EQ(error, "velko: cannot write the report " + box.path("missing/r.tsv") +
                       ": No such file or directory; make its folder (mkdir -p) or name another "
                       "file with --report FILE");
  EXPECT_EQ(report_file_setup("folder", start(), &error), 2);
  EXPECT_EQ(error, "velko: cannot write the report " + box.path("folder") +
                       ": Is a directory; name a file, not a folder, with --report FILE");
  setenv("VELKO_REPORT", box.path("missing/env.tsv").c_str(), 1);
  EXPECT_EQ(report_file_setup("", start(), &error), 2);
}

TEST_F(ReportFileTest, TheDefaultIsNamedAfterTheStartAndNeverReplacesAnother) {
  std::string error;
  ASSERT_EQ(report_file_setup("", start(), &error), 0) << error;
  const std::string first = box.path("state/velko/report-19960315-231502.tsv");
  EXPECT_EQ(report_file_path(), first);
  ASSERT_EQ(report_file_write("one\n", &error), 0) << error;
  EXPECT_EQ(box.read("state/velko/report-19960315-231502.tsv"), "one\n");
  // A new setup goes back to the name without a suffix; only the write that follows finds it taken
  // and moves on to "-2".
  ASSERT_EQ(report_file_setup("", start(), &error), 0) << error;
  ASSERT_EQ(report_file_write("two\n", &error), 0) << error;
  EXPECT_EQ(report_file_path(), box.path("state/velko/report-19960315-231502-2.tsv"));
  ASSERT_EQ(report_file_setup("", start(), &error), 0) << error;
  ASSERT_EQ(report_file_write("three\n", &error), 0) << error;
  EXPECT_EQ(box.read("state/velko/report-19960315-231502-3.tsv"), "three\n");
  EXPECT_EQ(box.read("state/velko/report-19960315-231502.tsv"), "one\n");

  // Without XDG_STATE_HOME (or with a relative one): ~/.local/state.
  setenv("XDG_STATE_HOME", "relative", 1);
  setenv("HOME", box.path("home").c_str(), 1);
  ASSERT_EQ(report_file_setup("", start(), &error), 0) << error;
  EXPECT_EQ(report_file_path(), box.path("home/.local/state/velko/report-19960315-231502.tsv"));
}

}  // namespace
