#include "platform/dos/unfinished.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "platform/base/resets.h"
#include "platform/dos/dos.h"
#include "platform/dos/hostpath.h"
#include "platform/dos/tempjournal.h"

namespace {

enum { HOST_PATH_MAX = 4096 };

// A slot is in use while its flag is set; the path is written before the
// flag is set and is not touched while it is.
char g_paths[UNFINISHED_MAX][HOST_PATH_MAX];
volatile sig_atomic_t g_used[UNFINISHED_MAX] = {};
// The journal line that strikes a slot's file (length 0: not journaled).
char g_strike[UNFINISHED_MAX][TEMP_JOURNAL_LINE_MAX + 1];
size_t g_strike_length[UNFINISHED_MAX] = {};

// The slot's file is no longer ours to remove. Its strike is written now
// when the run ends (a signal handler may be the caller), else with the
// journal's next line: until then the entry names a path that no longer
// holds the file it made, which no sweep acts on.
void release(int i, bool now) {
  g_used[i] = 0;
  if (g_strike_length[i] > 0) {
    if (now)
      temp_journal_append(g_strike[i], g_strike_length[i]);
    else
      temp_journal_append_later(g_strike[i], g_strike_length[i]);
  }
  g_strike_length[i] = 0;
}

}  // namespace

int dos_unfinished_add(const char* path, bool journaled) {
  HostPath hp;
  // Whether it is a file is all it asks: the folder's index says so.
  const int rc = dos_resolve(path, true, &hp, false);
  if (rc != DOSERR_NONE) return rc;
  if (!hp.exists || hp.is_dir || hp.host_path.empty()) return DOSERR_FILE_NOT_FOUND;
  return unfinished_add_host(hp.host_path.c_str(), journaled);
}

int unfinished_add_host(const char* host_path, bool journaled) {
  const size_t length = std::strlen(host_path);
  if (length >= HOST_PATH_MAX) return DOSERR_PATH_NOT_FOUND;
  for (int i = 0; i < UNFINISHED_MAX; i++) {
    if (g_used[i] && std::strcmp(host_path, g_paths[i]) == 0) return DOSERR_NONE;
  }
  for (int i = 0; i < UNFINISHED_MAX; i++) {
    if (g_used[i]) continue;
    std::memcpy(g_paths[i], host_path, length + 1);
    g_strike_length[i] = journaled ? temp_journal_strike_line(host_path, g_strike[i]) : 0;
    g_used[i] = 1;
    return DOSERR_NONE;
  }
  return DOSERR_TOO_MANY_FILES;
}

void unfinished_forget(const char* host_path) {
  for (int i = 0; i < UNFINISHED_MAX; i++)
    if (g_used[i] && std::strcmp(g_paths[i], host_path) == 0) release(i, false);
}

void unfinished_remove_all() {
  for (int i = 0; i < UNFINISHED_MAX; i++) {
    if (!g_used[i]) continue;
    unlink(g_paths[i]);
    release(i, true);
  }
}

int unfinished_count() {
  int n = 0;
  for (int i = 0; i < UNFINISHED_MAX; i++) n += g_used[i] ? 1 : 0;
  return n;
}

void unfinished_reset_state() {
  for (int i = 0; i < UNFINISHED_MAX; i++) {
    g_used[i] = 0;
    g_strike_length[i] = 0;
  }
}

RESET_REGISTER(unfinished_reset_state, RESET_STAGE_MACHINE);
