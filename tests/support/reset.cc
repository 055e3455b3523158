#include "tests/support/reset.h"

#include <gtest/gtest.h>

#include "platform/base/resets.h"

void reset_velko_state() { resets_run_stage(RESET_STAGE_PROGRAM); }

void reset_all_state() { resets_run(); }

namespace {

// Every test starts from reset_all_state(), before its fixture is made,
// whatever ran before it (a whole-binary run, in any order).
class ResetBeforeEachTest : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { reset_all_state(); }
};

const bool g_listening = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new ResetBeforeEachTest);
  return true;
}();

}  // namespace
