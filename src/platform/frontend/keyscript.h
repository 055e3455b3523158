// The key script of the headless display: the keys a test or a demo types,
// from $VELKO_KEYS or from standard input (read as it is needed).
//
// Tokens are separated by blanks (space, tab, CR, LF):
//   RET ESC SPC TAB   0Dh 1Bh 20h 09h
//   F10               the keys of the current F10 definition (taken when the
//                     token is delivered; none while F10 is not defined)
//   ^C                03h (the program ends the DOS way when it reads it)
//   0xNN              the key code NN (two hex digits)
//   one character     itself: ASCII as is, any other character its
//                     Shift-JIS bytes
//   +TOKEN            TOKEN typed ahead: in the keyboard queue as soon as the
//                     key before it was read (a leading one: at start)
//   INSERT:NAME       puts the disk NAME (its folder or file name, exactly)
//   EJECT             / empties the slot of the machine's first floppy drive,
//                     just before the key that follows; no key itself
#pragma once
#include <string>

enum KeyTokenKind { KEYTOKEN_KEY = 0, KEYTOKEN_INSERT, KEYTOKEN_EJECT };

struct KeyToken {
  KeyTokenKind kind = KEYTOKEN_KEY;
  bool ahead = false;    // written +TOKEN
  bool f10 = false;      // the F10 definition's keys
  std::string bytes;     // the key codes of any other key
  std::string name;      // INSERT: the disk name
  std::string word;      // the token as written
};

// Return codes of the routines below.
enum {
  KEYSCRIPT_OK = 0,         // done: a token parsed, a key put into the queue
  KEYSCRIPT_USED_UP = 1,    // the script has no key left
  KEYSCRIPT_NOT_YET = 2,    // no key to type ahead now
  KEYSCRIPT_SIGNAL = 3,     // a wait for input was cut short by a caught signal
  KEYSCRIPT_ERROR = 4,      // a token that is no token, or an action that failed;
                            // keyscript_error() tells which
};

// Parses one blank-free token: KEYSCRIPT_OK, or KEYSCRIPT_ERROR.
int keyscript_parse_token(const std::string& word, KeyToken* out);

// The script is this text (all of it there at once). KEYSCRIPT_OK, or
// KEYSCRIPT_ERROR (and no script) when a token is bad.
int keyscript_set_text(const std::string& text);
// The script is read from fd as it is needed. A wait for input blocks (a
// pipe that stays open without data costs no CPU) and wakes up for a caught
// signal; end of file or a read error ends the script.
void keyscript_set_fd(int fd);
bool keyscript_active();

// Delivers the next key: runs the INSERT/EJECT actions before it and puts
// its codes into the keyboard queue (a key with no codes, F10 undefined, is
// passed over). Waits for input when it must. KEYSCRIPT_OK, _USED_UP,
// _SIGNAL or _ERROR.
int keyscript_deliver();
// Types the next key ahead when it is written +TOKEN (its actions first).
// Waits up to wait_ms milliseconds for input to decide (0: decides on what
// is there; the start of the run gives a pipe a moment). KEYSCRIPT_OK,
// _NOT_YET, _SIGNAL or _ERROR.
int keyscript_type_ahead(int wait_ms);
// What the last KEYSCRIPT_ERROR was about, one line.
const std::string& keyscript_error();
void keyscript_reset_state();
