#include "app/endrun.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/report.h"
#include "core/run.h"
#include "platform/base/hooks.h"
#include "platform/boot/reportfile.h"
#include "tests/support/reset.h"
#include "tests/support/testutil.h"

namespace {

class EndRun : public ::testing::Test {
 protected:
  Sandbox box;
  void SetUp() override {
    reset_all_state();
    endrun_reset_state();
    std::string error;
    ASSERT_EQ(report_file_setup(box.path("r.tsv"), 0, &error), 0) << error;
  }
  void TearDown() override {
    endrun_reset_state();
    reset_all_state();
  }
  // A loaded list whose entries end with these statuses.
  static void list_of(const std::vector<int>& statuses) {
    report_begin_list();
    for (size_t i = 0; i < statuses.size(); i++) {
      ReportEntry e;
      e.key = int32_t(i * 64);
      e.path = "C:\\F" + std::to_string(i);
      const int index = report_add(e);
      if (statuses[i] == REPORT_LEFT) report_leave(index, "not selected by /F");
      else if (statuses[i] != REPORT_NOT_REACHED) report_settle(index, statuses[i], "");
    }
  }
};

// A check ends with 0 only when every file would restore (or was left by
// the selection); VELKO's other codes and a break keep their meaning.
TEST_F(EndRun, CheckStatusSaysWhetherEveryFileWouldRestore) {
  struct Case {
    std::vector<int> statuses;
    int how, code, status;
  } cases[] = {
      {{REPORT_RESTORED, REPORT_LEFT}, END_EXIT, 0, 0},
      {{REPORT_RESTORED, REPORT_FAILED}, END_EXIT, 0, 1},
      {{REPORT_RESTORED, REPORT_SKIPPED}, END_EXIT, 0, 1},
      {{REPORT_RESTORED, REPORT_NOT_REACHED}, END_EXIT, 0, 1},
      {{REPORT_FAILED}, END_EXIT, 14, 14},
      {{REPORT_FAILED}, END_BREAK, 130, 130},
      {{}, END_EXIT, 0, 0},
  };
  run_mode = RUN_CHECK;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.statuses));
    list_of(c.statuses);
    testing::internal::CaptureStderr();
    EXPECT_EQ(after_run(c.how, c.code), c.status);
    testing::internal::GetCapturedStderr();
  }
  // No list was checked at all (N at the list disk's prompt).
  report_reset_state();
  EXPECT_EQ(after_run(END_EXIT, 0), 1);
  // A restore ends with VELKO's code whatever became of its files.
  run_mode = RUN_RESTORE;
  list_of({REPORT_FAILED});
  testing::internal::CaptureStderr();
  EXPECT_EQ(after_run(END_EXIT, 0), 0);
  testing::internal::GetCapturedStderr();
}

TEST_F(EndRun, ARestoreWritesItsReportAndEndsWithTheNotesAndTheSummaryLine) {
  list_of({REPORT_RESTORED, REPORT_NOT_REACHED});
  report_add_note("the list could not be read past line 2");
  end_of_run(END_BREAK, 130);
  EXPECT_EQ(box.read("r.tsv").substr(0, 7), "status\t");
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  EXPECT_EQ(after_run(END_BREAK, 130), 130);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "velko: the list could not be read past line 2\n"
            "velko: 1 restored, 0 left, 0 skipped, 0 failed, 1 not reached; report: " +
                box.path("r.tsv") + "\n");
}

// --list: the catalogue on stdout after the summary; a run that never
// loaded a list says nothing and writes no report.
TEST_F(EndRun, AListingGoesToStdoutAndARunWithoutAListSaysNothing) {
  run_mode = RUN_LIST;
  list_of({REPORT_NOT_REACHED});
  endrun_set_listing(0, 1);
  end_of_run(END_EXIT, 0);
  EXPECT_TRUE(box.exists("r.tsv"));
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  EXPECT_EQ(after_run(END_EXIT, 0), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "# format 0, 1 disks\n0\t0\t2000-00-00\t00:00:00\t00\tC:\\F0\t\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "velko: 0 restored, 0 left, 0 skipped, 0 failed, 1 not reached; report: " +
                box.path("r.tsv") + "\n");

  run_mode = RUN_RESTORE;
  endrun_reset_state();
  report_reset_state();
  std::remove(box.path("r.tsv").c_str());
  end_of_run(END_EXIT, 0);
  EXPECT_FALSE(box.exists("r.tsv"));
  testing::internal::CaptureStderr();
  EXPECT_EQ(after_run(END_EXIT, 10), 10);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
