// The pass dialogs driven in-process on the headless display: the key script
// plays the user (a +TOKEN is a key typed ahead), the transcript shows the
// screen and the colours at every key read.
#include "restore/dialogs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "console/console.h"
#include "core/settings.h"
#include "platform/bios/keyboard.h"
#include "platform/bios/text.h"
#include "platform/dos/dos.h"
#include "platform/frontend/screen_text.h"
#include "tests/support/reset.h"
#include "tests/support/testutil.h"
#include "tests/support/velko.h"

namespace {

// One blocking key read of the transcript: its tones, the rows and their
// attribute letters.
using Wait = TranscriptWait;

const char end_run[] = "終了します";
const char sure[] = "よろしいですか <y/n>";
const char release[] = "属性を解除してリストアします";
const char failed[] = "[C:\\DOC\\MEMO.TXT] のリストアに失敗しました";
const char failure_keys[] = "<[RET]:続行 / R:再試行 / A:中止 / Z:属性解除>";

class Dialogs : public ::testing::Test {
 protected:
  Sandbox box;
  HeadlessScreen screen;

  void SetUp() override {
    box.mkdir("c");
    ASSERT_EQ(box.start("[drive.C]\ndir = 'c'\n"), 0);
    reset_velko_state();
    dos_set_output_sink(console_sink);
  }
  void TearDown() override {
    HeadlessScreen::reset();
    dos_set_output_sink(nullptr);
  }
  // A fresh display with the key script and an empty transcript, the
  // attribute letters under each row.
  void keys(const char* script) { screen.start(script, true); }
  void layout(int dspmod) {
    use_layout(dspmod);
  }
  std::vector<Wait> waits() { return screen.waits(); }
  // The message area now: rows 20-22 as text.
  static std::vector<std::string> message_area() {
    return {screen_row_text(20), screen_row_text(21), screen_row_text(22)};
  }
};

std::string at(int column, const std::string& text) { return std::string(size_t(column), ' ') + text; }

// The attribute letters of a row from `column` on, `count` cells.
std::string colours(const Wait& w, int row, int column, int count) {
  return w.attrs[size_t(row)].substr(size_t(column), size_t(count));
}

const std::vector<std::string> cleared = {"", "", ""};

TEST_F(Dialogs, StopRequestOnlyForEsc) {
  struct Case {
    const char* keys;
    int result;
    size_t questions;   // key reads that showed the question
    int16_t repeated;   // prompt_repeated afterwards
  } cases[] = {
      // Not ESC: taken and dropped, no question.
      {"+x", STOP_GO_ON, 0, 0},
      {"+RET", STOP_GO_ON, 0, 0},
      {"+ESC y", STOP_END, 1, 1},
      {"+ESC N", STOP_GO_ON, 1, 0},
      // Keys typed after ESC are dropped before the question: the typed-ahead
      // y cannot answer it, the n typed at the question does.
      {"+ESC +y +Y n", STOP_GO_ON, 1, 0},
      // RET, ESC and other keys leave the question on the screen.
      {"+ESC RET ESC 1 Y", STOP_END, 4, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    keys(c.keys);
    prompt_repeated = 0;
    EXPECT_EQ(check_stop_request(), c.result);
    EXPECT_EQ(prompt_repeated, c.repeated);
    EXPECT_TRUE(keyboard_empty());
    EXPECT_EQ(message_area(), cleared);
    std::vector<Wait> w = waits();
    size_t questions = 0;
    for (const Wait& x : w) {
      if (x.rows[20] != at(8, end_run)) continue;
      questions++;
      EXPECT_EQ(x.rows[22], at(8, sure));
      EXPECT_EQ(colours(x, 20, 8, 10), "WWWWWWWWWW");
      EXPECT_EQ(colours(x, 22, 8, 20), "YYYYYYYYYYYYYYYYYYYY");
      EXPECT_EQ(x.beeps, 0);   // the question is asked without the alarm
    }
    EXPECT_EQ(questions, c.questions);
    // The reads: the key that was waiting, the keys dropped after an ESC,
    // then one per answer.
    if (c.questions == 0) {
      EXPECT_EQ(w.size(), 1u);
    }
  }
}

TEST_F(Dialogs, YesNoTakesOnlyYAndN) {
  struct Case {
    const char* keys;
    int answer;
    size_t reads;
  } cases[] = {
      {"y", ANSWER_YES, 1}, {"Y", ANSWER_YES, 1}, {"n", ANSWER_NO, 1}, {"N", ANSWER_NO, 1},
      {"RET ESC SPC x 0xFF n", ANSWER_NO, 6},
  };
  settings.ARMFLG = 2;   // never sounds here: the question waits without the alarm
  for (int dspmod : {0, 1}) {
    layout(dspmod);
    const int column = dspmod == 0 ? 8 : 2;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.keys) + ", DSPMOD " + std::to_string(dspmod));
      keys(c.keys);
      // An earlier answer row is wiped over the 42 columns of the question.
      con_locate(column, 22);
      con_print("%s", std::string(42, '#').c_str());
      EXPECT_EQ(ask_yes_no(), c.answer);
      std::vector<Wait> w = waits();
      ASSERT_EQ(w.size(), c.reads);
      for (const Wait& x : w) {
        EXPECT_EQ(x.rows[22], at(column, sure));
        EXPECT_EQ(colours(x, 22, column, 20), "YYYYYYYYYYYYYYYYYYYY");
        EXPECT_EQ(x.beeps, 0);
      }
      // Back to white: what is printed next is not yellow.
      con_locate(0, 0);
      con_print("W");
      EXPECT_EQ(screen_row_attrs(0).substr(0, 1), "W");
    }
  }
}

TEST_F(Dialogs, ReleaseAttributesQuestion) {
  for (const char* script : {"Y", "n", "x N"}) {
    SCOPED_TRACE(script);
    keys(script);
    const int expected = script[0] == 'Y' ? ANSWER_YES : ANSWER_NO;
    EXPECT_EQ(ask_release_attributes(), expected);
    EXPECT_EQ(message_area(), cleared);
    for (const Wait& x : waits()) {
      EXPECT_EQ(x.rows[20], at(8, release));
      EXPECT_EQ(x.rows[21], "");
      EXPECT_EQ(x.rows[22], at(8, sure));
    }
  }
}

TEST_F(Dialogs, RestoreFailureKeys) {
  struct Case {
    const char* keys;
    int answer;
    size_t reads;
  } cases[] = {
      {"RET", FAILURE_CONTINUE, 1}, {"r", FAILURE_RETRY, 1},   {"R", FAILURE_RETRY, 1},
      {"a", FAILURE_ABORT, 1},      {"A", FAILURE_ABORT, 1},   {"z", FAILURE_RELEASE, 1},
      {"Z", FAILURE_RELEASE, 1},
      // ESC and other keys are no answers: the keys again, waited for anew.
      {"ESC y SPC a", FAILURE_ABORT, 4},
  };
  settings.ARMFLG = 1;   // one tone at each wait for a key
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    keys(c.keys);
    EXPECT_EQ(ask_restore_failure("C:\\DOC\\MEMO.TXT"), c.answer);
    EXPECT_EQ(message_area(), cleared);
    std::vector<Wait> w = waits();
    ASSERT_EQ(w.size(), c.reads);
    for (const Wait& x : w) {
      EXPECT_EQ(x.rows[20], at(8, failed));
      EXPECT_EQ(x.rows[21], "");
      EXPECT_EQ(x.rows[22], at(8, failure_keys));
      EXPECT_EQ(colours(x, 22, 8, 4), "YYYY");
      EXPECT_EQ(x.beeps, 1);
    }
  }
}

TEST_F(Dialogs, RestoreFailureInTheDetailedLayout) {
  layout(1);
  keys("Z");
  // 表 is 95h 5Ch: its trail byte is no separator.
  EXPECT_EQ(ask_restore_failure("D:\\\x95\x5c.TXT"), FAILURE_RELEASE);
  std::vector<Wait> w = waits();
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].rows[20], at(2, "[D:\\表.TXT] のリストアに失敗しました"));
  EXPECT_EQ(w[0].rows[22], at(2, failure_keys));
}

}  // namespace
