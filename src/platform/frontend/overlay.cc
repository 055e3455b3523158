#include "platform/frontend/overlay.h"

namespace {

enum : uint8_t { KEY_DOWN = 0x0A, KEY_UP = 0x0B, KEY_RETURN = 0x0D, KEY_ESC = 0x1B };

// Scrolls just enough for the highlight to be shown.
void keep_cursor_shown(DiskOverlay* o) {
  if (o->cursor < o->top) o->top = o->cursor;
  if (o->cursor >= o->top + o->rows) o->top = o->cursor - o->rows + 1;
  if (o->top < 0) o->top = 0;
}

}  // namespace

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
