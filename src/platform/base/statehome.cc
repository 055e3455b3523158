/*
 * Builds a path from environment variables, falling back to the working folder, without creating
 * anything.
 */
#include "platform/base/statehome.h"

#include <unistd.h>

#include <cstdlib>

std::string velko_state_folder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  const char* home = std::getenv("HOME");
  std::string state_home;
  if (state && state[0] == '/') {
    state_home = state;
  } else if (home && *home) {
    state_home = std::string(home) + "/.local/state";
  } else {
    // With a null buffer getcwd allocates the result, hence the free below, which accepts null
    // after a failure.
    char* cwd = getcwd(nullptr, 0);
    state_home = std::string(cwd ? cwd : ".") + "/.local/state";
    std::free(cwd);
  }
  return state_home + "/velko";
}
