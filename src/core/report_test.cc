/*
 * Drives the report through its public calls and compares entries, totals and exact output text
 * with what is expected. The tests add entries in rising key order, give some of them outcomes and
 * then read the result back. The report is global state, so the fixture resets it before and after
 * each test to keep one test's entries out of the next.
 */
#include "core/report.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reset comes first because it clears the loaded flag; report_begin_list then sets it,
    // which the last test relies on.
    report_reset_state();
    report_begin_list();
  }
  void TearDown() override { report_reset_state(); }

  // Adds an entry and returns its index. The line number is just derived from the key (230 gives
  // 3) and appears in none of the texts compared here. Callers that use report_find must pass
  // rising keys.
  static int add(int32_t key, const std::string& path, int16_t disk = 1, int32_t archive = 1,
                 bool split = false) {
    ReportEntry e;
    e.key = key;
    e.line = key / 100 + 1;
    e.path = path;
    e.disk = disk;
    e.archive = archive;
    e.split = split;
    return report_add(e);
  }
};

TEST_F(ReportTest, EntriesAreFoundByWhereTheirLineStarts) {
  add(0, "C:\\A");
  add(104, "C:\\B");
  add(230, "C:\\C");
  EXPECT_EQ(report_find(0), 0);
  EXPECT_EQ(report_find(104), 1);
  EXPECT_EQ(report_find(230), 2);
  // The tail of a long line or a volume record starts where no entry does.
  EXPECT_EQ(report_find(50), -1);
  // Key 231 lies past the last entry, so the search runs to the end, while -1 stops at the first
  // entry and fails the comparison.
  EXPECT_EQ(report_find(231), -1);
  EXPECT_EQ(report_find(-1), -1);
  EXPECT_EQ(report_count(), 3);
}

// A decision is provisional, an outcome final: the archiver's result for a
// member wins over the decision, and nothing changes a settled entry.
TEST_F(ReportTest, ADecisionGivesWayToTheOutcomeAndAnOutcomeToNothing) {
  struct Step {
    char op;          // s select, l leave, o settle
    int status;       // for settle
  };
  // Gives the steps for one entry and the status and pending flag expected after the last of them.
  // Pending is true just for the case that ends on an effective select.
  struct Case {
    const char* name;
    std::vector<Step> steps;
    int status;
    bool pending;
  } cases[] = {
      {"untouched", {}, REPORT_NOT_REACHED, false},
      {"selected only", {{'s', 0}}, REPORT_NOT_REACHED, true},
      {"left", {{'l', 0}}, REPORT_LEFT, false},
      {"left, then the archive's member restored", {{'l', 0}, {'o', REPORT_RESTORED}}, REPORT_RESTORED, false},
      {"selected, then failed", {{'s', 0}, {'o', REPORT_FAILED}}, REPORT_FAILED, false},
      {"skipped stays skipped", {{'o', REPORT_SKIPPED}, {'s', 0}, {'o', REPORT_RESTORED}}, REPORT_SKIPPED, false},
      {"failed is not left again", {{'o', REPORT_FAILED}, {'l', 0}}, REPORT_FAILED, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new list for each case empties the entries, so key 0 can be used again and the index is 0
    // each time.
    report_begin_list();
    const int i = add(0, "C:\\A.TXT");
    for (const Step& s : c.steps) {
      if (s.op == 's') report_select(i, "D:\\A.TXT");
      if (s.op == 'l') report_leave(i, "not selected");
      if (s.op == 'o') report_settle(i, s.status, "outcome");
    }
    EXPECT_EQ(report_entry(i).status, c.status);
    EXPECT_EQ(report_entry(i).pending, c.pending);
  }
}

TEST_F(ReportTest, TsvRowsAreUtf8InListOrderWithTheTargetOfRestoredFilesOnly) {
  // ソフト\表.TXT: trail bytes 5Ch inside the characters.
  const int a = add(0, "C:\\\x83\x5c\x83\x74\x83\x67\\\x95\x5c.TXT", 1, 3);
  const int b = add(60, "C:\\TAB\tNAME.TXT", 2, 4);
  const int c = add(120, "C:\\BIG.DAT", 0, 0, true);
  add(180, "C:\\LATE.TXT", 3, 9);
  report_select(a, "D:\\\x83\x5c\x83\x74\x83\x67\\\x95\x5c.TXT");
  // The empty detail replaces the text that report_select had put there, so the restored row ends
  // in an empty column.
  report_settle(a, REPORT_RESTORED, "");
  report_select(b, "C:\\TAB\tNAME.TXT");
  // The tab and line feed in the detail become blanks, whereas the tab in the path becomes %09:
  // the two columns go through different conversions.
  report_settle(b, REPORT_FAILED, "CRC error\tnot written\n");
  report_settle(c, REPORT_SKIPPED, "split file; OVERFD is 0");
  // The failed entry was selected with a target, yet its target column must be empty. The last
  // entry was given no outcome and reads "not reached".
  EXPECT_EQ(report_tsv(),
            "status\tpath\ttarget\tdisk\tarchive\tdetail\n"
            "restored\tC:\\ソフト\\表.TXT\tD:\\ソフト\\表.TXT\t1\t3\t\n"
            "failed\tC:\\TAB%09NAME.TXT\t\t2\t4\tCRC error not written \n"
            "skipped\tC:\\BIG.DAT\t\t0\t0\tsplit file; OVERFD is 0\n"
            "not reached\tC:\\LATE.TXT\t\t3\t9\t\n");
  // Written in parts, the same text.
  EXPECT_EQ(report_tsv_part(0, 3) + report_tsv_part(3, 3), report_tsv());
  // There are four entries, so a part starting at 4 has no rows, and the header belongs to the
  // part starting at 0.
  EXPECT_EQ(report_tsv_part(4, 10), "");
  // The second part asks for five entries where three remain; the surplus is ignored.
  EXPECT_EQ(report_listing_part(0, 1, 0, 1) + report_listing_part(0, 1, 1, 5), report_listing(0, 1));
}

TEST_F(ReportTest, SummaryCountsEveryStatusAndNamesNotReachedOnlyWhenThereAreAny) {
  // Entry 4 gets no outcome at first, which makes the "not reached" part appear in the first
  // summary.
  for (int i = 0; i < 5; i++) add(i * 10, "C:\\F" + std::to_string(i));
  report_settle(0, REPORT_RESTORED, "");
  report_leave(1, "not selected");
  report_settle(2, REPORT_SKIPPED, "disk 2 was skipped");
  report_settle(3, REPORT_FAILED, "CRC error");
  EXPECT_EQ(report_summary_line("/tmp/r.tsv"),
            "velko: 1 restored, 1 left, 1 skipped, 1 failed, 1 not reached; report: /tmp/r.tsv");
  // Settling the last open entry must remove that part altogether, not print it with a zero.
  report_settle(4, REPORT_RESTORED, "");
  EXPECT_EQ(report_summary_line("/tmp/r.tsv"),
            "velko: 2 restored, 1 left, 1 skipped, 1 failed; report: /tmp/r.tsv");
  const ReportTotals t = report_totals();
  // Each entry has one status, so the five counts add up to the number of entries.
  EXPECT_EQ(t.restored + t.left + t.skipped + t.failed + t.not_reached, 5);
}

// A salvage's text is UTF-8 already (it names a host file): it follows the
// Shift-JIS detail unconverted; only a written salvage is counted.
TEST_F(ReportTest, ASalvageFollowsTheDetailAndCountsAfterTheFailed) {
  add(0, "C:\\A");
  add(10, "C:\\B");
  report_settle(0, REPORT_FAILED, "\x95\x5c: read error");   // 表
  // The tab before "A" must come out as a blank, while the three UTF-8 bytes before it pass
  // unchanged.
  report_add_salvage(0, "salvaged to /k/C/\xe8\xa1\xa8\tA: bytes 0-1023 unreadable", true);
  report_settle(1, REPORT_FAILED, "CRC error");
  // With written false the text still appears in the row, but the summary's salvaged count stays
  // at 1.
  report_add_salvage(1, "salvage: CRC wrong, content unverified", false);
  EXPECT_EQ(report_tsv(),
            "status\tpath\ttarget\tdisk\tarchive\tdetail\n"
            "failed\tC:\\A\t\t1\t1\t\xe8\xa1\xa8: read error; salvaged to /k/C/\xe8\xa1\xa8 A: bytes "
            "0-1023 unreadable\n"
            "failed\tC:\\B\t\t1\t1\tCRC error; salvage: CRC wrong, content unverified\n");
  EXPECT_EQ(report_summary_line("/tmp/r.tsv"),
            "velko: 0 restored, 0 left, 0 skipped, 2 failed, 1 salvaged; report: /tmp/r.tsv");
}

TEST_F(ReportTest, ListingGivesTheListedFieldsInTheirHostForms) {
  ReportEntry e;
  e.key = 0;
  e.disk = 2;
  e.archive = 12;
  e.date = 960315;
  e.time = 231502;
  e.attributes = 0x21;
  e.path = "C:\\DOC\\MEMO.TXT";
  report_add(e);
  // The same object can be changed and added again, because report_add has already copied the
  // first record's values into its own store.
  e.key = 80;
  e.disk = 0;
  e.archive = 0;
  e.date = 50401;   // written 050401: 2005-04-01
  // The time 083000 without its leading zero; the listing must give 08:30:00.
  e.time = 83000;
  e.attributes = 0;
  e.split = true;
  e.path = "C:\\\x93\xfa\x96\x7b\\BIG.DAT";   // 日本
  report_add(e);
  EXPECT_EQ(report_listing(1, 3),
            "# format 1, 3 disks\n"
            "2\t12\t1996-03-15\t23:15:02\t21\tC:\\DOC\\MEMO.TXT\t\n"
            "0\t0\t2005-04-01\t08:30:00\t00\tC:\\日本\\BIG.DAT\tyes\n");
}

TEST_F(ReportTest, NotesAndEntriesBelongToOneLoadedList) {
  EXPECT_TRUE(report_list_loaded());
  add(0, "C:\\A");
  report_add_note("the list could not be read past line 1");
  ASSERT_EQ(report_notes().size(), 1u);
  // A new list drops entries and notes but leaves the report marked as loaded; the full reset
  // below clears that mark too.
  report_begin_list();
  EXPECT_EQ(report_count(), 0);
  EXPECT_TRUE(report_notes().empty());
  report_reset_state();
  EXPECT_FALSE(report_list_loaded());
}

}  // namespace
