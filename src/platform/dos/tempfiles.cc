// Temporary files of ours beside a target: made through the journal, and
// velko-lha's removal of the one it writes when a signal (or its parent's
// end) stops it.
#include "platform/dos/tempfiles.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "platform/base/doserror.h"
#include "platform/base/resets.h"
#include "platform/dos/dos.h"
#include "platform/dos/hostpath.h"
#include "platform/dos/services.h"
#include "platform/dos/tempjournal.h"
#include "platform/dos/unfinished.h"

namespace {

// The journal was swept by this process.
bool g_swept = false;
// The handler below is installed: a signal acts at once, not at the
// machine's next look, so the create and its entries are made with the
// signals held. It follows the handlers, which no reset takes away.
bool g_guarded = false;

const int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

void on_signal(int sig) {
  unfinished_remove_all();
  // The handler was reset to the default when it was entered: the signal,
  // sent again, ends the program once this handler returns.
  raise(sig);
}

void block_signals(sigset_t* old) {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kSignals) sigaddset(&set, sig);
  sigprocmask(SIG_BLOCK, &set, old);
}

// Makes the file, entered in the journal when it has a host path (a fixed
// drive): the create's own look-up gives the path, entered just before the
// file is made. 0 or a DOS error.
int create_journaled(const char* path, int* handle) {
  std::string host;
  bool journaled = false;
  const std::function<void(const HostPath&)> enter = [&](const HostPath& hp) {
    host = hp.host_path;
    journaled = !host.empty() && temp_journal_enter(host);
  };
  const int rc = dossvc::create_new_announced(path, handle, enter);
  DosFileBirth birth;
  if (rc == 0 && journaled && dos_handle_birth(*handle, &birth) == 0 && temp_journal_made(host, birth)) {
    unfinished_add_host(host.c_str(), true);
    return rc;
  }
  if (journaled) {
    // Not made (or not known as made): the entry is struck at once.
    char line[TEMP_JOURNAL_LINE_MAX + 1];
    temp_journal_append(line, temp_journal_strike_line(host, line));
  }
  // A file with no host path (an image disk's) is none that a run's end
  // could remove.
  if (rc == 0 && !host.empty()) unfinished_add_host(host.c_str(), false);
  return rc;
}

}  // namespace

void temp_guard_install(bool watch_parent) {
  const pid_t parent = getppid();
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  for (int sig : kSignals) sigaddset(&sa.sa_mask, sig);
  sa.sa_flags = SA_RESETHAND;
  for (int sig : kSignals) sigaction(sig, &sa, nullptr);
  g_guarded = true;
  if (!watch_parent) return;
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  // A parent that ended before the request was made sends nothing: this
  // process was given to another parent meanwhile.
  if (getppid() != parent) raise(SIGTERM);
}

const char kTempSweptVariable[] = "VELKO_SWEPT";

static void settle_at_exit() { temp_journal_settle_at_end(); }

void temp_sweep_once() {
  if (g_swept) return;
  g_swept = true;
  const char* swept = std::getenv(kTempSweptVariable);
  if (swept && std::strcmp(swept, "1") == 0) return;   // the parent's run swept
  temp_journal_sweep();
  // The run that swept at its start settles its own lines at its end (its
  // children's with them).
  static const bool at_exit = std::atexit(settle_at_exit) == 0;
  (void)at_exit;
}

int temp_create_guarded(const char* path, int* handle) {
  // What runs that are gone left behind goes before this run makes its own.
  temp_sweep_once();
  if (!g_guarded) return create_journaled(path, handle);
  sigset_t old;
  block_signals(&old);
  const int rc = create_journaled(path, handle);
  sigprocmask(SIG_SETMASK, &old, nullptr);
  return rc;
}

void tempfiles_reset_state() { g_swept = false; }

RESET_REGISTER(tempfiles_reset_state, RESET_STAGE_MACHINE);
