// Writing a whole text to a host file descriptor: the one loop that goes on
// after a short write or an interrupting signal; and the host folders such
// a file goes into, made with their parents.
#pragma once
#include <string>

// Writes all of `text` to `fd`. True when every byte went out; false when a
// write failed or wrote nothing (the rest is not written).
bool fd_write_all(int fd, const std::string& text);

// Makes the host folder and its missing parents (those made with `mode`,
// less the umask). True when the folder stands at the end.
bool host_make_folders(const std::string& folder, unsigned mode);
