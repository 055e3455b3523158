#include "platform/boot/hostout.h"

#include <errno.h>
#include <unistd.h>

#include <cstdio>

#include "platform/base/fdwrite.h"

namespace {

void write_all(int fd, const std::string& text) {
  std::fflush(nullptr);   // nothing buffered before it comes after it
  fd_write_all(fd, text);
}

}  // namespace

void host_to_stderr(const std::string& text) { write_all(2, text); }

void host_to_stdout(const std::string& text) { write_all(1, text); }
