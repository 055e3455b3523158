/*
 * Keeps the run's counts and item name in file-wide variables and shows them as one line on
 * descriptor 2. The setters hand over to draw, which does nothing until progress_start has turned
 * the line on and both the disk and the disk total are nonzero. progress_start resets all the
 * state first, so it has to come before the counts.
 */
#include "platform/frontend/progress.h"

#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "platform/base/fdwrite.h"
#include "platform/base/hostlang.h"
#include "platform/base/names.h"
#include "platform/base/resets.h"

namespace {

bool g_on = false;
int g_disk = 0, g_disks = 0;
long g_done = 0, g_files = 0;
std::string g_item;         // UTF-8, control bytes escaped by the name mapping
size_t g_shown = 0;         // columns of the line on the terminal now (0: none)
int64_t g_last_ms = -1;     // when the line was last drawn

int64_t now_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Columns of a UTF-8 text: ASCII one each, anything else (kana, kanji) two.
size_t columns(const std::string& s, size_t* cut_at, size_t limit) {
  // A two-column character that would cross the limit is left out whole, so *cut_at falls between
  // characters: with limit 3, "A" and two kana give 3 columns and a cut at byte 4.
  size_t cols = 0;
  *cut_at = s.size();
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    const size_t w = c < 0x80 ? 1 : 2;
    if (cols + w > limit) {
      *cut_at = i;
      return cols;
    }
    cols += w;
    i += len;
  }
  return cols;
}

size_t terminal_width() {
  struct winsize ws;
  if (ioctl(2, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 1) return ws.ws_col;
  return 80;
}

void draw(bool now) {
  if (!g_on || g_disks == 0 || g_disk == 0) return;
  const int64_t t = now_ms();
  // A skipped draw leaves g_last_ms alone; the stored counts appear with the first call made 100
  // ms or more after the last drawing.
  if (!now && g_last_ms >= 0 && t - g_last_ms < 100) return;
  g_last_ms = t;
  std::string line = htextf("disk %d/%d  files %ld/%ld", g_disk, g_disks, g_done, g_files);
  if (!g_item.empty()) line += "  " + g_item;
  // One column short of the width, so that the terminal never wraps it.
  size_t cut = 0;
  const size_t cols = columns(line, &cut, terminal_width() - 1);
  line.resize(cut);
  std::string out = "\r" + line;
  // Blanks cover the tail of a longer old line (30 columns after 34 need 4), then the line is
  // written again so that the cursor ends behind its text.
  if (cols < g_shown) out += std::string(g_shown - cols, ' ') + "\r" + line;
  g_shown = cols;
  fd_write_all(2, out);
}

}  // namespace

void progress_start(bool wanted) {
  progress_reset_state();
  g_on = wanted && isatty(2);
}

bool progress_on() { return g_on; }

void progress_totals(int disks, long files) {
  g_disks = disks;
  g_files = files;
  draw(false);
}

void progress_disk(int disk) {
  const bool changed = disk != g_disk;
  g_disk = disk;
  draw(changed);
}

void progress_files(long done) {
  g_done = done;
  draw(false);
}

void progress_item(const char* dos_path) {
  if (!g_on) return;
  std::string name = dos_path;
  const size_t cut = name.find_last_of("\\:");
  if (cut != std::string::npos) name.erase(0, cut + 1);
  g_item = dos_name_to_host(name);
  draw(false);
}

void progress_clear() {
  if (!g_on || g_shown == 0) return;
  fd_write_all(2, "\r" + std::string(g_shown, ' ') + "\r");
  g_shown = 0;
  // With no last time, the next count draws without the 100 ms wait.
  g_last_ms = -1;
}

void progress_reset_state() {
  g_on = false;
  g_disk = g_disks = 0;
  g_done = g_files = 0;
  g_item.clear();
  g_shown = 0;
  g_last_ms = -1;
}

RESET_REGISTER(progress_reset_state, RESET_STAGE_MACHINE);
