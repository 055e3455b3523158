/*
 * Repeats write and mkdir calls until a whole text or folder path is done.
 */
#include "platform/base/fdwrite.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

bool fd_write_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

bool host_make_folders(const std::string& folder, unsigned mode) {
  // Prefixes from the top down: "/a/b" makes "/a", then "/a/b".
  for (size_t at = 1; at <= folder.size(); at++) {
    if (at < folder.size() && folder[at] != '/') continue;
    const std::string part = folder.substr(0, at);
    if (mkdir(part.c_str(), mode_t(mode)) != 0 && errno != EEXIST) return false;
  }
  // EEXIST also comes back for a plain file, so this check decides.
  struct stat st;
  return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
