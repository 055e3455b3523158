// The terminal display: ncursesw draws text VRAM on a UTF-8 terminal; the
// terminal's input bytes go through the key decoder into the keyboard queue.
//
// Input is read from standard input with read() (never through curses), so
// every wait is a poll() on the terminal, the signal pipe of the display and
// the resize pipe below: a wait for a key costs no CPU, and a BEL lasts its
// 150 ms without delaying the key that ends it.
//
// Two things here are the host's, never VELKO's: the disk overlay (F12),
// through which the user changes the disk in the first floppy drive, and the
// pseudo-terminal on which the shell of the shell escape runs while VELKO's
// screen is put away.
#include "platform/frontend/display_terminal.h"

#define NCURSES_WIDECHAR 1
#include <ctype.h>
#include <curses.h>
#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <wchar.h>

#include <string>
#include <vector>

#include "platform/base/hostlang.h"
#include "platform/base/memory.h"
#include "platform/bios/fkeys.h"
#include "platform/bios/keyboard.h"
#include "platform/bios/lio.h"
#include "platform/bios/text.h"
#include "platform/dos/floppy.h"
#include "platform/dos/process.h"
#include "platform/dos/spawn.h"
#include "platform/frontend/display.h"
#include "platform/frontend/keydecode.h"
#include "platform/frontend/overlay.h"
#include "platform/frontend/ptyrelay.h"
#include "platform/frontend/screen_text.h"
#include "platform/frontend/screenshot.h"
#include "platform/frontend/terminfo.h"

namespace {

// The terminal drawn on: standard output, or standard error for a run whose
// standard output holds something else (the listing of --list).
int g_out_fd = 1;
FILE* g_out = stdout;


// How long input must pause before an unfinished sequence (a lone ESC) is
// taken as it is.
const int ESC_DELAY_MS = 100;
// How long one BEL lasts.
const int BELL_MS = 150;
const size_t INPUT_SIZE = 256;
// The disk overlay: its width in columns and the most list lines it shows.
const int OVERLAY_WIDTH = 78;
const int OVERLAY_MAX_ROWS = 12;
// How often the pseudo-terminal relay looks whether the child ended while
// something else (a background job) keeps the pseudo-terminal open.
const int PTY_CHILD_POLL_MS = 200;
// The smallest terminal that shows the screen: all 80 columns, and 24 rows,
// which show rows 0-23, or rows 1-24 while the cursor is on row 24.
const int MIN_COLUMNS = TEXT_COLUMNS;
const int MIN_ROWS = TEXT_ROWS - 1;

SCREEN* g_screen = nullptr;
bool g_open = false;         // curses has the terminal
bool g_suspended = false;    // a child has it for now
bool g_too_small = false;    // the notice to enlarge the terminal is shown
bool g_colours = false;
bool g_redraw = true;        // draw the whole screen at the next chance
uint64_t g_drawn_changes = 0;   // text_change_count() at the last draw
int g_drawn_cursor = -1;        // cursor row * 80 + column at the last draw, -1 hidden
int g_drawn_top = 0;            // the screen row on the terminal's top row at the last draw
std::string g_home;             // the terminal's bytes that put the cursor home
std::string g_locale_note;      // the line that says the screen is drawn in UTF-8, "" none

uint8_t g_input[INPUT_SIZE];    // terminal bytes not decoded yet
size_t g_input_len = 0;
struct timespec g_input_time;   // when the last byte came

bool g_overlay_open = false;
char g_overlay_drive = 0;
DiskOverlay g_overlay;
OverlayText g_overlay_text;   // taken as the overlay opens

// SIGWINCH writes one byte here; waits watch the read end.
int g_resize_pipe[2] = {-1, -1};
struct sigaction g_old_winch;

long long now_ms() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

long long input_age_ms() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)(t.tv_sec - g_input_time.tv_sec) * 1000 +
         (t.tv_nsec - g_input_time.tv_nsec) / 1000000;
}

void on_winch(int) {
  const int saved = errno;
  const char b = 1;
  if (g_resize_pipe[1] >= 0) (void)!write(g_resize_pipe[1], &b, 1);
  errno = saved;
}

bool make_resize_pipe() {
  if (pipe(g_resize_pipe) != 0) return false;
  for (int fd : g_resize_pipe) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_winch;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &sa, &g_old_winch);
  return true;
}

void close_resize_pipe() {
  if (g_resize_pipe[0] < 0) return;
  sigaction(SIGWINCH, &g_old_winch, nullptr);
  close(g_resize_pipe[0]);
  close(g_resize_pipe[1]);
  g_resize_pipe[0] = g_resize_pipe[1] = -1;
}

// Takes the terminal's new size after SIGWINCH.
void take_resize() {
  char buf[64];
  while (read(g_resize_pipe[0], buf, sizeof buf) > 0) {
  }
  struct winsize ws;
  if (ioctl(g_out_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
    resizeterm(ws.ws_row, ws.ws_col);
  g_redraw = true;
}

// The terminal is too small to show the screen (as curses knows its size).
bool too_small() { return LINES < MIN_ROWS || COLS < MIN_COLUMNS; }

// How many screen rows the terminal shows.
int shown_rows() { return LINES < TEXT_ROWS ? LINES : TEXT_ROWS; }

// The screen row on the terminal's top row: 0, or, on a terminal of fewer
// rows than the screen, as many more as keep the cursor's row in view (the
// archiver's output scrolls on row 24). The cursor counts where it is,
// shown or not.
int view_top() {
  int row = mem_read8(SEG_DOS_WORK, OFF_CURSOR_ROW);
  if (row >= TEXT_ROWS) row = TEXT_ROWS - 1;
  const int top = row - (shown_rows() - 1);
  return top > 0 ? top : 0;
}

// PC-98 colour (attribute bits 5-7: bit 5 blue, bit 6 red, bit 7 green) -> curses colour.
const short kColours[8] = {COLOR_BLACK, COLOR_BLUE,  COLOR_RED,    COLOR_MAGENTA,
                           COLOR_GREEN, COLOR_CYAN, COLOR_YELLOW, COLOR_WHITE};

// The graphics under the text: with graphics on, each cell's background is
// the palette colour that covers most of its 8x16 dots. How a palette
// colour reaches the terminal:
enum BackgroundMode {
  BG_NONE,      // no colours (or too few colour pairs): no backgrounds
  BG_DIRECT,    // a direct-colour terminal type: colour numbers are 0xRRGGBB
  BG_REDEFINE,  // COLORTERM says truecolor / 24bit: colours 16-31 are set to the palette
  BG_CUBE,      // 256 colours: the nearest of the cube and grey ramp
  BG_BASIC,     // 8 colours: each component on or off
};
// The colour pairs of the backgrounds: text colour f on palette entry e.
const int BG_PAIR_BASE = 16;
const int BG_SLOT_BASE = 16;
short bg_pair(int fg, int entry) { return short(BG_PAIR_BASE + fg * 16 + entry); }

BackgroundMode g_bg_mode = BG_NONE;
bool g_bg_on = false;              // graphics are shown under the text
uint64_t g_bg_seen = 0;            // gfx_change_count() when the backgrounds were made
bool g_bg_made = false;            // they were made at all since the colours were set up
uint16_t g_bg_palette[16];         // the palette the background pairs were made for
bool g_bg_pairs_made = false;
uint8_t g_bg_cell[TEXT_ROWS][TEXT_COLUMNS];   // each cell's palette entry

bool colorterm_truecolor() {
  const char* ct = getenv("COLORTERM");
  return ct && (strcmp(ct, "truecolor") == 0 || strcmp(ct, "24bit") == 0);
}

BackgroundMode background_mode() {
  if (!g_colours || COLOR_PAIRS <= bg_pair(7, 15)) return BG_NONE;
  if (COLORS >= 0x1000000) return BG_DIRECT;
  if (colorterm_truecolor() && COLORS >= BG_SLOT_BASE + 16 && can_change_color()) return BG_REDEFINE;
  if (COLORS >= 256) return BG_CUBE;
  return BG_BASIC;
}

// The terminal colour that shows palette entry `entry` of value `grb`.
int background_colour(int entry, uint16_t grb) {
  uint8_t r, g, b;
  gfx_palette_rgb(grb, &r, &g, &b);
  switch (g_bg_mode) {
    case BG_DIRECT: return r << 16 | g << 8 | b;
    case BG_REDEFINE:
      if (init_extended_color(BG_SLOT_BASE + entry, (r * 1000 + 127) / 255,
                              (g * 1000 + 127) / 255, (b * 1000 + 127) / 255) == OK)
        return BG_SLOT_BASE + entry;
      return xterm256_nearest(r, g, b);
    case BG_CUBE: return xterm256_nearest(r, g, b);
    default:
      return (r >= 128 ? COLOR_RED : 0) | (g >= 128 ? COLOR_GREEN : 0) |
             (b >= 128 ? COLOR_BLUE : 0);
  }
}

// Makes the backgrounds anew when the graphics changed since they were
// made. True when the screen must be drawn again.
bool update_backgrounds() {
  if (g_bg_mode == BG_NONE) return false;
  const uint64_t changes = gfx_change_count();
  if (g_bg_made && changes == g_bg_seen) return false;
  g_bg_made = true;
  g_bg_seen = changes;
  const bool was_on = g_bg_on;
  static uint8_t dots[GFX_WIDTH * GFX_HEIGHT];
  bool any = false;
  if (gfx_display_on()) {
    for (int y = 0; y < GFX_HEIGHT; y++) {
      for (int x = 0; x < GFX_WIDTH; x++) {
        const uint8_t d = gfx_dot(x, y);
        dots[y * GFX_WIDTH + x] = d;
        any = any || d != 0;
      }
    }
  }
  g_bg_on = any;
  if (!g_bg_on) return was_on;
  for (int row = 0; row < TEXT_ROWS; row++)
    for (int col = 0; col < TEXT_COLUMNS; col++)
      g_bg_cell[row][col] = uint8_t(gfx_cell_majority(dots, col, row));
  uint16_t palette[16];
  for (int e = 0; e < 16; e++) palette[e] = gfx_palette(e);
  if (!g_bg_pairs_made || memcmp(palette, g_bg_palette, sizeof palette) != 0) {
    for (int e = 0; e < 16; e++) {
      const int bg = background_colour(e, palette[e]);
      for (int fg = 0; fg < 8; fg++) init_extended_pair(bg_pair(fg, e), kColours[fg], bg);
    }
    memcpy(g_bg_palette, palette, sizeof palette);
    g_bg_pairs_made = true;
  }
  return true;
}

void setup_colours() {
  g_colours = has_colors() && start_color() == OK && COLOR_PAIRS > 8;
  g_bg_mode = background_mode();
  g_bg_on = false;
  g_bg_made = false;
  g_bg_pairs_made = false;
  if (!g_colours) return;
  for (short c = 0; c < 8; c++) init_pair(short(c + 1), kColours[c], COLOR_BLACK);
}

// A text attribute: bit 0 shown, bit 1 blink, bit 2 reverse, bit 3 underline,
// bits 5-7 the colour.
attr_t curses_attr(uint8_t attr, short* pair) {
  attr_t a = A_NORMAL;
  if (attr & 0x02) a |= A_BLINK;
  if (attr & 0x04) a |= A_REVERSE;
  if (attr & 0x08) a |= A_UNDERLINE;
  *pair = g_colours ? short(((attr >> 5) & 7) + 1) : 0;
  if (!g_colours && ((attr >> 5) & 7) != 7 && ((attr >> 5) & 7) != 0) a |= A_BOLD;
  return a;
}

// Puts one character (UTF-8) that must take exactly `width` columns at
// (col, row); when the terminal's idea of its width differs, blanks stand in
// so that the columns stay those of the cell model.
void put_glyph(int row, int col, const std::string& utf8, size_t* pos, int width) {
  wchar_t wc = L' ';
  mbstate_t st;
  memset(&st, 0, sizeof st);
  const size_t n = mbrtowc(&wc, utf8.data() + *pos, utf8.size() - *pos, &st);
  if (n == 0 || n == (size_t)-1 || n == (size_t)-2) {
    *pos = utf8.size();
    wc = L' ';
  } else {
    *pos += n;
  }
  const int w = wcwidth(wc);
  if (w <= 0 || w > width) {
    for (int i = 0; i < width; i++) mvaddch(row, col + i, ' ');
    return;
  }
  wchar_t s[2] = {wc, 0};
  mvaddnwstr(row, col, s, 1);
  for (int i = w; i < width; i++) mvaddch(row, col + i, ' ');
}

void draw_too_small() {
  erase();
  attr_set(A_NORMAL, 0, nullptr);
  const std::string line1 = "Please enlarge the terminal to at least " +
                            std::to_string(MIN_COLUMNS) + "x" + std::to_string(MIN_ROWS) + ".";
  const std::string line2 = "It is " + std::to_string(COLS) + "x" + std::to_string(LINES) + " now.";
  mvaddnstr(0, 0, line1.c_str(), COLS);
  if (LINES > 1) mvaddnstr(1, 0, line2.c_str(), COLS);
  curs_set(0);
  refresh();
}

// Draws the screen rows from `top` on, as many as the terminal shows.
void draw_screen(int top) {
  const int rows = shown_rows();
  for (int y = 0; y < rows; y++) {
    const int row = top + y;
    int col = 0;
    while (col < TEXT_COLUMNS) {
      CellGlyph g;
      screen_cell_glyph(col, row, &g);
      const uint8_t attr = tvram_attr(col, row);
      int cells = g.cells;
      if (col + cells > TEXT_COLUMNS) cells = TEXT_COLUMNS - col;
      short pair = 0;
      const attr_t a = curses_attr(attr, &pair);
      if (g_bg_on) pair = bg_pair((attr >> 5) & 7, g_bg_cell[row][col]);
      attr_set(a, pair, nullptr);
      if (!(attr & 0x01)) {
        // Secret: the cell is not displayed.
        for (int i = 0; i < cells; i++) mvaddch(y, col + i, ' ');
      } else if (g.wide && cells == 2) {
        size_t pos = 0;
        put_glyph(y, col, g.text, &pos, 2);
      } else {
        size_t pos = 0;
        for (int i = 0; i < cells; i++) put_glyph(y, col + i, g.text, &pos, 1);
      }
      col += cells;
    }
  }
  attr_set(A_NORMAL, 0, nullptr);
}

// Writes UTF-8 text from (row, col) in at most max_cols columns; a
// character the terminal cannot show (a control character in a folder
// name) is shown as '?'.
void put_clipped(int row, int col, const std::string& utf8, int max_cols) {
  mbstate_t st;
  memset(&st, 0, sizeof st);
  size_t pos = 0;
  int used = 0;
  while (pos < utf8.size()) {
    wchar_t wc;
    const size_t n = mbrtowc(&wc, utf8.data() + pos, utf8.size() - pos, &st);
    if (n == 0 || n == (size_t)-1 || n == (size_t)-2) {
      memset(&st, 0, sizeof st);
      wc = L'?';
      pos++;
    } else {
      pos += n;
    }
    int w = wcwidth(wc);
    if (w <= 0) {
      wc = L'?';
      w = 1;
    }
    if (used + w > max_cols) break;
    wchar_t s[2] = {wc, 0};
    mvaddnwstr(row, col + used, s, 1);
    used += w;
  }
  for (; used < max_cols; used++) mvaddch(row, col + used, ' ');
}

// The columns inside the overlay's frame.
const int OVERLAY_INNER = OVERLAY_WIDTH - 2;

// The rows the overlay's line of disk i takes (a long one goes on below).
std::vector<std::string> overlay_rows_of(int disk) {
  if (disk < 0 || disk >= int(g_overlay_text.lines.size())) return {""};
  return overlay_wrap(g_overlay_text.lines[size_t(disk)], OVERLAY_INNER);
}

// The rows of the list: every disk's rows, at most OVERLAY_MAX_ROWS.
int overlay_list_rows() {
  int rows = 0;
  for (int i = 0; i < g_overlay.count && rows < OVERLAY_MAX_ROWS; i++)
    rows += int(overlay_rows_of(i).size());
  if (rows < 1) rows = 1;
  return rows < OVERLAY_MAX_ROWS ? rows : OVERLAY_MAX_ROWS;
}

// How many disks from `top` on fit into the list's rows (at least one).
int overlay_disks_fitting(int top) {
  const int area = overlay_list_rows();
  int used = 0, disks = 0;
  for (int i = top; i < g_overlay.count; i++) {
    used += int(overlay_rows_of(i).size());
    if (used > area && disks > 0) break;
    disks++;
  }
  return disks > 0 ? disks : 1;
}

// The list scrolled so that the highlight is shown, with as many disks as
// their rows let in.
void fit_overlay() {
  DiskOverlay& o = g_overlay;
  if (o.cursor < o.top) o.top = o.cursor;
  while (o.top < o.cursor && o.cursor >= o.top + overlay_disks_fitting(o.top)) o.top++;
  o.rows = overlay_disks_fitting(o.top);
}

// The disk overlay over the middle of the screen: a frame titled with the
// drive, one line per disk ("2 * disk02  folder  disk 2": its digit key, the
// mark of the disk in the slot, its name, kind and number; a line too long,
// such as why a file is no disk, goes on in the row below), the highlight
// in reverse, the notes and the keys below; when not every disk fits, the
// bottom of the frame says which are shown ("13–24 of 200").
void draw_overlay() {
  const int rows = overlay_list_rows();
  int notes = int(g_overlay_text.notes.size());
  if (notes > shown_rows() - 4 - rows) notes = shown_rows() - 4 - rows;
  if (notes < 0) notes = 0;
  const int height = rows + 4 + notes;
  const int top = (shown_rows() - height) / 2, left = (TEXT_COLUMNS - OVERLAY_WIDTH) / 2;
  const int inner = OVERLAY_INNER;
  attr_set(A_NORMAL, g_colours ? short(8) : short(0), nullptr);
  mvaddch(top, left, ACS_ULCORNER);
  mvaddch(top, left + OVERLAY_WIDTH - 1, ACS_URCORNER);
  mvaddch(top + height - 1, left, ACS_LLCORNER);
  mvaddch(top + height - 1, left + OVERLAY_WIDTH - 1, ACS_LRCORNER);
  for (int x = 1; x < OVERLAY_WIDTH - 1; x++) {
    mvaddch(top, left + x, ACS_HLINE);
    mvaddch(top + height - 1, left + x, ACS_HLINE);
  }
  for (int y = 1; y < height - 1; y++) {
    mvaddch(top + y, left, ACS_VLINE);
    mvaddch(top + y, left + OVERLAY_WIDTH - 1, ACS_VLINE);
  }
  mvaddnstr(top, left + 2, g_overlay_text.title.c_str(), inner - 2);
  const std::string range = overlay_range(g_overlay);
  if (!range.empty()) {
    // " " + range + " " in columns: the dash is three bytes in one column.
    const int width = int(range.size());
    put_clipped(top + height - 1, left + OVERLAY_WIDTH - 2 - width, " " + range + " ", width);
  }
  int row = 0;
  if (g_overlay.count == 0) put_clipped(top + 1 + row++, left + 1, " (no disks)", inner);
  for (int disk = g_overlay.top; g_overlay.count > 0 && disk < g_overlay.count; disk++) {
    const std::vector<std::string> lines = overlay_rows_of(disk);
    if (row > 0 && row + int(lines.size()) > rows) break;
    const bool highlight = disk == g_overlay.cursor;
    attr_set(highlight ? A_REVERSE : A_NORMAL, g_colours ? short(8) : short(0), nullptr);
    for (const std::string& line : lines)
      if (row < rows) put_clipped(top + 1 + row++, left + 1, line, inner);
  }
  attr_set(A_NORMAL, g_colours ? short(8) : short(0), nullptr);
  for (; row < rows; row++) put_clipped(top + 1 + row, left + 1, "", inner);
  put_clipped(top + 1 + rows, left + 1, "", inner);
  for (int i = 0; i < notes; i++)
    put_clipped(top + 2 + rows + i, left + 1, g_overlay_text.notes[size_t(i)], inner);
  put_clipped(top + 2 + rows + notes, left + 1, " 1-9/Up/Down+RET insert 0 eject Esc close", inner);
  attr_set(A_NORMAL, 0, nullptr);
}

int cursor_cell() {
  if (!text_cursor_shown()) return -1;
  int row = mem_read8(SEG_DOS_WORK, OFF_CURSOR_ROW);
  int col = mem_read8(SEG_DOS_WORK, OFF_CURSOR_COL);
  if (row >= TEXT_ROWS) row = TEXT_ROWS - 1;
  if (col >= TEXT_COLUMNS) col = TEXT_COLUMNS - 1;
  return row * TEXT_COLUMNS + col;
}

// Brings the terminal up to date with VRAM and the cursor when either changed.
void refresh_screen() {
  if (!g_open || g_suspended) return;
  // A size change that came while no key was waited for (a child program
  // runs): taken here, so that the screen is drawn for the size it has.
  struct pollfd resized = {g_resize_pipe[0], POLLIN, 0};
  if (g_resize_pipe[0] >= 0 && poll(&resized, 1, 0) > 0) take_resize();
  const uint64_t changes = text_change_count();
  const int cursor = cursor_cell();
  const bool small = too_small();
  if (small != g_too_small) g_redraw = true;
  g_too_small = small;
  const int top = view_top();
  if (top != g_drawn_top) g_redraw = true;
  const bool backgrounds = update_backgrounds();
  if (!g_redraw && !backgrounds && changes == g_drawn_changes && cursor == g_drawn_cursor) return;
  if (g_too_small) {
    if (g_redraw) draw_too_small();
    g_drawn_top = top;
    g_redraw = false;
    return;
  }
  if (g_redraw) clearok(curscr, TRUE);
  if (g_redraw || backgrounds || changes != g_drawn_changes) {
    draw_screen(top);
    if (g_overlay_open) draw_overlay();
  }
  if (cursor < 0 || g_overlay_open || cursor / TEXT_COLUMNS < top) {
    curs_set(0);
  } else {
    curs_set(1);
    move(cursor / TEXT_COLUMNS - top, cursor % TEXT_COLUMNS);
  }
  refresh();
  g_drawn_changes = changes;
  g_drawn_cursor = cursor;
  g_drawn_top = top;
  g_redraw = false;
}

void close_overlay() {
  g_overlay_open = false;
  g_redraw = true;   // the screen beneath comes back
}

// F12: opens the overlay over the first floppy drive's set (a machine
// without a floppy drive has none), or closes it again.
void toggle_overlay() {
  if (g_overlay_open) return close_overlay();
  const char drive = floppy_first_drive();
  if (drive == 0) return;
  const int count = floppy_disk_count(drive);
  int slot = -1;
  if (const char* in = floppy_inserted(drive)) {
    for (int i = 0; i < count; i++)
      if (const char* name = floppy_disk_name(drive, i); name && strcmp(name, in) == 0) slot = i;
  }
  int rows = count < 1 ? 1 : count;
  if (rows > OVERLAY_MAX_ROWS) rows = OVERLAY_MAX_ROWS;
  overlay_open(&g_overlay, count, slot, rows);
  overlay_text(drive, g_overlay.slot, &g_overlay_text);
  fit_overlay();
  g_overlay_drive = drive;
  g_overlay_open = true;
  g_redraw = true;
}

// A key typed while the overlay is open is the overlay's, not VELKO's.
void overlay_input(uint8_t code) {
  int index = -1;
  switch (overlay_key(&g_overlay, code, &index)) {
    case OVERLAY_INSERT:
      // An image file that is no disk does not go in: the overlay stays.
      if (floppy_insert_index(g_overlay_drive, index) != 0) return;
      return close_overlay();
    case OVERLAY_EJECT:
      floppy_eject(g_overlay_drive);
      return close_overlay();
    case OVERLAY_CLOSE: return close_overlay();
    default:
      fit_overlay();
      g_redraw = true;
      return;
  }
}

// Decodes what the terminal sent into key codes for the queue. While the
// terminal is too small the notice hides the screen, so a key typed then
// answers nothing: it is dropped (F12 as well), apart from Ctrl-C, which
// still ends the program.
void decode_input(bool paused) {
  uint8_t f10[16];
  fkey_get_f10(f10);
  const bool hidden = too_small();
  size_t pos = 0;
  for (;;) {
    KeyDecodeResult r;
    if (keydecode_next(g_input + pos, g_input_len - pos, paused, f10, &r) != KEYDECODE_DONE) break;
    pos += r.consumed;
    if (r.host_event == KEY_HOST_DISK_OVERLAY && !hidden) toggle_overlay();
    for (int i = 0; i < r.count; i++) {
      // Ctrl-C still ends the program while the overlay is open.
      if (r.codes[i] == 0x03)
        keyboard_push(r.codes[i]);
      else if (hidden)
        continue;
      else if (g_overlay_open)
        overlay_input(r.codes[i]);
      else
        keyboard_push(r.codes[i]);
    }
  }
  memmove(g_input, g_input + pos, g_input_len - pos);
  g_input_len -= pos;
}

// Reads what the terminal has for us now. A terminal that is gone (end of
// file, an error) ends the program as a hang-up does.
void read_terminal() {
  if (g_input_len == INPUT_SIZE) decode_input(true);   // line noise: make room
  const ssize_t n = read(STDIN_FILENO, g_input + g_input_len, INPUT_SIZE - g_input_len);
  if (n > 0) {
    g_input_len += size_t(n);
    clock_gettime(CLOCK_MONOTONIC, &g_input_time);
    decode_input(false);
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
    dos_break();
  }
}

// Waits up to timeout_ms (-1: no limit) for terminal input, a signal or a
// resize, and takes what came. An unfinished sequence whose input paused
// long enough is decoded as it is.
void wait_input(int timeout_ms) {
  if (g_input_len > 0) {
    const long long left = ESC_DELAY_MS - input_age_ms();
    if (left <= 0) {
      decode_input(true);
    } else if (timeout_ms < 0 || left < timeout_ms) {
      timeout_ms = int(left);
    }
  }
  struct pollfd fds[3];
  int nfds = 0;
  fds[nfds++] = {STDIN_FILENO, POLLIN, 0};
  fds[nfds++] = {g_resize_pipe[0], POLLIN, 0};
  const int signal_fd = display_signal_fd();
  if (signal_fd >= 0) fds[nfds++] = {signal_fd, POLLIN, 0};
  const int rc = poll(fds, nfds, timeout_ms);
  if (rc < 0) return;   // EINTR: the caller looks again
  if (nfds == 3 && fds[2].revents) display_check_signal();
  if (fds[1].revents) take_resize();
  if (fds[0].revents) read_terminal();
  if (g_input_len > 0 && input_age_ms() >= ESC_DELAY_MS) decode_input(true);
}

void restore_terminal() {
  if (!g_open) return;
  if (!g_suspended) endwin();
  delscreen(g_screen);
  g_screen = nullptr;
  g_open = false;
  g_suspended = false;
  close_resize_pipe();
}

// The terminal is given back even when the program ends by another road.
void at_exit() { restore_terminal(); }

bool utf8_codeset() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset && (strcmp(codeset, "UTF-8") == 0 || strcmp(codeset, "utf8") == 0);
}

bool is_utf8_name(std::string name) {
  for (char& c : name) c = char(tolower(static_cast<unsigned char>(c)));
  return name == "utf-8" || name == "utf8";
}

// The locale the user named for characters: LC_ALL, LC_CTYPE or LANG,
// the first one set; "" when none is.
std::string user_locale_name() {
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = getenv(var);
    if (v && *v) return v;
  }
  return "";
}

// The character set that a locale names other than UTF-8 (its part after
// the '.', "ja_JP.eucJP": eucJP; else what the installed locale uses), ""
// when it names UTF-8 or none (C, POSIX).
std::string other_charset(const std::string& name, bool installed) {
  std::string set;
  const size_t dot = name.find('.');
  if (dot != std::string::npos) set = name.substr(dot + 1, name.find('@', dot) - dot - 1);
  if (set.empty() && installed && name != "C" && name != "POSIX") {
    const char* codeset = nl_langinfo(CODESET);
    if (codeset && strcmp(codeset, "ANSI_X3.4-1968") != 0) set = codeset;
  }
  return is_utf8_name(set) ? "" : set;
}

// The user's locale when it is a UTF-8 one, else C.UTF-8 (a UTF-8 terminal
// under LANG=C, or with no LANG at all); numbers stay in the C form. A
// locale that named another character set (EUC-JP, Shift-JIS) leaves the
// line that says so in g_locale_note.
bool utf8_locale() {
  g_locale_note.clear();
  const bool installed = setlocale(LC_ALL, "") != nullptr;
  if (installed && utf8_codeset()) {
    setlocale(LC_NUMERIC, "C");
    return true;
  }
  const std::string name = user_locale_name();
  const std::string other = other_charset(name, installed);
  if (!setlocale(LC_ALL, "C.UTF-8") || !utf8_codeset()) return false;
  setlocale(LC_NUMERIC, "C");
  if (!other.empty())
    g_locale_note = "velko: " +
                    htextf("the locale %s is %s; the screen is drawn in UTF-8 (C.UTF-8)",
                           host_shown_name(name).c_str(), host_shown_name(other).c_str()) +
                    "\n";
  return true;
}

// The locale's line, once, on stderr (after the screen was given back).
void print_locale_note() {
  if (g_locale_note.empty()) return;
  fflush(g_out);
  fputs(g_locale_note.c_str(), stderr);
  fflush(stderr);
  g_locale_note.clear();
}

// The terminal type can show the screen: TERMINAL_OPENED, or the line that
// says why not on stderr and TERMINAL_UNUSABLE.
int check_terminal_type() {
  const char* type = getenv("TERM");
  switch (terminfo_check(nullptr, g_out_fd, &g_home)) {
    case TERMINFO_USABLE: return TERMINAL_OPENED;
    case TERMINFO_UNKNOWN:
      if (!type || !*type)
        fprintf(stderr, "velko: %s\n", htext("TERM is not set (try VELKO_DISPLAY=headless)"));
      else
        fprintf(stderr, "velko: %s\n",
                htextf("terminal type '%s' is not known (try VELKO_DISPLAY=headless)", type)
                    .c_str());
      return TERMINAL_UNUSABLE;
    default:
      fprintf(stderr, "velko: %s\n",
              htextf("terminal type '%s' cannot move the cursor (try VELKO_DISPLAY=headless)",
                     type ? type : "")
                  .c_str());
      return TERMINAL_UNUSABLE;
  }
}

}  // namespace

void terminal_use_output(int fd) {
  g_out_fd = fd == 2 ? 2 : 1;
  g_out = fd == 2 ? stderr : stdout;
}

int terminal_open() {
  if (g_open) return TERMINAL_OPENED;
  const int type = check_terminal_type();
  if (type != TERMINAL_OPENED) return type;
  if (!utf8_locale()) {
    setlocale(LC_ALL, "C");
    host_lang_start();   // the host's own texts keep the user's language
    fprintf(stderr, "velko: %s\n",
            htext("the terminal display needs a UTF-8 locale (e.g. LANG=C.UTF-8); using the "
                  "headless display"));
    return TERMINAL_HEADLESS;
  }
  if (!make_resize_pipe()) {
    const int err = errno;
    fprintf(stderr, "velko: %s\n",
            htextf("cannot watch the terminal size: %s; using the headless display",
                   strerror(err))
                .c_str());
    return TERMINAL_HEADLESS;
  }
  g_screen = newterm(nullptr, g_out, stdin);
  if (!g_screen) {
    close_resize_pipe();
    fprintf(stderr, "velko: %s\n",
            htextf("the terminal type '%s' cannot be used; using the headless display",
                   getenv("TERM") ? getenv("TERM") : "")
                .c_str());
    return TERMINAL_HEADLESS;
  }
  g_open = true;
  static bool registered = false;
  if (!registered) {
    atexit(at_exit);
    registered = true;
  }
  raw();
  noecho();
  nonl();
  meta(stdscr, TRUE);
  keypad(stdscr, FALSE);
  intrflush(stdscr, FALSE);
  leaveok(stdscr, FALSE);
  setup_colours();
  g_input_len = 0;
  g_redraw = true;
  g_drawn_cursor = -1;
  g_drawn_top = 0;
  // A terminal too small for the screen: say so and wait until it is large
  // enough. Keys typed meanwhile are dropped; Ctrl-C (the only key that gets
  // into the queue) or a signal ends the run here.
  refresh_screen();
  while (g_too_small) {
    wait_input(-1);
    if (!keyboard_empty()) dos_break();
    refresh_screen();
  }
  return TERMINAL_OPENED;
}

void terminal_before_key_read() { refresh_screen(); }

bool terminal_poll_key() {
  if (g_open && !g_suspended) {
    struct pollfd fd = {STDIN_FILENO, POLLIN, 0};
    if (poll(&fd, 1, 0) > 0) read_terminal();
    if (g_input_len > 0 && input_age_ms() >= ESC_DELAY_MS) decode_input(true);
    struct pollfd rs = {g_resize_pipe[0], POLLIN, 0};
    if (poll(&rs, 1, 0) > 0) take_resize();
    refresh_screen();
  }
  return !keyboard_empty();
}

void terminal_wait_key() {
  refresh_screen();
  while (keyboard_empty()) {
    wait_input(-1);
    refresh_screen();
  }
}

void terminal_bell() {
  if (!g_open || g_suspended) return;
  refresh_screen();
  beep();
  const long long end = now_ms() + BELL_MS;
  for (;;) {
    const long long left = end - now_ms();
    if (left <= 0 || !keyboard_empty()) break;
    wait_input(int(left));
    refresh_screen();
  }
}

void terminal_finish() {
  if (!g_open) return;
  const bool was_suspended = g_suspended;
  const int lines = LINES;
  restore_terminal();
  if (was_suspended) return print_locale_note();
  // The last screen stays readable in the window after the program, its
  // rows where they were: what the window showed before goes up into the
  // scroll-back, then the rows are printed from the top left corner down
  // to the last one that holds anything, and the shell's prompt comes on
  // the row below. A window too low for that loses the top rows.
  int last = TEXT_ROWS - 1;
  while (last >= 0 && screen_row_text(last).empty()) last--;
  int first = last + 2 - (lines > 2 ? lines : 2);
  if (first < 0) first = 0;
  std::string out(size_t(lines > 0 ? lines : 0), '\n');
  out += g_home;
  for (int row = first; row <= last; row++) out += screen_row_text(row) + "\n";
  fwrite(out.data(), 1, out.size(), g_out);
  fflush(g_out);
  print_locale_note();
}

void terminal_suspend() {
  if (!g_open || g_suspended) return;
  refresh_screen();
  def_prog_mode();
  endwin();
  g_suspended = true;
}

void terminal_resume() {
  if (!g_open || !g_suspended) return;
  reset_prog_mode();
  g_suspended = false;
  // Leaving the screen gave the terminal its own colours back: the
  // backgrounds' colours are set again.
  g_bg_made = false;
  g_bg_pairs_made = false;
  // The child may have changed the size and has drawn over everything.
  struct winsize ws;
  if (ioctl(g_out_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
    resizeterm(ws.ws_row, ws.ws_col);
  g_redraw = true;
  refresh_screen();
}

void terminal_refresh() { refresh_screen(); }

namespace {

bool write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

void wait_child(pid_t pid, int* status) {
  while (waitpid(pid, status, 0) < 0 && errno == EINTR) {
  }
}

// Hangs up the child's session (it leads one of its own) and waits for it.
void hang_up(pid_t pid, int* status) { spawn_end_child(pid, SIGHUP, status); }

}  // namespace

int terminal_run_on_pty(PtyStart start, void* context, int* status) {
  struct termios cooked;
  const bool have_modes = tcgetattr(STDIN_FILENO, &cooked) == 0;
  struct winsize ws;
  const bool have_size = ioctl(g_out_fd, TIOCGWINSZ, &ws) == 0;
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, have_modes ? &cooked : nullptr,
              have_size ? &ws : nullptr) != 0)
    return errno;
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  char slave_name[256];
  if (ttyname_r(slave, slave_name, sizeof slave_name) != 0) {
    const int err = errno ? errno : ENOTTY;
    close(master);
    close(slave);
    return err;
  }
  pid_t pid = -1;
  const int rc = start(slave_name, context, &pid);
  // Once the child has the slave, the master sees its end when the child's
  // side is closed.
  close(slave);
  if (rc != 0) {
    close(master);
    return rc;
  }
  if (have_modes) {
    struct termios raw = cooked;
    cfmakeraw(&raw);
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }

  PtyKeyRelay relay;
  long long held_since = 0;
  bool reaped = false, master_done = false, input_done = false;
  char buf[4096];
  while (!reaped || !master_done) {
    struct pollfd fds[4];
    int nfds = 0;
    const int in_at = input_done ? -1 : nfds;
    if (!input_done) fds[nfds++] = {STDIN_FILENO, POLLIN, 0};
    const int master_at = master_done ? -1 : nfds;
    if (!master_done) fds[nfds++] = {master, POLLIN, 0};
    const int resize_at = g_resize_pipe[0] >= 0 ? nfds : -1;
    if (resize_at >= 0) fds[nfds++] = {g_resize_pipe[0], POLLIN, 0};
    const int signal_fd = display_signal_fd();
    const int signal_at = signal_fd >= 0 ? nfds : -1;
    if (signal_at >= 0) fds[nfds++] = {signal_fd, POLLIN, 0};
    int timeout = reaped ? 0 : PTY_CHILD_POLL_MS;
    if (!relay.held.empty()) {
      const long long left = ESC_DELAY_MS - (now_ms() - held_since);
      timeout = left < 0 ? 0 : int(left) < timeout ? int(left) : timeout;
    }
    const int n = poll(fds, nfds_t(nfds), timeout);
    if (n < 0 && errno != EINTR) break;
    if (n > 0 && signal_at >= 0 && fds[signal_at].revents) {
      // VELKO is to end: the shell goes first.
      if (!reaped) hang_up(pid, status);
      reaped = true;
      break;
    }
    if (n > 0 && resize_at >= 0 && fds[resize_at].revents) {
      char drain[64];
      while (read(g_resize_pipe[0], drain, sizeof drain) > 0) {
      }
      struct winsize now;
      if (ioctl(g_out_fd, TIOCGWINSZ, &now) == 0) ioctl(master, TIOCSWINSZ, &now);
    }
    uint8_t f10[16];
    fkey_get_f10(f10);
    if (n > 0 && in_at >= 0 && fds[in_at].revents) {
      const ssize_t got = read(STDIN_FILENO, buf, sizeof buf);
      if (got > 0) {
        const bool was_held = !relay.held.empty();
        const std::string keys =
            pty_relay_keys(&relay, reinterpret_cast<const uint8_t*>(buf), size_t(got), false, f10);
        if (!relay.held.empty() && !was_held) held_since = now_ms();
        write_all(master, keys.data(), keys.size());
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        // The terminal is gone: so is the shell's.
        input_done = true;
        if (!reaped) hang_up(pid, status);
        reaped = true;
      }
    }
    if (!relay.held.empty() && now_ms() - held_since >= ESC_DELAY_MS) {
      const std::string keys = pty_relay_keys(&relay, nullptr, 0, true, f10);
      write_all(master, keys.data(), keys.size());
    }
    if (master_at >= 0 && n > 0 && fds[master_at].revents) {
      const ssize_t got = read(master, buf, sizeof buf);
      if (got > 0) {
        write_all(g_out_fd, buf, size_t(got));
        continue;
      }
      // EIO: nothing holds the slave any more.
      if (got == 0 || (errno != EINTR && errno != EAGAIN)) master_done = true;
    }
    if (!reaped) {
      if (master_done) {
        wait_child(pid, status);
        reaped = true;
      } else if (waitpid(pid, status, WNOHANG) == pid) {
        reaped = true;
      }
    } else if (n == 0) {
      break;   // the child ended and its output is all written
    }
  }
  if (!reaped) wait_child(pid, status);
  if (have_modes) tcsetattr(STDIN_FILENO, TCSANOW, &cooked);
  close(master);
  return 0;
}
