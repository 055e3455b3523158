// The dialogs that steer a running restore pass, all in the message area
// (rows 20-22 from message_column). Letters count in either case. Every
// dialog leaves the message area cleared.
#pragma once

enum {
  STOP_GO_ON = 0,   // check_stop_request: the key was not ESC, or the user said N
  STOP_END = 1,     // check_stop_request: ESC and Y, end the run
};

enum {
  ANSWER_NO = 0,    // ask_yes_no, ask_release_attributes: N
  ANSWER_YES = 1,   // ask_yes_no, ask_release_attributes: Y
};

enum {
  FAILURE_CONTINUE = 0,   // RET: leave the file unrestored and go on
  FAILURE_RETRY = 1,      // R: make the directories again and repeat the copy
  FAILURE_ABORT = 2,      // A: end the pass
  FAILURE_RELEASE = 3,    // Z: clear the target's attributes and repeat the copy
};

// Called between two archives or records when a key is waiting: takes the
// key; ESC drops the keys typed after it and asks "終了します" with
// ask_yes_no. A yes sets prompt_repeated, so that the next prompt's wait does
// not start the repeating alarm.
// Returns STOP_END (1) or STOP_GO_ON (0).
int check_stop_request();
// "よろしいですか <y/n> " on row 22 until Y or N is typed (no alarm).
// Returns ANSWER_YES (1) or ANSWER_NO (0).
int ask_yes_no();
// "属性を解除してリストアします" and ask_yes_no: may the read-only, hidden or
// system attributes of the existing target be cleared?
// Returns ANSWER_YES (1) or ANSWER_NO (0).
int ask_release_attributes();
// "[target] のリストアに失敗しました" with the keys RET, R, A and Z, waited for
// with the alarm; any other key shows the keys again.
// Returns FAILURE_CONTINUE (0), FAILURE_RETRY (1), FAILURE_ABORT (2) or FAILURE_RELEASE (3).
int ask_restore_failure(const char* target);
