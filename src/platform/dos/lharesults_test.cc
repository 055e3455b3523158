#include "platform/dos/lharesults.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/testutil.h"

namespace {

class LhaResultsTest : public ::testing::Test {
 protected:
  void SetUp() override { lharesults_reset_state(); }
  void TearDown() override {
    lharesults_reset_state();
    unsetenv(kLhaResultsVariable);
  }
};

// What a member's name or failure may hold comes back byte for byte, and no
// byte of it can break the line apart.
TEST_F(LhaResultsTest, EveryResultComesBackAsItWasPut) {
  const LhaResult cases[] = {
      {LHA_RESULT_OK, "DOC\\MEMO.TXT", ""},
      {LHA_RESULT_OK, "\x83\x5c\x83\x74\x83\x67\\\x95\x5c.TXT", "drive letter removed"},   // ソフト\表
      {LHA_RESULT_KEPT, "A.TXT", "the existing file is as new or newer"},
      {LHA_RESULT_FAILED, "TAB\tNL\nCR\r%25.TXT", "CRC error"},
      {LHA_RESULT_FAILED, "", "damaged header"},
      {LHA_RESULT_MISSING, "\\NOT\\THERE.TXT", "not in the archive"},
      {LHA_RESULT_ARCHIVE, "E:\\BU000001.LZH", "damaged header at offset 1234\x7f"},
  };
  for (const LhaResult& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string line = lha_result_encode(c);
    ASSERT_EQ(line.back(), '\n');
    const std::string body = line.substr(0, line.size() - 1);
    EXPECT_EQ(body.find('\n'), std::string::npos);
    EXPECT_EQ(body.find('\r'), std::string::npos);
    LhaResult back;
    ASSERT_TRUE(lha_result_decode(body, &back));
    EXPECT_EQ(back.kind, c.kind);
    EXPECT_EQ(back.path, c.path);
    EXPECT_EQ(back.detail, c.detail);
  }
  EXPECT_EQ(lha_result_encode({LHA_RESULT_FAILED, "A%B\tC", "x"}), "failed\tA%25B%09C\tx\n");
}

TEST_F(LhaResultsTest, LinesOfAnotherFormAreNoResults) {
  LhaResult r;
  for (const char* line : {"", "ok", "ok\tA.TXT", "done\tA.TXT\t", "ok\tA\tB\tC", "ok\tA%2\t",
                           "ok\tA%zz\t", "OK\tA.TXT\t"}) {
    SCOPED_TRACE(line);
    EXPECT_FALSE(lha_result_decode(line, &r));
  }
}

// The spawn's file for one run: what velko-lha puts there is what the
// parent reads, a line cut off by the end of the run is none, and nothing
// of the file is left in the temporary folder, not even while it is in use.
TEST_F(LhaResultsTest, TheRunsFileCarriesItsResultsToTheParentAndLeavesNothing) {
  Sandbox box;
  setenv("TMPDIR", box.root.c_str(), 1);
  const std::string path = lha_results_make_file();
  unsetenv("TMPDIR");
  ASSERT_FALSE(path.empty());
  EXPECT_TRUE(box.exists("") && std::filesystem::is_empty(box.root));
  setenv(kLhaResultsVariable, path.c_str(), 1);
  ASSERT_TRUE(lha_results_open_from_environment());
  lha_results_put({LHA_RESULT_OK, "A.TXT", ""});
  lha_results_put({LHA_RESULT_FAILED, "B.TXT", "CRC error"});
  lha_results_close();
  {
    FILE* f = std::fopen(path.c_str(), "ab");
    ASSERT_NE(f, nullptr);
    std::fputs("ok\tC.TXT\t", f);   // no line feed: the run ended here
    std::fclose(f);
  }
  std::vector<LhaResult> got;
  EXPECT_FALSE(lha_results_of_last_run(&got));
  lha_results_collect();
  ASSERT_TRUE(lha_results_of_last_run(&got));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].path, "A.TXT");
  EXPECT_EQ(got[1].kind, LHA_RESULT_FAILED);
  EXPECT_EQ(got[1].detail, "CRC error");
  EXPECT_NE(access(path.c_str(), F_OK), 0);   // closed: the file is gone

  // Another program ran since: no results to give.
  lha_results_forget();
  EXPECT_FALSE(lha_results_of_last_run(&got));
  // A run ended on the way gives none either.
  ASSERT_FALSE(lha_results_make_file().empty());
  lha_results_discard();
  lha_results_collect();
  EXPECT_FALSE(lha_results_of_last_run(&got));
}

TEST_F(LhaResultsTest, WithoutTheVariableNothingIsWritten) {
  unsetenv(kLhaResultsVariable);
  EXPECT_FALSE(lha_results_open_from_environment());
  lha_results_put({LHA_RESULT_OK, "A.TXT", ""});   // harmless
  Sandbox box;
  setenv(kLhaResultsVariable, box.path("missing/results").c_str(), 1);
  EXPECT_FALSE(lha_results_open_from_environment());
}

}  // namespace
