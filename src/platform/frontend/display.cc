// The display dispatch and the headless display (the transcript and the key
// script's delivery rules). The terminal display lives in display_terminal.cc.
#include "platform/frontend/display.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/fdwrite.h"
#include "platform/base/hooks.h"
#include "platform/base/hostlang.h"
#include "platform/base/resets.h"
#include "platform/bios/keyboard.h"
#include "platform/bios/text.h"
#include "platform/dos/dos.h"
#include "platform/dos/floppy.h"
#include "platform/dos/process.h"
#include "platform/frontend/display_terminal.h"
#include "platform/frontend/keyscript.h"
#include "platform/frontend/progress.h"
#include "platform/frontend/screen_text.h"
#include "platform/frontend/screenshot.h"
#include "platform/frontend/signals.h"

namespace {

// A 0Bh poll delivers the next key after this many empty polls in a row with
// the screen unchanged (the repeated alarm asks 250 times between tones).
enum { POLLS_BEFORE_DELIVERY = 249, START_WAIT_MS = 100 };

DisplayKind g_kind = DISPLAY_NONE;
int g_transcript_fd = -1;
std::string g_transcript_name;   // $VELKO_TRANSCRIPT, "" for the screen's stream
int g_transcript_errno = 0;      // the first write of the transcript that failed
bool g_own_transcript = false;
bool g_attrs = false;
int g_waits = 0;            // blocking reads so far (the N of "=== wait N")
int g_empty_polls = 0;       // empty 0Bh polls in a row with the screen unchanged
uint64_t g_seen_activity = 0;   // dos_file_activity() at the last poll
uint64_t g_seen_changes = 0;
bool g_finishing = false;
std::string g_shot_dir;     // $VELKO_SCREENSHOT: pictures of the screen go there
bool g_shot_warned = false; // a picture could not be written (said once)

void console_sink(int, const char* bytes, uint32_t count) { console_driver_write(bytes, count); }

// One transcript entry: the header line and the 25 rows (each with its
// attribute letters when asked for).
void write_screen(const std::string& header) {
  if (g_transcript_fd < 0) return;
  std::string s = header + "\n";
  for (int row = 0; row < TEXT_ROWS; row++) {
    s += screen_row_text(row) + "\n";
    if (g_attrs) s += screen_row_attrs(row) + "\n";
  }
  // The progress line makes room when the transcript shares its terminal.
  if (progress_on() && isatty(g_transcript_fd)) progress_clear();
  if (!fd_write_all(g_transcript_fd, s) && g_transcript_errno == 0)
    g_transcript_errno = errno ? errno : EIO;
}

[[noreturn]] void script_failed() {
  std::fprintf(stderr, "velko: %s\n", htextf("key script: %s", keyscript_error().c_str()).c_str());
  std::fflush(nullptr);
  std::exit(2);
}

// Acts on a key-script result that is neither a key nor "nothing yet".
void script_result(int r) {
  if (r == KEYSCRIPT_SIGNAL) display_check_signal();
  if (r == KEYSCRIPT_ERROR) script_failed();
}

bool headless() { return g_kind == DISPLAY_HEADLESS; }

// Takes $VELKO_SCREENSHOT; the folder is made when it is not there yet.
void open_screenshots() {
  const char* dir = std::getenv("VELKO_SCREENSHOT");
  g_shot_dir = dir && *dir ? dir : "";
  if (!g_shot_dir.empty()) mkdir(g_shot_dir.c_str(), 0777);
}

// A picture of the screen as DIR/name; the first one that fails is
// reported on stderr (a wrong folder would otherwise say so at every wait).
void screenshot(const std::string& name) {
  if (g_shot_dir.empty()) return;
  const std::string path = g_shot_dir + "/" + name;
  if (screenshot_take(path) == SHOT_OK || g_shot_warned) return;
  g_shot_warned = true;
  const int err = errno;
  std::fprintf(stderr, "velko: %s\n",
               htextf("cannot write the screenshot %1$s: %2$s; make the folder writable (chmod "
                      "u+w) or set VELKO_SCREENSHOT to another folder",
                      host_shown_name(path).c_str(), std::strerror(err)).c_str());
}

// The picture at the N-th blocking key read: wait-001.png first.
void wait_screenshot(int n) {
  if (g_shot_dir.empty()) return;
  char name[32];
  std::snprintf(name, sizeof name, "wait-%03d.png", n);
  screenshot(name);
}

void finish(int how, int code) {
  if (how == END_EXIT)
    display_finish_exit(code);
  else
    display_finish_break();
}

void terminal_child_output() { terminal_refresh(); }

// A child on the real terminal: the screen is put away meanwhile.
int terminal_run_child(PtyStart start, void* context, int* status) {
  terminal_suspend();
  const int rc = terminal_run_on_pty(start, context, status);
  terminal_resume();
  return rc;
}

// The front end's routines for the devices: every display has the key
// delivery, the signals and the last screen; the terminal also takes a
// child's output and gives a child the real terminal.
void register_hooks() {
  FrontEndHooks h;
  h.before_key_read = display_before_key_read;
  h.wait_key = display_wait_key;
  h.key_read = display_key_read;
  h.poll_key = display_poll_key;
  h.bell = display_bell;
  h.check_signal = display_check_signal;
  h.signal_fd = display_signal_fd;
  h.finish = finish;
  if (g_kind == DISPLAY_TERMINAL) {
    h.child_output = terminal_child_output;
    h.run_on_terminal = terminal_run_child;
  }
  frontend_register(h);
}

// A floppy folder that does not exist, in both displays at start (the
// terminal display's overlay says it too), with the way out.
void report_missing_folders() {
  for (int i = 0; i < 26; i++) {
    const char drive = char('A' + i);
    const std::string missing = floppy_missing_folder(drive);
    if (missing.empty()) continue;
    std::fprintf(stderr, "velko: %s\n",
                 htextf("drive %1$c: %2$s does not exist (name the disks with --floppy %1$c=PATH)", drive,
                        host_shown_name(missing).c_str())
                     .c_str());
  }
}

// One line on stderr for every entry of a floppy drive's set that is no
// disk, and one line counting the other files of its folder that are no
// disks (the terminal display's disk overlay shows them instead).
void report_no_disks() {
  for (int i = 0; i < 26; i++) {
    const char drive = char('A' + i);
    for (int k = 0; k < floppy_disk_count(drive); k++) {
      FloppyDiskInfo info;
      if (floppy_disk_info(drive, k, &info) != 0 || info.disk) continue;
      std::fprintf(stderr, "velko: %s\n",
                   htextf("drive %c: %s is no disk: %s", drive,
                          host_shown_name(floppy_disk_name(drive, k)).c_str(),
                          host_shown_name(info.reason).c_str()).c_str());
    }
    const int others = floppy_other_files(drive);
    if (others == 1) std::fprintf(stderr, "velko: %s\n", htextf("drive %c: 1 other file is no disk", drive).c_str());
    if (others > 1)
      std::fprintf(stderr, "velko: %s\n",
                   htextf("drive %c: %d other files are no disks", drive, others).c_str());
  }
}

}  // namespace

void display_open(int screen_fd) {
  screen_fd = screen_fd == 2 ? 2 : 1;
  signals_install();
  open_screenshots();
  dos_set_output_sink(console_sink);
  const char* kind = std::getenv("VELKO_DISPLAY");
  const bool want_headless = (kind && std::strcmp(kind, "headless") == 0) || !isatty(0) ||
                             !isatty(screen_fd);
  terminal_use_output(screen_fd);
  report_missing_folders();
  if (!want_headless) {
    const int rc = terminal_open();
    if (rc == TERMINAL_UNUSABLE) std::exit(2);
    if (rc == TERMINAL_OPENED) {
      g_kind = DISPLAY_TERMINAL;
      register_hooks();
      return;
    }
  }

  int fd = screen_fd;
  const char* path = std::getenv("VELKO_TRANSCRIPT");
  if (path && *path) {
    fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
      const int err = errno;
      std::fprintf(stderr, "velko: %s\n",
                   htextf("cannot write the transcript %s: %s; make its folder writable (chmod "
                          "u+w) or set VELKO_TRANSCRIPT to another file",
                          host_shown_name(path).c_str(), std::strerror(err)).c_str());
      std::exit(2);
    }
  }
  const char* attrs = std::getenv("VELKO_TRANSCRIPT_ATTRS");
  if (const char* keys = std::getenv("VELKO_KEYS")) {
    if (keyscript_set_text(keys) != KEYSCRIPT_OK) {
      std::fprintf(stderr, "velko: VELKO_KEYS: %s\n", keyscript_error().c_str());
      std::exit(2);
    }
  } else if (!isatty(0)) {
    keyscript_set_fd(0);
  }
  display_open_headless(fd, attrs && std::strcmp(attrs, "1") == 0);
  g_own_transcript = fd != screen_fd;
  g_transcript_name = fd != screen_fd ? path : "";
  report_no_disks();
}

void display_open_headless(int transcript_fd, bool attrs) {
  g_kind = DISPLAY_HEADLESS;
  open_screenshots();
  g_transcript_fd = transcript_fd;
  g_own_transcript = false;
  g_attrs = attrs;
  g_waits = 0;
  g_empty_polls = 0;
  g_seen_changes = text_change_count();
  register_hooks();
  // A leading +TOKEN is in the keyboard queue from the start.
  if (keyboard_empty()) script_result(keyscript_type_ahead(START_WAIT_MS));
}

DisplayKind display_kind() { return g_kind; }

void display_before_key_read() {
  display_check_signal();
  if (g_kind == DISPLAY_NONE) return;
  // Every display counts the waits, so that its pictures are numbered as
  // the transcript's headers are.
  g_waits++;
  if (g_kind == DISPLAY_TERMINAL) {
    terminal_before_key_read();
    return wait_screenshot(g_waits);
  }
  g_empty_polls = 0;
  write_screen("=== wait " + std::to_string(g_waits) + " (beeps " +
               std::to_string(text_take_bells()) + ") ===");
  wait_screenshot(g_waits);
}

bool display_poll_key() {
  display_check_signal();
  if (g_kind == DISPLAY_TERMINAL) return terminal_poll_key();
  if (!headless()) return false;
  // Polls count "in a row" only while the program does nothing else: a
  // screen change or any file service between two polls starts the count
  // again, so a restore pass that polls between archives is never taken for
  // the repeated alarm's loop.
  const uint64_t changes = text_change_count();
  const uint64_t activity = dos_file_activity();
  if (changes != g_seen_changes || activity != g_seen_activity) {
    g_seen_changes = changes;
    g_seen_activity = activity;
    g_empty_polls = 0;
  }
  if (g_empty_polls < POLLS_BEFORE_DELIVERY) {
    g_empty_polls++;
    return false;
  }
  g_empty_polls = 0;
  const int r = keyscript_deliver();
  if (r == KEYSCRIPT_USED_UP) dos_break();
  script_result(r);
  return !keyboard_empty();
}

void display_wait_key() {
  display_check_signal();
  if (g_kind == DISPLAY_TERMINAL) return terminal_wait_key();
  if (!headless()) return;
  const int r = keyscript_deliver();
  if (r == KEYSCRIPT_USED_UP) dos_break();
  script_result(r);
}

void display_key_read() {
  if (!headless() || !keyboard_empty()) return;
  script_result(keyscript_type_ahead(0));
}

void display_bell() {
  if (g_kind == DISPLAY_TERMINAL) terminal_bell();
}

void display_finish_exit(int code) {
  if (g_finishing) return;
  g_finishing = true;
  // The last screen is DIR/exit.png however the program ended.
  if (g_kind != DISPLAY_NONE) screenshot("exit.png");
  if (g_kind == DISPLAY_TERMINAL) return terminal_finish();
  if (!headless()) return;
  text_take_bells();
  write_screen("=== exit " + std::to_string(code) + " ===");
}

void display_finish_break() {
  if (g_finishing) return;
  g_finishing = true;
  // The last screen is DIR/exit.png however the program ended.
  if (g_kind != DISPLAY_NONE) screenshot("exit.png");
  if (g_kind == DISPLAY_TERMINAL) return terminal_finish();
  if (!headless()) return;
  text_take_bells();
  write_screen("=== break ===");
}

int display_signal_fd() { return signals_fd(); }

void display_check_signal() {
  if (signals_caught() && !g_finishing) dos_break();
}

void display_reset_state() {
  if (g_own_transcript && g_transcript_fd >= 0) close(g_transcript_fd);
  g_kind = DISPLAY_NONE;
  g_transcript_fd = -1;
  g_transcript_name.clear();
  g_transcript_errno = 0;
  g_own_transcript = false;
  g_attrs = false;
  g_waits = 0;
  g_empty_polls = 0;
  g_seen_changes = 0;
  g_finishing = false;
  g_shot_dir.clear();
  g_shot_warned = false;
  signals_reset_state();
  hooks_reset_state();
}

std::string display_transcript_failure() {
  if (g_transcript_errno == 0) return "";
  if (g_transcript_name.empty())
    return htextf("the transcript could not be written to standard output: %s",
                  std::strerror(g_transcript_errno));
  return htextf("the transcript could not be written to %s: %s",
                host_shown_name(g_transcript_name).c_str(), std::strerror(g_transcript_errno));
}

RESET_REGISTER(display_reset_state, RESET_STAGE_MACHINE);
