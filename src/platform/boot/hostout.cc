#include "platform/boot/hostout.h"

#include <errno.h>
#include <unistd.h>

#include <cstdio>

namespace {

void write_all(int fd, const std::string& text) {
  std::fflush(nullptr);   // nothing buffered before it comes after it
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += size_t(n);
  }
}

}  // namespace

void host_to_stderr(const std::string& text) { write_all(2, text); }

void host_to_stdout(const std::string& text) { write_all(1, text); }
