/*
 * Checks how report entries move from a decision to their final status. A test adds entries, gives
 * each one a decision, then feeds in an outcome: member results of the machine's LHA, a bare exit
 * status, a start error or a join failure. Selected entries stay pending until that outcome
 * settles them, while a left entry can still be changed by a member result. The report, the
 * account and the LHA results are process-wide state, so the fixture prepares them before each
 * test and resets them afterwards.
 */
#include "restore/account.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "core/settings.h"
#include "core/report.h"
#include "platform/dos/lharesults.h"
#include "platform/boot/platform.h"
#include "tests/support/reset.h"
#include "tests/support/testutil.h"
#include "restore/decide.h"

namespace {

class AccountTest : public ::testing::Test {
 protected:
  Sandbox box;

  void SetUp() override {
    box.mkdir("c");
    // Only C and E are defined. The missing-drive test needs A to stay absent, and the other tests
    // need C present, or their selected files would be skipped at the decision.
    ASSERT_EQ(box.start("[drive.C]\ndir = \"c\"\n[drive.E]\nfloppy = \"c\"\n"), 0);
    reset_velko_state();   // the machine was reset by its start: now every module of VELKO
    report_begin_list();
  }
  void TearDown() override {
    report_reset_state();
    account_reset_state();
    lharesults_reset_state();
    // lha_ran() sets this variable for the whole process; left set, it would pass this test's
    // results file name on to the next test.
    unsetenv(kLhaResultsVariable);
    platform_reset_state();
  }

  static int add(const std::string& path, int32_t archive = 1, bool split = false) {
    ReportEntry e;
    // Gives each entry of a list its own key: 0, 64, 128 and so on. The tests then use the index
    // that report_add returns, not the key.
    e.key = report_count() * 64;
    e.path = path;
    e.archive = archive;
    e.split = split;
    return report_add(e);
  }
  static int status(int entry) { return report_entry(entry).status; }
  static std::string detail(int entry) { return report_entry(entry).detail; }

  // The machine's LHA ran and wrote these results (through its own writer).
  void lha_ran(const std::vector<LhaResult>& results) {
    // The results take the same route as those of a real run: a file named by the environment
    // variable is written, closed and then collected. This must come before run(), because
    // account_run_end reads what was collected and then forgets it.
    const std::string file = lha_results_make_file();
    ASSERT_FALSE(file.empty());
    setenv(kLhaResultsVariable, file.c_str(), 1);
    ASSERT_TRUE(lha_results_open_from_environment());
    for (const LhaResult& r : results) lha_results_put(r);
    lha_results_close();
    lha_results_collect();
  }
  // Call this after the decisions: without member results, account_run_end settles only entries
  // that are pending by then.
  static void run(const std::vector<int>& entries, int start_error, int exit_status,
                  bool testing = false) {
    account_run_begin();
    for (int e : entries) account_run_add(e);
    account_run_end(start_error, exit_status, testing);
  }
};

// One run of the machine's LHA over a whole archive: each listed file gets
// its member's result, found by its path whatever the case; a file the
// decision left but the archive extracted counts as restored.
TEST_F(AccountTest, TheMachinesLhaSettlesEachListedFileByItsMember) {
  const int good = add("C:\\DOC\\MEMO.TXT");
  const int bad = add("C:\\DOC\\BAD.TXT");
  const int kept = add("C:\\OLD.TXT");
  const int left = add("C:\\NOTSEL.TXT");
  const int gone = add("C:\\GONE.TXT");
  // Two of these characters have 5Ch, the code of the backslash, as their second byte. The entry
  // must still match its member after match_form has rewritten both paths.
  const int sjis = add("C:\\\x83\x5c\x83\x74\x83\x67\\\x95\x5c.TXT");   // ソフト\表.TXT
  // One shared target is enough, because results are matched by the listed path and not by the
  // target. It must lie on a drive that exists, though.
  for (int e : {good, bad, kept, gone, sjis}) account_decided(e, DECIDE_RESTORE, 0, "C:\\X");
  account_decided(left, DECIDE_LEAVE, LEAVE_NOT_SELECTED, "");
  EXPECT_EQ(status(left), REPORT_LEFT);
  EXPECT_EQ(status(good), REPORT_NOT_REACHED);
  // Both sides are normalised before comparing: "C:\DOC\MEMO.TXT" loses its drive and leading
  // separator, "doc\memo.txt" is put in upper case, and both become "DOC\MEMO.TXT". UNLISTED.TXT
  // matches no entry and is ignored.
  lha_ran({{LHA_RESULT_OK, "doc\\memo.txt", ""},
           {LHA_RESULT_FAILED, "DOC\\BAD.TXT", "CRC error, not written"},
           {LHA_RESULT_KEPT, "OLD.TXT", "skipped (the existing file is as new or newer)"},
           {LHA_RESULT_OK, "NOTSEL.TXT", ""},
           {LHA_RESULT_OK, "\x83\x5c\x83\x74\x83\x67\\\x95\x5c.TXT", ""},
           {LHA_RESULT_OK, "UNLISTED.TXT", ""}});
  // Exit status 1 has no effect here: once member results exist, they alone settle the entries.
  run({good, bad, kept, left, gone, sjis}, 0, 1);
  EXPECT_EQ(status(good), REPORT_RESTORED);
  EXPECT_EQ(status(bad), REPORT_FAILED);
  EXPECT_EQ(detail(bad), "CRC error, not written");
  EXPECT_EQ(status(kept), REPORT_LEFT);
  EXPECT_EQ(status(left), REPORT_RESTORED);
  // The new detail quotes the decision's reason, so the report still shows why the file had not
  // been chosen.
  EXPECT_NE(detail(left).find("not selected by /F"), std::string::npos) << detail(left);
  EXPECT_EQ(status(gone), REPORT_FAILED);
  // This entry was pending, no member matched it and the run reported no failure of its own, which
  // leaves the general text.
  EXPECT_EQ(detail(gone), "not found in the archive");
  EXPECT_EQ(status(sjis), REPORT_RESTORED);
}

// The detail of an archive-level result becomes the reason for each pending entry without a
// member. B.TXT therefore fails with it, while C.TXT, left by the decision, is not pending and
// keeps its status and detail.
TEST_F(AccountTest, ARunThatBrokeOffFailsTheFilesItGaveNoResultFor) {
  const int first = add("C:\\A.TXT");
  const int second = add("C:\\B.TXT");
  const int left = add("C:\\C.TXT");
  account_decided(first, DECIDE_RESTORE, 0, "C:\\A.TXT");
  account_decided(second, DECIDE_RESTORE, 0, "C:\\B.TXT");
  account_decided(left, DECIDE_LEAVE, LEAVE_NOT_NEWER, "");
  // The text with the offset is in neither table of known LHA texts, so lha_text passes it through
  // unchanged and the test can compare it exactly.
  lha_ran({{LHA_RESULT_OK, "A.TXT", ""},
           {LHA_RESULT_ARCHIVE, "E:\\BU000001.LZH", "damaged header at offset 99"}});
  run({first, second, left}, 0, 1);
  EXPECT_EQ(status(first), REPORT_RESTORED);
  EXPECT_EQ(status(second), REPORT_FAILED);
  EXPECT_EQ(detail(second), "damaged header at offset 99");
  EXPECT_EQ(status(left), REPORT_LEFT);
  EXPECT_EQ(detail(left), "the existing file is as new or newer");
}

// A foreign archiver has only its exit status; a start failure fails what
// was selected. What the decision left stays left either way.
TEST_F(AccountTest, ExitStatusAndStartFailuresSettleTheSelectedFiles) {
  struct Case {
    int start_error, exit_status, status;
    const char* detail;
  } cases[] = {
      {0, 0, REPORT_RESTORED, ""},
      {0, 1, REPORT_FAILED, "the archiver exited with status 1"},
      {0, 130, REPORT_FAILED, "the archiver exited with status 130"},
      {2, 0, REPORT_FAILED, "the archiver could not be started: Can't find (DOS error 2)"},
      {7, 0, REPORT_FAILED, "the archiver could not be started: Over 128 char a line (DOS error 7)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.detail);
    // A new list for each case, so that entries settled by the case before do not take part.
    report_begin_list();
    const int selected = add("C:\\A.TXT");
    const int left = add("C:\\B.TXT");
    account_decided(selected, DECIDE_RESTORE, 0, "C:\\A.TXT");
    account_decided(left, DECIDE_LEAVE, LEAVE_ANSWERED_NO, "");
    lha_results_forget();   // no run of the machine's LHA
    // The start error is tested first: the rows with errors 2 and 7 fail although their exit
    // status is 0.
    run({selected, left}, c.start_error, c.exit_status);
    EXPECT_EQ(status(selected), c.status);
    EXPECT_EQ(detail(selected), c.detail);
    EXPECT_EQ(status(left), REPORT_LEFT);
    EXPECT_EQ(detail(left), "answered no");
  }
}

// In check mode a good member settles only a pending entry, so B.TXT stays left. A failed member
// settles its entry whether it was selected or not, so the damage in C.TXT is reported although
// nobody chose that file.
TEST_F(AccountTest, ACheckRestoresOnlyWhatWasSelectedAndFailsEveryDamagedMember) {
  const int selected = add("C:\\A.TXT");
  const int left = add("C:\\B.TXT");
  const int damaged_left = add("C:\\C.TXT");
  account_decided(selected, DECIDE_RESTORE, 0, "C:\\A.TXT");
  account_decided(left, DECIDE_LEAVE, LEAVE_NOT_SELECTED, "");
  account_decided(damaged_left, DECIDE_LEAVE, LEAVE_NOT_SELECTED, "");
  lha_ran({{LHA_RESULT_OK, "A.TXT", ""}, {LHA_RESULT_OK, "B.TXT", ""},
           {LHA_RESULT_FAILED, "C.TXT", "CRC error"}});
  run({selected, left, damaged_left}, 0, 1, true);
  EXPECT_EQ(status(selected), REPORT_RESTORED);
  EXPECT_EQ(status(left), REPORT_LEFT);
  EXPECT_EQ(status(damaged_left), REPORT_FAILED);
}

// The drive is checked when the decision is recorded, before any archiver run. X.TXT is settled as
// skipped at once, while Y.TXT is selected and waits for the run.
TEST_F(AccountTest, ATargetOnADriveTheMachineLacksIsSkippedNamingSlashR) {
  const int on_a = add("A:\\DOC\\X.TXT");
  const int on_c = add("C:\\DOC\\Y.TXT");
  account_decided(on_a, DECIDE_RESTORE, 0, "A:\\DOC\\X.TXT");
  account_decided(on_c, DECIDE_RESTORE, 0, "C:\\DOC\\Y.TXT");
  EXPECT_EQ(status(on_a), REPORT_SKIPPED);
  EXPECT_NE(detail(on_a).find("/R"), std::string::npos) << detail(on_a);
  EXPECT_TRUE(report_entry(on_c).pending);
  // The archiver's run changes nothing of the skipped one.
  lha_results_forget();
  // With no member results, exit status 0 restores pending entries only, which passes over the
  // skipped one.
  run({on_a, on_c}, 0, 0);
  EXPECT_EQ(status(on_a), REPORT_SKIPPED);
  EXPECT_EQ(status(on_c), REPORT_RESTORED);
}

// Two leave decisions with different outcomes: LEAVE_NO_TARGET settles the entry as skipped for
// good, while LEAVE_NOT_SELECTED is provisional, and the OK member of the later run turns it into
// restored.
TEST_F(AccountTest, ARecordWithNoPathIsSkippedNotLeft) {
  const int none = add("");
  const int not_selected = add("C:\\B.TXT");
  account_decided(none, DECIDE_LEAVE, LEAVE_NO_TARGET, "");
  account_decided(not_selected, DECIDE_LEAVE, LEAVE_NOT_SELECTED, "");
  EXPECT_EQ(status(none), REPORT_SKIPPED);
  // rfind with position 0 matches only at the start, so this tests the beginning of the text and
  // not its whole wording.
  EXPECT_EQ(detail(none).rfind("no target path", 0), 0u) << detail(none);
  EXPECT_EQ(status(not_selected), REPORT_LEFT);
  // The archive's run over every member changes nothing of it.
  lha_ran({{LHA_RESULT_OK, "B.TXT", ""}});
  run({none, not_selected}, 0, 0);
  EXPECT_EQ(status(none), REPORT_SKIPPED);
  EXPECT_EQ(status(not_selected), REPORT_RESTORED);
}

TEST_F(AccountTest, JoinFailuresSaySkippedForASkippedDiskElseFailed) {
  struct Case {
    int16_t why;
    int status;
    const char* detail;
  } cases[] = {
      {JOIN_WHY_DISK_SKIPPED, REPORT_SKIPPED, "the disk of volume 2 was skipped"},
      {JOIN_WHY_NOT_LISTED, REPORT_FAILED, "join failed: volume 2 is not in the list"},
      {JOIN_WHY_COPY_FAILED, REPORT_FAILED,
       "join failed: volume 2 could not be read or appended to the join file"},
  };
  for (const Case& c : cases) {
    report_begin_list();
    const int e = add("C:\\BIG.DAT", 0, true);
    account_decided(e, DECIDE_RESTORE, 0, "C:\\BIG.DAT");
    // The cause and volume are stored first, and account_join_failed then reads them to settle the
    // entry. It clears the cause afterwards, so each failure has to be announced anew.
    account_join_failure(c.why, 2);
    account_join_failed(e);
    EXPECT_EQ(status(e), c.status);
    EXPECT_EQ(detail(e), c.detail);
  }
}

TEST_F(AccountTest, TheFormat0PassSkipsWhatNoPassVisits) {
  const int zero = add("C:\\ZERO.TXT", 0);
  const int normal = add("C:\\ONE.TXT", 1);
  // Archive number 0 would skip an ordinary file, but that test excludes split files; for them
  // OVERFD alone decides.
  const int split = add("C:\\BIG.DAT", 0, true);
  settings.OVERFD = 1;
  account_format0_start();
  EXPECT_EQ(status(zero), REPORT_SKIPPED);
  EXPECT_EQ(status(normal), REPORT_NOT_REACHED);
  EXPECT_EQ(status(split), REPORT_NOT_REACHED);   // the format-1 pass's
  settings.OVERFD = 0;
  // A second call over the same list shows the effect of the setting: with OVERFD 0 the split file
  // is skipped, and the file in archive 1 is still untouched.
  account_format0_start();
  EXPECT_EQ(status(split), REPORT_SKIPPED);
  EXPECT_EQ(status(normal), REPORT_NOT_REACHED);
}

}  // namespace
