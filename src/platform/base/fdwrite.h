// Writing a whole text to a host file descriptor: the one loop that goes on
// after a short write or an interrupting signal.
#pragma once
#include <string>

// Writes all of `text` to `fd`. True when every byte went out; false when a
// write failed or wrote nothing (the rest is not written).
bool fd_write_all(int fd, const std::string& text);
