// Child programs: the DOS EXEC of the machine. A program is found the DOS
// way (program.h) and run by the kind of file it is:
//   a host executable (ELF, #! script)  run directly; argv[0] its host path,
//   on a fixed drive                    then the DOS argument words unchanged
//                                       (Shift-JIS bytes, no conversion); on
//                                       a floppy disk it is no host program
//   LHA.* / LFD.*                       velko-lha ($VELKO_LHA when set, else
//                                       the file velko-lha beside the running
//                                       executable) with the words, argv[0]
//                                       its path, and VELKO_LHA_MODE=LHA or
//                                       VELKO_LHA_MODE=LFD in its environment
//                                       (LFD: velko-lha runs in LFD mode)
//   COMMAND.*                           the host shell ($SHELL, else /bin/sh)
//                                       as an interactive shell: argv
//                                       {SHELL, "-i"}; it takes no words
//   anything else                       not run (8)
// Every child is started with posix_spawn and an argument vector, never
// through a shell string. It gets the host environment plus
//   VELKO_MACHINE   the machine file ("" for the built-in default)
//   VELKO_STATE     machine_state_encode(): slots, DOS environment, current
//                   drive and directories, budgets, F10, cursor and
//                   function-key line
//   VELKO_CONSOLE=1 only when its output goes to the emulated screen (it
//                   should then write Shift-JIS, as on the PC-98)
//   VELKO_LHA_MODE  LHA or LFD, for velko-lha only (above)
//   VELKO_DIRINDEX  velko-lha only: the large folder indexes (dirshare.h)
//   VELKO_DISKSCAN  velko-lha only: the floppy drives' disk listings
//                   (diskshare.h, machine/diskhand.h)
//   VELKO_DISKIMAGE velko-lha only: the images in the slots, read once
//                   (imageshare.h)
//   VELKO_SWEPT=1   velko-lha only: the journal of temporary files was
//                   swept for this run (tempfiles.h)
// and runs in the host folder of the DOS current directory (VELKO's own
// folder when that has none: Z:, an empty slot). Its standard input is
// /dev/null, except on the pseudo-terminal of the terminal display: the
// key script and VELKO's keys are never read by a child.
//
// After the child ended, what it wrote to or removed from a `free =` drive
// is taken from / given back to that drive's budget: the parent sums the
// sizes of the files below the drive's folder before and after the child.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos/state.h"

enum {
  // The child's standard output and error go through the console driver:
  // they land on the emulated screen (the archiver's output).
  SPAWN_OUTPUT_CONSOLE = 0,
  // The child gets the real terminal while VELKO's screen is put away (the
  // shell of the shell escape): in the terminal display on a pseudo-terminal
  // that VELKO relays, with the F10 key typed as the current F10
  // definition's keys; in any other display as SPAWN_OUTPUT_CONSOLE.
  SPAWN_OUTPUT_TERMINAL = 1,
};

// Return codes of dos_exec: the numbers that the DOS C library's spawn call
// reports in errno.
enum {
  SPAWN_OK = 0,            // the child ran and ended; *exit_code holds its return code
  SPAWN_NOT_FOUND = 2,     // no such program (also: velko-lha or the host shell is missing)
  SPAWN_TAIL_TOO_LONG = 7, // the command tail is longer than 125 characters; nothing started
  SPAWN_NOT_RUNNABLE = 8,  // a file this machine cannot run (DOS code, COMMAND with words)
  SPAWN_NO_MEMORY = 12,    // the host could not make a process
  SPAWN_TOO_MANY_FILES = 24,   // the host ran out of file descriptors
};

enum { SPAWN_TAIL_MAX = 125 };

// Runs `program` (a DOS name, resolved as resolve_program does) with the
// command tail `tail` (as DOS keeps it: a blank, then the argument words
// joined by single blanks; "" for none) and waits for it. output is
// SPAWN_OUTPUT_CONSOLE or SPAWN_OUTPUT_TERMINAL. *exit_code (may be null)
// gets the child's exit status, or 128 + the signal that ended it.
int dos_exec(const char* program, const char* tail, int output, int* exit_code);

// The argument words of a command tail: one leading blank is dropped and
// the rest is cut at every blank, so that two blanks in a row give an empty
// word (the words the tail was joined from); a tail that is empty after the
// leading blank has no words.
std::vector<std::string> spawn_tail_words(const std::string& tail);

// The velko-lha that LHA and LFD run: $VELKO_LHA when set and not empty,
// else velko-lha in the folder of the running executable.
std::string spawn_lha_path();

// Ends a child that VELKO no longer waits for (VELKO itself is to end):
// `sig` to it (and to the process group it leads, if it leads one), SIGKILL
// when it is still there two seconds later; *status gets its wait status.
void spawn_end_child(pid_t pid, int sig, int* status);
