// The folder of VELKO's own state on the host: $XDG_STATE_HOME/velko, the
// state home being ~/.local/state when XDG_STATE_HOME is unset or not an
// absolute path (and ./.local/state below the working folder without HOME).
// The restore reports and the journal of temporary files live there.
#pragma once
#include <string>

// The folder's path, read from the environment at each call; it may not
// exist yet.
std::string velko_state_folder();
