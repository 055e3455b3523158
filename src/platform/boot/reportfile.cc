/*
 * Settles where the run's report goes, tries that place early, and writes the report at the end.
 * Setup fills the four variables below, and the write functions depend on them, so setup has to
 * come first. A named file is overwritten in place, while a default one gets the first free
 * numbered name, which is stored back in g_path. Failures come back as one line built by why, with
 * advice chosen from errno.
 */
#include "platform/boot/reportfile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/base/fdwrite.h"
#include "platform/base/hostlang.h"
#include "platform/base/resets.h"
#include "platform/base/statehome.h"
#include "platform/boot/hostout.h"

namespace {

std::string g_path;      // the absolute file, or the default folder's first name
bool g_named = false;    // --report or VELKO_REPORT
std::string g_folder;    // default: $XDG_STATE_HOME/velko
std::string g_stem;      // default: report-YYYYMMDD-HHMMSS

std::string working_folder() {
  char* cwd = getcwd(nullptr, 0);
  std::string s = cwd ? cwd : ".";
  std::free(cwd);
  return s;
}

// The path made absolute from the working folder, "." and ".." resolved by
// the text alone.
std::string absolute(const std::string& path) {
  // Joined by hand, since realpath would demand that the file exists and would follow symbolic
  // links.
  const std::string full = !path.empty() && path[0] == '/' ? path : working_folder() + "/" + path;
  std::string out;
  size_t at = 0;
  // With working folder "/w", "sub/../old.tsv" grows out to "/w/sub", is cut back to "/w" and ends
  // as "/w/old.tsv". A ".." at the root leaves out empty, which becomes "/" at the end.
  while (at <= full.size()) {
    size_t end = full.find('/', at);
    if (end == std::string::npos) end = full.size();
    const std::string part = full.substr(at, end - at);
    if (part == "..") {
      const size_t slash = out.rfind('/');
      out.erase(slash == std::string::npos ? 0 : slash);
    } else if (!part.empty() && part != ".") {
      out += "/" + part;
    }
    at = end + 1;
  }
  return out.empty() ? "/" : out;
}

// The line for a report that cannot be written, with what would help.
std::string why(const std::string& path, int err) {
  const std::string shown = host_shown_name(path);
  std::string help;
  if (err == EACCES || err == EPERM || err == EROFS)
    help = htext("make its folder writable (chmod u+w) or name another file with --report FILE");
  else if (err == ENOENT)
    help = htext("make its folder (mkdir -p) or name another file with --report FILE");
  else if (err == EISDIR)
    help = htext("name a file, not a folder, with --report FILE");
  else
    help = htext("name another file with --report FILE");
  return "velko: " + htextf("cannot write the report %1$s: %2$s; %3$s", shown.c_str(),
                            std::strerror(err), help.c_str());
}


}  // namespace

int report_file_setup(const std::string& given, time_t start, std::string* error) {
  reportfile_reset_state();
  const char* env = std::getenv("VELKO_REPORT");
  // An empty VELKO_REPORT counts as not set, so the default location is used.
  const std::string named = !given.empty() ? given : env && *env ? env : "";
  if (!named.empty()) {
    g_named = true;
    g_path = absolute(named);
    // Writable now, or refused before anything else happens.
    struct stat st;
    if (stat(g_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      *error = why(g_path, EISDIR);
      return 2;
    }
    // Without O_TRUNC an existing report keeps its contents if the run never gets as far as
    // writing a new one.
    int fd = open(g_path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0 && errno == ENOENT) {
      // O_EXCL makes sure that the file removed on the next line is one created here, not one that
      // appeared in the meantime.
      fd = open(g_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd >= 0) unlink(g_path.c_str());
    }
    if (fd < 0) {
      *error = why(g_path, errno);
      return 2;
    }
    close(fd);
    return 0;
  }
  g_folder = velko_state_folder();
  struct tm local;
  localtime_r(&start, &local);
  char stem[64];
  std::strftime(stem, sizeof stem, "report-%Y%m%d-%H%M%S", &local);
  g_stem = stem;
  g_path = g_folder + "/" + g_stem + ".tsv";
  // Its folder made now: a report that could not be written at the end of a
  // long run would be lost with everything it had to say.
  if (!host_make_folders(g_folder, 0700) || access(g_folder.c_str(), W_OK | X_OK) != 0) {
    *error = why(g_folder, errno ? errno : ENOTDIR);
    return 2;
  }
  return 0;
}

const std::string& report_file_path() { return g_path; }

int report_file_write(const std::string& text, std::string* error) {
  bool given = false;
  return report_file_write_parts(
      [&](std::string* part) {
        // The text is handed over once; the second call returns false, which ends the writing
        // loop.
        if (given) return false;
        given = true;
        *part = text;
        return true;
      },
      error);
}

int report_file_write_parts(const std::function<bool(std::string*)>& next, std::string* error) {
  if (g_path.empty()) {
    *error = "velko: " + std::string(htext("the report has no place to go"));
    return -1;
  }
  int fd = -1;
  if (g_named) {
    fd = open(g_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0644);
  } else {
    if (!host_make_folders(g_folder, 0700)) {
      *error = why(g_folder, errno ? errno : ENOTDIR);
      return -1;
    }
    // Each write starts again from the stem: n = 1 gives no suffix, n = 2 gives "-2". O_EXCL makes
    // the test for a free name and the creation one step, so two runs started in the same second
    // cannot take the same file. Errors other than EEXIST end the search at once.
    for (int n = 1; n < 10000; n++) {
      g_path = g_folder + "/" + g_stem + (n == 1 ? "" : "-" + std::to_string(n)) + ".tsv";
      fd = open(g_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd >= 0 || errno != EEXIST) break;
    }
  }
  if (fd < 0) {
    *error = why(g_path, errno);
    return -1;
  }
  bool ok = true;
  // The same string is passed to next() each time and still holds the previous part, so next()
  // must assign it, not append. After a failed write next() is not called again.
  std::string part;
  while (ok && next(&part)) ok = fd_write_all(fd, part);
  // Saved before close, which may overwrite errno.
  const int err = errno;
  // A failing close counts as a failed report, because some file systems report write errors only
  // there.
  if (close(fd) != 0 || !ok) {
    *error = why(g_path, ok ? errno : err);
    return -1;
  }
  return 0;
}

void reportfile_reset_state() {
  g_path.clear();
  g_named = false;
  g_folder.clear();
  g_stem.clear();
}

RESET_REGISTER(reportfile_reset_state, RESET_STAGE_MACHINE);
