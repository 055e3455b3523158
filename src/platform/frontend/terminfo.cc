/*
 * Loads a terminal's description, queries its cursor capabilities and frees it again. tputs passes
 * its callback nothing but a character, so g_out carries the target string for the length of that
 * call.
 */
#include "platform/frontend/terminfo.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <term.h>

namespace {

std::string* g_out = nullptr;

int collect(int c) {
  g_out->push_back(static_cast<char>(c));
  return c;
}

// tigetstr gives null for an absent capability and -1 for a name that is no string capability.
bool present(const char* cap) { return cap != nullptr && cap != reinterpret_cast<char*>(-1); }

}  // namespace

int terminfo_check(const char* type, int fd, std::string* home) {
  int err = 0;
  if (setupterm(type, fd, &err) != OK) return err == 1 ? TERMINFO_NO_CURSOR : TERMINFO_UNKNOWN;
  char* cup = tigetstr("cup");
  char* to_home = tigetstr("home");
  int rc = TERMINFO_NO_CURSOR;
  if (present(cup) && !tigetflag("hc")) {
    rc = TERMINFO_USABLE;
    home->clear();
    g_out = home;
    tputs(present(to_home) ? to_home : tiparm(cup, 0, 0), 1, collect);
    g_out = nullptr;
  }
  del_curterm(cur_term);
  return rc;
}
