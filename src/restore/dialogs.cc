// The stop, yes/no, attribute-release and restore-failure dialogs of the
// restore passes.
#include "restore/dialogs.h"

#include "console/console.h"
#include "console/panel.h"

namespace {

const int kEsc = 0x1B, kReturn = 0x0D;

// 終了します
const char kEndRun[] = "\x8f\x49\x97\xb9\x82\xb5\x82\xdc\x82\xb7";
// よろしいですか <y/n>
const char kAreYouSure[] = "\x82\xe6\x82\xeb\x82\xb5\x82\xa2\x82\xc5\x82\xb7\x82\xa9 <y/n> ";
// 属性を解除してリストアします
const char kReleaseAttributes[] =
    "\x91\xae\x90\xab\x82\xf0\x89\xf0\x8f\x9c\x82\xb5\x82\xc4\x83\x8a\x83\x58\x83\x67\x83\x41"
    "\x82\xb5\x82\xdc\x82\xb7";
// [%s] のリストアに失敗しました
const char kRestoreFailed[] =
    "[%s] \x82\xcc\x83\x8a\x83\x58\x83\x67\x83\x41\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5"
    "\x82\xbd";
// <[RET]:続行 / R:再試行 / A:中止 / Z:属性解除>
const char kFailureKeys[] =
    "<[RET]:\x91\xb1\x8d\x73 / R:\x8d\xc4\x8e\x8e\x8d\x73 / A:\x92\x86\x8e\x7e / Z:\x91\xae\x90\xab"
    "\x89\xf0\x8f\x9c> ";

// The width of the blanks that wipe the previous answer row.
const char kAnswerRowBlanks[] = "                                          ";   // 42
static_assert(sizeof kAnswerRowBlanks == 43, "42 blanks");

int capital(int key) { return key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key; }

}  // namespace

int check_stop_request() {
  if (con_read_key() != kEsc) return STOP_GO_ON;
  // Keys typed after the ESC must not answer the question they came before.
  while (con_key_waiting()) con_read_key();
  con_clear_message_area();
  con_locate(message_column, MESSAGE_ROW);
  con_print("%s", kEndRun);
  int answer = ask_yes_no();
  con_clear_message_area();
  if (answer == ANSWER_YES) prompt_repeated = 1;
  return answer == ANSWER_YES ? STOP_END : STOP_GO_ON;
}

int ask_yes_no() {
  con_mark_message_box(1);
  int answer;
  for (;;) {
    con_locate(message_column, KEYS_ROW);
    con_print("%s", kAnswerRowBlanks);
    con_locate(message_column, KEYS_ROW);
    con_set_colour(COLOUR_YELLOW);
    con_print("%s", kAreYouSure);
    int key = capital(con_read_key());
    con_set_colour(COLOUR_WHITE);
    if (key == 'Y') {
      answer = ANSWER_YES;
      break;
    }
    if (key == 'N') {
      answer = ANSWER_NO;
      break;
    }
  }
  con_mark_message_box(0);
  return answer;
}

int ask_release_attributes() {
  con_clear_message_area();
  con_locate(message_column, MESSAGE_ROW);
  con_print("%s", kReleaseAttributes);
  int answer = ask_yes_no();
  con_clear_message_area();
  return answer;
}

int ask_restore_failure(const char* target) {
  con_mark_message_box(1);
  con_clear_message_area();
  con_locate(message_column, MESSAGE_ROW);
  con_print(kRestoreFailed, target);
  int answer = -1;
  while (answer < 0) {
    con_set_colour(COLOUR_YELLOW);
    con_locate(message_column, KEYS_ROW);
    con_print("%s", kFailureKeys);
    con_set_colour(COLOUR_WHITE);
    switch (capital(con_wait_key())) {
      case kReturn: answer = FAILURE_CONTINUE; break;
      case 'R': answer = FAILURE_RETRY; break;
      case 'A': answer = FAILURE_ABORT; break;
      case 'Z': answer = FAILURE_RELEASE; break;
      default: break;   // not an answer: the keys again
    }
  }
  con_clear_message_area();
  con_mark_message_box(0);
  return answer;
}
