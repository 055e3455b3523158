// What the terminal's type description says, read before curses takes the
// terminal (nothing is written to it): whether the screen can be drawn on it
// at all, and the bytes that put its cursor home.
#pragma once
#include <string>

enum {
  TERMINFO_USABLE = 0,      // a known type that can place the cursor anywhere
  TERMINFO_UNKNOWN = 1,     // no description of the type (or TERM is not set), or a generic one
  TERMINFO_NO_CURSOR = 2,   // a known type that cannot place the cursor (dumb, hard-copy)
};

// Looks up the terminal type (nullptr: $TERM) for the terminal on fd. With
// TERMINFO_USABLE, *home holds the bytes that move its cursor to the top
// left corner (padding already applied).
int terminfo_check(const char* type, int fd, std::string* home);
