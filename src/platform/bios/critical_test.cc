/*
 * Drives critical errors through the emulated vector 24h and checks what the handler receives and
 * what the caller gets back. The handlers are plain functions, so they share file-level state: one
 * records its arguments and returns whatever answer the test has chosen. The fixture resets the
 * machine and that state before each test, because the vector, the handler registry and the retry
 * count outlive a single call.
 */
#include "platform/bios/critical.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/base/memory.h"

namespace {

struct Call {
  uint16_t ax, di;
};
std::vector<Call> g_calls;
uint8_t g_answer = CRIT_FAIL;

uint8_t recording_handler(uint16_t ax, uint16_t di) {
  g_calls.push_back({ax, di});
  return g_answer;
}
uint8_t other_handler(uint16_t, uint16_t) { return CRIT_FAIL; }

class Critical : public ::testing::Test {
 protected:
  void SetUp() override {
    // Memory goes first: the critical reset writes DOS's own handler into the vector, and a later
    // memory reset could lose it.
    memory_reset_state();
    critical_reset_state();
    g_calls.clear();
    g_answer = CRIT_FAIL;
  }
};

TEST_F(Critical, VectorLivesInTheInterruptTable) {
  FarPtr a = dos_handler_address(recording_handler);
  dos_set_vector(0x24, a);
  EXPECT_EQ(mem_read16(0, 0x90), a.off);
  EXPECT_EQ(mem_read16(0, 0x92), a.seg);
  FarPtr b = dos_get_vector(0x24);
  EXPECT_EQ(b.off, a.off);
  EXPECT_EQ(b.seg, a.seg);
  // Each routine has one address, distinct from the others and from DOS's.
  FarPtr again = dos_handler_address(recording_handler);
  FarPtr other = dos_handler_address(other_handler);
  EXPECT_EQ(again.off, a.off);
  EXPECT_NE(other.off, a.off);
  EXPECT_NE(a.seg, critical_default_handler().seg);
}

TEST_F(Critical, InstallRaiseRestore) {
  // The program's pattern: save the vector, install, the DOS call, restore.
  FarPtr saved = dos_get_vector(0x24);
  EXPECT_EQ(saved.seg, critical_default_handler().seg);
  EXPECT_EQ(saved.off, critical_default_handler().off);
  dos_set_vector(0x24, dos_handler_address(recording_handler));

  EXPECT_EQ(raise_critical_error(4, CRIT_NOT_READY, false), CRIT_FAIL);
  EXPECT_EQ(raise_critical_error(0, CRIT_WRITE_PROTECT, true), CRIT_FAIL);
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[0].di, CRIT_NOT_READY);
  EXPECT_EQ(g_calls[0].ax & 0xFF, 4);          // AL: drive E
  // 38h is 08h + 10h + 20h, with the write bit 01h clear.
  EXPECT_EQ(g_calls[0].ax >> 8, 0x38);         // fail, retry, ignore allowed; read
  EXPECT_EQ(g_calls[1].di, CRIT_WRITE_PROTECT);
  // AH is 38h + 01h = 39h and AL is 0, so the whole word is 3900h.
  EXPECT_EQ(g_calls[1].ax, 0x3900);            // ... and writing, drive A

  dos_set_vector(0x24, saved);
  // The restored vector has a segment other than 1000h, so the lookup finds no routine.
  EXPECT_EQ(raise_critical_error(4, CRIT_NOT_READY, false), CRIT_FAIL);
  EXPECT_EQ(g_calls.size(), 2u);               // DOS's own answer: Fail, no call
}

TEST_F(Critical, UnknownAddressAnswersFail) {
  // Fills only the first registry slot, 1000:0010, so that the near misses below have a real
  // neighbour.
  dos_handler_address(recording_handler);
  // Offset comes first in each pair: the null address, an offset that is not a multiple of 10h,
  // the slot after the last one used, and a right offset in a wrong segment.
  const FarPtr bogus[] = {{0x0000, 0x0000}, {0x0018, 0x1000}, {0x0020, 0x1000}, {0x0010, 0x2000}};
  for (FarPtr a : bogus) {
    dos_set_vector(0x24, a);
    EXPECT_EQ(raise_critical_error(2, CRIT_DATA_ERROR, false), CRIT_FAIL);
  }
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(Critical, AnswersAndTheRetryLimit) {
  dos_set_vector(0x24, dos_handler_address(recording_handler));
  g_answer = CRIT_IGNORE;
  EXPECT_EQ(raise_critical_error(4, CRIT_DATA_ERROR, false), CRIT_FAIL);
  g_answer = 7;   // not an answer DOS knows
  EXPECT_EQ(raise_critical_error(4, CRIT_DATA_ERROR, false), CRIT_FAIL);

  g_answer = CRIT_RETRY;
  for (int i = 0; i < CRIT_MAX_RETRIES; i++)
    ASSERT_EQ(raise_critical_error(4, CRIT_NOT_READY, false), CRIT_RETRY) << i;
  // The 17th Retry in a row exceeds the limit of 16 and is turned into Fail.
  EXPECT_EQ(raise_critical_error(4, CRIT_NOT_READY, false), CRIT_FAIL);
  // The count starts again after the Fail, for a new operation and for
  // another error.
  EXPECT_EQ(raise_critical_error(4, CRIT_NOT_READY, false), CRIT_RETRY);
  // With the Retry just above, these 14 bring the count to 15. Without the new operation below,
  // the next loop would get Fail on its second pass.
  for (int i = 0; i < CRIT_MAX_RETRIES - 2; i++) raise_critical_error(4, CRIT_NOT_READY, false);
  critical_begin_operation();
  for (int i = 0; i < CRIT_MAX_RETRIES; i++)
    ASSERT_EQ(raise_critical_error(4, CRIT_NOT_READY, false), CRIT_RETRY) << i;
  // The read count stands at 16, but the direction is part of the retry key, so a write starts
  // counting afresh.
  EXPECT_EQ(raise_critical_error(4, CRIT_NOT_READY, true), CRIT_RETRY);
}

uint8_t abort_handler(uint16_t, uint16_t) { return CRIT_ABORT; }

TEST_F(Critical, AbortEndsTheProgramWithStatus130) {
  // This style runs the death test in a freshly started copy of the test program.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  dos_set_vector(0x24, dos_handler_address(abort_handler));
  // The fixture's reset cleared any abort hook, so the default path flushes and exits with 130.
  EXPECT_EXIT(raise_critical_error(4, CRIT_NOT_READY, false), ::testing::ExitedWithCode(130), "");
}

}  // namespace
