// STUB: to be replaced.
#include "platform/hostpath.h"
static std::string g_dir = "\\";
// Both resolvers answer 3 for every path and leave the HostPath untouched, so set_current in
// machine.cc keeps the directory as written.
int host_path_resolve(const char*, HostPath*) { return 3; }
int host_path_resolve_dir(const char*, HostPath*) { return 3; }
const std::string& host_path_current_dir(char) { return g_dir; }
void host_path_set_current_dir(char, const std::string&) {}
char host_path_current_drive() { return 'C'; }
void host_path_set_current_drive(char) {}
void hostpath_reset_state() {}
