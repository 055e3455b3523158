/*
 * Writes text straight to the host's output descriptors and turns DOS paths into host folders for
 * messages. Both stream writers go through write_all, which flushes every stdio stream first
 * because the descriptor write bypasses stdio's buffers. The folder lookup cuts the file name off,
 * resolves what remains through the drive table and makes the result absolute.
 */
#include "platform/boot/hostout.h"

#include <errno.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/base/fdwrite.h"
#include "platform/base/hostlang.h"
#include "platform/dos/hostpath.h"

namespace {

bool write_all(int fd, const std::string& text) {
  std::fflush(nullptr);   // nothing buffered before it comes after it
  return fd_write_all(fd, text);
}

// The path made absolute from the working folder.
std::string absolute(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char* cwd = getcwd(nullptr, 0);
  const std::string out = std::string(cwd ? cwd : ".") + "/" + path;
  std::free(cwd);
  return out;
}

}  // namespace

bool host_to_stderr(const std::string& text) { return write_all(2, text); }

bool host_to_stdout(const std::string& text) { return write_all(1, text); }

std::string host_folder_of_dos_path(const char* dos_path) {
  std::string dir = dos_path;
  const size_t slash = dir.rfind('\\');
  if (slash == std::string::npos) {
    if (dir.size() >= 2 && dir[1] == ':') dir = dir.substr(0, 2) + "\\";
    else dir = ".";
  } else {
    // "C:\TMP\WORK.LST" is cut at 6 to "C:\TMP"; "C:\WORK.LST" is cut at 3, so the root keeps its
    // backslash.
    dir.erase(slash == 2 && dir[1] == ':' ? 3 : slash);
  }
  HostPath hp;
  if (host_path_resolve_dir(dir.c_str(), &hp) != 0 || hp.drive_root.empty()) return "";
  return absolute(hp.host_path.empty() ? hp.drive_root : hp.host_path);
}

std::string host_unwritable_folder_advice(const std::string& folder, char drive) {
  return htextf("make it writable (chmod u+w %1$s) or give %2$c: another folder (--drive %2$c=DIR)",
                host_shown_name(folder).c_str(), drive);
}
