// The stop, yes/no, attribute-release and restore-failure dialogs of the
// restore passes.
#include "restore/dialogs.h"

#include "console/console.h"
#include "console/panel.h"
#include "core/texts.h"

namespace {

// Puts questions in the message area and turns the typed key into an answer code. The stop and
// attribute questions print their text on MESSAGE_ROW and leave the Y/N loop on KEYS_ROW to
// ask_yes_no; the failure dialog runs its own loop with four answers.
const int kEsc = 0x1B, kReturn = 0x0D;

// The width of the blanks that wipe the previous answer row.
const char kAnswerRowBlanks[] = "                                          ";   // 42
static_assert(sizeof kAnswerRowBlanks == 43, "42 blanks");

// Folds only a to z, so 'y' (0x79) becomes 'Y' (0x59) while RET, ESC and bytes above 'z' pass
// unchanged.
int capital(int key) { return key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key; }

}  // namespace

int check_stop_request() {
  if (con_read_key() != kEsc) return STOP_GO_ON;
  // Keys typed after the ESC must not answer the question they came before.
  while (con_key_waiting()) con_read_key();
  con_clear_message_area();
  con_locate(message_column, MESSAGE_ROW);
  con_print("%s", kMsgEndRun);
  int answer = ask_yes_no();
  con_clear_message_area();
  if (answer == ANSWER_YES) prompt_repeated = 1;
  return answer == ANSWER_YES ? STOP_END : STOP_GO_ON;
}

// Wipes and redraws only its own row on each pass, so the caller's question stays visible;
// clearing the area afterwards is left to the caller.
int ask_yes_no() {
  con_mark_message_box(1);
  int answer;
  for (;;) {
    con_locate(message_column, KEYS_ROW);
    con_print("%s", kAnswerRowBlanks);
    con_locate(message_column, KEYS_ROW);
    con_set_colour(COLOUR_YELLOW);
    con_print("%s", kAskYesNo);
    int key = capital(con_read_key());
    // White returns before the key is tested, so neither way out of the loop leaves later text
    // yellow.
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
  con_print("%s", kMsgReleaseAttributes);
  int answer = ask_yes_no();
  con_clear_message_area();
  return answer;
}

int ask_restore_failure(const char* target) {
  con_mark_message_box(1);
  con_clear_message_area();
  con_locate(message_column, MESSAGE_ROW);
  con_print(kMsgRestoreFailed, target);
  // FAILURE_CONTINUE is 0, so "no answer yet" needs a negative value.
  int answer = -1;
  while (answer < 0) {
    con_set_colour(COLOUR_YELLOW);
    con_locate(message_column, KEYS_ROW);
    con_print("%s", kKeysRestoreFailed);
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
