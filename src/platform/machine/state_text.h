// The text form of the state a child program takes over from its parent
// (VELKO_STATE, dos/state.h): one line of printable ASCII, fields separated
// by one blank, each TAG=VALUE (TAG.X for a drive X), every byte of VALUE
// that is not printable ASCII, a blank, '%' or '=' written as %XX.
#pragma once
#include <string>
#include <vector>

extern const char kStateHex[];   // "0123456789ABCDEF"

// VALUE's %XX form, and back (false when a '%' is not followed by two hex
// digits).
std::string state_escape(const std::string& s);
bool state_unescape(const std::string& s, std::string* out);
// The value of a hex digit (either case), -1 for any other character.
int state_hex_value(char c);

struct StateField {
  std::string tag;      // "slot", "env", "drive", "cwd", "free", "f10", "root", "v"
  char letter = 0;      // the drive of "slot.E", "cwd.C", "free.C"
  std::string value;    // unescaped
};
// Splits a state text into its fields; false when it is malformed.
bool state_split(const char* text, std::vector<StateField>* fields);
// The C: folder of a built-in default machine recorded in a state text
// (its root= field, an absolute host path); false when there is none.
bool state_root(const char* text, std::string* root);
// True for 1 to 19 decimal digits.
bool state_all_digits(const std::string& s);
