// The front end as the machine's devices see it: a small table of routines
// that the display registers when it opens (frontend/display.cc), the way an
// emulator keeps its devices apart from the window that shows them. The
// keyboard, the console driver, the spawn and the process end call the
// front end only through these wrappers and never include it. An entry
// that is not registered (no display open: unit tests, the tools) does
// nothing and answers as noted.
#pragma once
#include <sys/types.h>

// Starts a child on a pseudo-terminal's slave (given by name; the child must
// open it after setsid so that it becomes its controlling terminal): 0 and
// *pid, or an errno value.
typedef int (*PtyStart)(const char* slave, void* context, pid_t* pid);

// How the program ends (frontend_finish, and the end-of-run hook of
// dos/process.h).
enum {
  END_EXIT = 0,    // DOS function 4Ch after the exit routine ran: the code is the return code
  END_BREAK = 1,   // the DOS way: Ctrl-C, a used-up key script, SIGINT/SIGTERM/SIGHUP (status 130)
};

struct FrontEndHooks {
  void (*before_key_read)() = nullptr;  // before every blocking 01h/08h read
  void (*wait_key)() = nullptr;         // a blocking read found the queue empty: deliver a
                                        // key into it (or end the run the DOS way)
  void (*key_read)() = nullptr;         // a blocking read took a key
  bool (*poll_key)() = nullptr;         // a 0Bh poll found the queue empty: may deliver a
                                        // key; true when one is waiting now
  void (*bell)() = nullptr;             // the console driver wrote BEL
  void (*check_signal)() = nullptr;     // ends the run the DOS way when SIGINT, SIGTERM or
                                        // SIGHUP was caught
  int (*signal_fd)() = nullptr;         // readable once such a signal was caught
  void (*child_output)() = nullptr;     // a child's output landed on the screen meanwhile
  // Runs a child on the real terminal (on a pseudo-terminal relayed to it)
  // while the screen is put away: 0 with its wait status, or an errno value.
  // Registered only by a display on a real terminal.
  int (*run_on_terminal)(PtyStart start, void* context, int* status) = nullptr;
  void (*finish)(int how, int code) = nullptr;   // the last screen (how: END_EXIT / END_BREAK)
};

// Registers the front end's table (a display as it opens); an empty table
// takes the front end away.
void frontend_register(const FrontEndHooks& hooks);

void frontend_before_key_read();
void frontend_wait_key();
void frontend_key_read();
bool frontend_poll_key();   // false without a front end
void frontend_bell();
void frontend_check_signal();
int frontend_signal_fd();   // -1 without a front end
void frontend_child_output();
// True when the front end draws on the real terminal: a child can be given
// it, and a line on stderr would land in the middle of the screen.
bool frontend_on_terminal();
// frontend_on_terminal() false: ENOTTY, nothing run.
int frontend_run_on_terminal(PtyStart start, void* context, int* status);
void frontend_finish(int how, int code);

void hooks_reset_state();
