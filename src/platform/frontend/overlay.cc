#include "platform/frontend/overlay.h"

#include <map>

#include "platform/dos/copies.h"
#include "platform/dos/floppy.h"

namespace {

enum : uint8_t { KEY_DOWN = 0x0A, KEY_UP = 0x0B, KEY_RETURN = 0x0D, KEY_ESC = 0x1B };

// Scrolls just enough for the highlight to be shown.
void keep_cursor_shown(DiskOverlay* o) {
  if (o->cursor < o->top) o->top = o->cursor;
  if (o->cursor >= o->top + o->rows) o->top = o->cursor - o->rows + 1;
  if (o->top < 0) o->top = 0;
}

// Screen columns of a UTF-8 name: two for a wide character, one for ASCII
// and half-width katakana.
int columns(const std::string& s) {
  int n = 0;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    unsigned cp = c;
    if (len == 3 && i + 2 < s.size())
      cp = (c & 0x0F) << 12 | (s[i + 1] & 0x3F) << 6 | (s[i + 2] & 0x3F);
    n += len == 1 || (cp >= 0xFF61 && cp <= 0xFF9F) ? 1 : 2;
    i += len;
  }
  return n;
}

// The length in bytes of the UTF-8 character at s[i].
size_t char_length(const std::string& s, size_t i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  const size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  return i + len <= s.size() ? len : s.size() - i;
}

// Where a continued row begins: under the name (" 1 * " is five columns).
const int kWrapIndent = 5;

std::string padded(const std::string& s, int width) {
  int n = columns(s);
  return n >= width ? s : s + std::string(size_t(width - n), ' ');
}

}  // namespace

void overlay_text(char drive, int slot, OverlayText* out) {
  *out = OverlayText();
  const int count = floppy_disk_count(drive);
  std::vector<FloppyDiskInfo> info(size_t(count > 0 ? count : 0));
  std::map<int, int> holders;   // disk number -> how many disks name it
  int width = 0, disks = 0;
  for (int i = 0; i < count; i++) {
    floppy_disk_info(drive, i, &info[size_t(i)]);
    const FloppyDiskInfo& d = info[size_t(i)];
    if (d.disk) disks++;
    if (d.disk && d.has_number) holders[d.number]++;
    const char* name = floppy_disk_name(drive, i);
    int w = columns(name ? name : "");
    if (w > width) width = w;
  }
  if (width > 16) width = 16;
  out->title = std::string(" Drive ") + drive + ": " + std::to_string(disks) +
               (disks == 1 ? " disk" : " disks");
  if (count > disks) out->title += ", " + std::to_string(count - disks) + " no disk";
  out->title += " ";
  // The numbers that several disks name, all of them copies of one disk:
  // the changer takes the first, so they are not marked.
  std::map<int, bool> copies_only;
  for (int i = 0; i < count; i++) {
    const FloppyDiskInfo& d = info[size_t(i)];
    if (!d.disk || !d.has_number || holders[d.number] < 2 || copies_only.count(d.number)) continue;
    copies_only[d.number] = int(floppy_copies_of(drive, i).size()) + 1 == holders[d.number];
  }
  for (int i = 0; i < count; i++) {
    const FloppyDiskInfo& d = info[size_t(i)];
    const char* name = floppy_disk_name(drive, i);
    std::string line = std::string(" ") + (i < 9 ? char('1' + i) : ' ') + " " +
                       (i == slot ? '*' : ' ') + " " + padded(name ? name : "", width) + "  ";
    if (!d.disk) {
      out->lines.push_back(line + "no disk: " + d.reason);
      continue;
    }
    line += padded(d.kind, 25) + "  ";
    line += d.has_number ? "disk " + std::to_string(d.number) : std::string("no ID file");
    // Copies of one disk say so; disks of different sets with one number
    // are marked.
    const bool several = d.has_number && holders[d.number] > 1;
    if (several) line += floppy_copies_note(drive, i);
    if (d.has_list) line += " list";
    if (several && !copies_only[d.number]) line += " !";
    out->lines.push_back(line);
  }
  for (const auto& [number, n] : holders) {
    if (n < 2) continue;
    if (copies_only[number]) continue;
    out->notes.push_back(" ! disk " + std::to_string(number) + " on " + std::to_string(n) +
                         " disks: the auto changer leaves the slot alone for it");
  }
  // What the listing passed over, and a folder that is not there.
  if (const int others = floppy_other_files(drive)) out->notes.push_back(" " + floppy_other_files_text(others));
  const std::string missing = floppy_missing_folder(drive);
  if (!missing.empty())
    out->notes.push_back(" " + missing + " does not exist (name the disks with --floppy " +
                         std::string(1, drive) + "=PATH)");
}

void overlay_open(DiskOverlay* o, int count, int slot, int rows) {
  o->count = count < 0 ? 0 : count;
  o->slot = slot >= 0 && slot < o->count ? slot : -1;
  o->rows = rows < 1 ? 1 : rows;
  o->cursor = o->slot >= 0 ? o->slot : 0;
  o->top = 0;
  keep_cursor_shown(o);
}

int overlay_key(DiskOverlay* o, uint8_t key, int* index) {
  switch (key) {
    case KEY_ESC: return OVERLAY_CLOSE;
    case '0': return OVERLAY_EJECT;
    case KEY_UP:
      if (o->cursor > 0) o->cursor--;
      keep_cursor_shown(o);
      return OVERLAY_STAY;
    case KEY_DOWN:
      if (o->cursor < o->count - 1) o->cursor++;
      keep_cursor_shown(o);
      return OVERLAY_STAY;
    case KEY_RETURN:
      if (o->count == 0) return OVERLAY_STAY;
      *index = o->cursor;
      return OVERLAY_INSERT;
    default:
      if (key >= '1' && key <= '9' && key - '1' < o->count) {
        *index = key - '1';
        return OVERLAY_INSERT;
      }
      return OVERLAY_STAY;
  }
}

std::vector<std::string> overlay_wrap(const std::string& line, int width) {
  if (width < 8) width = 8;
  std::vector<std::string> rows;
  std::string rest = line;
  while (columns(rest) > width) {
    // The bytes that fit, and the last blank among them after the indent.
    size_t fit = 0, blank = 0;
    int used = 0;
    while (fit < rest.size()) {
      const size_t len = char_length(rest, fit);
      const int w = columns(rest.substr(fit, len));
      if (used + w > width) break;
      if (rest[fit] == ' ' && used > kWrapIndent) blank = fit;
      used += w;
      fit += len;
    }
    const size_t cut = blank > 0 ? blank : fit;
    rows.push_back(rest.substr(0, cut));
    size_t next = cut;
    while (next < rest.size() && rest[next] == ' ') next++;
    rest = std::string(kWrapIndent, ' ') + rest.substr(next);
  }
  rows.push_back(rest);
  return rows;
}

std::string overlay_range(const DiskOverlay& o) {
  if (o.count == 0 || (o.top == 0 && o.top + o.rows >= o.count)) return "";
  const int last = o.top + o.rows < o.count ? o.top + o.rows : o.count;
  return std::to_string(o.top + 1) + "\u2013" + std::to_string(last) + " of " +
         std::to_string(o.count);
}
