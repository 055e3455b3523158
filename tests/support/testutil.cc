/*
 * Gives each test a temporary folder with a machine started from text, and a display whose output
 * can be read back as key waits. A Sandbox owns its folder: start() resets the platform, parses
 * the text and starts the machine, and the destructor removes the folder and resets the platform
 * again. A HeadlessScreen owns the transcript file, which must exist before open() hands its
 * descriptor to the display; text() then reads it and waits() splits it up. A global object points
 * XDG_STATE_HOME at a folder of its own for the whole process.
 */
#include "tests/support/testutil.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <utime.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/bios/keyboard.h"
#include "platform/boot/platform.h"
#include "platform/frontend/display.h"
#include "platform/frontend/keyscript.h"
#include "platform/machine/machine.h"

namespace fs = std::filesystem;

namespace {

// The test process's own state home, made before the first test: the
// journal of temporary files that the tests' copies and extractions write
// lands there, never in the user's ~/.local/state.
struct TestStateHome {
  std::string dir;
  TestStateHome() {
    std::string tmpl = (fs::temp_directory_path() / "velko-test-state-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return;
    dir = tmpl;
    setenv("XDG_STATE_HOME", dir.c_str(), 1);
  }
  ~TestStateHome() {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
} g_test_state_home;

}  // namespace

Sandbox::Sandbox() {
  std::string tmpl = (fs::temp_directory_path() / "velko-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  // The temporary folder may be reached through a symlink; the canonical form lets root compare
  // equal to resolved paths.
  root = fs::canonical(tmpl).string();
}

Sandbox::~Sandbox() {
  std::error_code ec;
  // Make everything writable again so that read-only files go too.
  for (auto it = fs::recursive_directory_iterator(root, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // fs::permissions follows symlinks, so links are skipped or a target outside the sandbox would
    // be changed. A folder gets its rights here before the increment descends into it.
    if (!it->is_symlink(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(root, ec);
  platform_reset_state();
}

std::string Sandbox::path(const std::string& rel) const { return root + "/" + rel; }

void Sandbox::mkdir(const std::string& rel) const { fs::create_directories(path(rel)); }

void Sandbox::write(const std::string& rel, const std::string& bytes) const {
  fs::path p = path(rel);
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string Sandbox::read(const std::string& rel) const {
  std::ifstream in(path(rel), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Sandbox::exists(const std::string& rel) const {
  std::error_code ec;
  // symlink_status does not follow the link, so a dangling symlink counts as existing.
  return fs::exists(fs::symlink_status(path(rel), ec));
}

int Sandbox::start(const std::string& toml, std::string* error) const {
  platform_reset_state();
  write("velko.toml", toml);
  std::string err;
  int rc = machine_parse(toml, path("velko.toml"), &err);
  if (error) *error = err;
  if (rc == 0) machine_start();
  return rc;
}

HeadlessScreen::~HeadlessScreen() {
  if (file_) std::fclose(file_);
}

void HeadlessScreen::reset() {
  display_reset_state();
  keyscript_reset_state();
  keyboard_reset_state();
}

void HeadlessScreen::new_transcript() {
  if (file_) std::fclose(file_);
  file_ = std::tmpfile();
  ASSERT_NE(file_, nullptr);
}

void HeadlessScreen::open(const char* script, bool attrs) {
  ASSERT_EQ(keyscript_set_text(script), KEYSCRIPT_OK) << keyscript_error();
  attrs_ = attrs;
  display_open_headless(fileno(file_), attrs);
}

void HeadlessScreen::start(const char* script, bool attrs) {
  reset();
  new_transcript();
  // A failed ASSERT returns only from new_transcript(), so the file is checked again before
  // fileno() needs it.
  if (file_) open(script, attrs);
}

std::string HeadlessScreen::text() const {
  std::string text;
  if (!file_) return text;
  char buf[4096];
  ssize_t got;
  // pread leaves the file offset alone, which the display's writes share through the same
  // descriptor, so the transcript can be read while it is still growing.
  for (off_t at = 0; (got = pread(fileno(file_), buf, sizeof buf, at)) > 0; at += got)
    text.append(buf, size_t(got));
  return text;
}

std::vector<TranscriptWait> HeadlessScreen::waits() const {
  std::vector<TranscriptWait> out;
  std::istringstream in(text());
  std::string line;
  while (std::getline(in, line)) {
    int n, beeps;
    if (std::sscanf(line.c_str(), "=== wait %d (beeps %d) ===", &n, &beeps) == 2) {
      out.push_back({beeps, {}, {}});
    } else if (!out.empty()) {
      TranscriptWait& w = out.back();
      // With attributes the lines alternate: equal counts mean a row comes next, otherwise its
      // letters, so sizes go 0/0, 1/0, 1/1. Lines past the 25th row, or before the first wait, are
      // dropped.
      if (!attrs_) {
        if (w.rows.size() < 25) w.rows.push_back(line);
      } else if (w.attrs.size() < 25) {
        (w.rows.size() == w.attrs.size() ? w.rows : w.attrs).push_back(line);
      }
    }
  }
  return out;
}

void set_local_mtime(const std::string& path, int year, int month, int day, int hour) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  // -1 lets mktime work out whether daylight saving time applies on that date.
  tm.tm_isdst = -1;
  utimbuf t{std::mktime(&tm), std::mktime(&tm)};
  utime(path.c_str(), &t);
}
