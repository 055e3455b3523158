// Text streams over DOS handles. Reading goes through a block buffer (the
// work list can hold tens of thousands of lines); CR LF pairs are taken whole,
// so every position that ts_tell gives lies between two text bytes and can be
// returned to exactly. Writing is held back in a block too, but only as far
// as the drive surely takes it (dos_write_room): a text that might not fit
// goes straight to the handle after what is held, so that a full disk is
// still reported by the ts_puts whose text did not fit. ts_tell counts the
// held bytes in without writing them, so a copy that takes each line's
// position still goes out in blocks.
#include "platform/dos/textstream.h"

#include <cstring>
#include <string>

#include "platform/dos/dos.h"

namespace {
const uint32_t kBlock = 16384;        // read block
const uint32_t kWriteBlock = 65536;   // bytes held back before they go out
const uint32_t kWriteChunk = 8192;
}  // namespace

struct TextStream {
  int handle = -1;
  bool can_read = false;
  bool can_write = false;
  bool append = false;
  // Read buffer: bytes [base, base + len) of the file, next byte at base + pos.
  // While `buffered`, the handle's own position is base + len.
  bool buffered = false;
  uint32_t base = 0;
  uint32_t len = 0;
  uint32_t pos = 0;
  bool at_end = false;      // a read found the end of the file
  bool ctrl_z = false;      // a Ctrl-Z ended the text
  bool read_error = false;
  bool write_error = false;
  char buf[kBlock];
  // Write buffer: bytes not yet handed to the handle, and how many more the
  // drive surely takes (known while `held` is not empty or `room_known`).
  uint32_t held = 0;
  bool room_known = false;
  uint64_t room = 0;
  char out[kWriteBlock];
};

namespace {

// Starts reading at the handle's position.
bool begin_read(TextStream* s) {
  if (s->buffered) return true;
  uint32_t at = 0;
  if (dos_seek(s->handle, 0, DOS_SEEK_CUR, &at) != 0) {
    s->read_error = true;
    return false;
  }
  s->buffered = true;
  s->base = at;
  s->len = s->pos = 0;
  return true;
}

// Moves the unread bytes to the front and reads more behind them. False at
// the end of the file or on an error.
bool fill(TextStream* s) {
  if (s->pos > 0) {
    std::memmove(s->buf, s->buf + s->pos, s->len - s->pos);
    s->base += s->pos;
    s->len -= s->pos;
    s->pos = 0;
  }
  uint32_t got = 0;
  if (dos_read(s->handle, s->buf + s->len, kBlock - s->len, &got) != 0) {
    s->read_error = true;
    return false;
  }
  if (got == 0) {
    s->at_end = true;
    return false;
  }
  s->len += got;
  s->at_end = false;
  return true;
}

// Puts the handle back at the next byte to read and drops the buffer.
bool end_read(TextStream* s) {
  if (!s->buffered) return true;
  s->buffered = false;
  uint32_t at = 0;
  return dos_seek(s->handle, static_cast<int32_t>(s->base + s->pos), DOS_SEEK_SET, &at) == 0;
}

// Hands the held bytes to the handle. False when the write failed or was
// short.
bool flush_held(TextStream* s) {
  s->room_known = false;
  if (s->held == 0) return true;
  const uint32_t n = s->held;
  s->held = 0;
  if (s->append) {
    uint32_t at;
    if (dos_seek(s->handle, 0, DOS_SEEK_END, &at) != 0) {
      s->write_error = true;
      return false;
    }
  }
  uint32_t done = 0;
  if (dos_write(s->handle, s->out, n, &done) != 0 || done != n) {
    s->write_error = true;
    return false;
  }
  return true;
}

bool parse_mode(const char* mode, char* kind, bool* plus) {
  if (!mode || (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a')) return false;
  *kind = mode[0];
  *plus = false;
  for (const char* p = mode + 1; *p; ++p) {
    if (*p == '+' && !*plus)
      *plus = true;
    else if (*p != 't')
      return false;
  }
  return true;
}

}  // namespace

TextStream* ts_open(const char* path, const char* mode, int* error) {
  int dummy;
  if (!error) error = &dummy;
  *error = 0;
  char kind;
  bool plus;
  if (!parse_mode(mode, &kind, &plus)) {
    *error = DOSERR_INVALID_ACCESS;
    return nullptr;
  }
  int handle = -1, rc;
  if (kind == 'r') {
    rc = dos_open(path, plus ? DOS_OPEN_READWRITE : DOS_OPEN_READ, &handle);
  } else if (kind == 'w') {
    rc = dos_create(path, 0, &handle);
  } else {
    rc = dos_open(path, plus ? DOS_OPEN_READWRITE : DOS_OPEN_WRITE, &handle);
    if (rc == DOSERR_FILE_NOT_FOUND) rc = dos_create(path, 0, &handle);
  }
  if (rc != 0) {
    *error = rc;
    return nullptr;
  }
  TextStream* s = new TextStream;
  s->handle = handle;
  s->can_read = kind == 'r' || plus;
  s->can_write = kind != 'r' || plus;
  s->append = kind == 'a';
  if (s->append) {
    uint32_t at;
    dos_seek(handle, 0, DOS_SEEK_END, &at);
  }
  return s;
}

char* ts_gets(char* out, int size, TextStream* s) {
  if (!s || !out || size <= 1) return nullptr;
  if (!s->can_read) {
    s->read_error = true;
    return nullptr;
  }
  if (!flush_held(s)) return nullptr;
  if (s->ctrl_z || !begin_read(s)) return nullptr;
  bool failed = false;
  uint32_t n = 0, room = static_cast<uint32_t>(size - 1);
  while (n < room) {
    if (s->pos == s->len && !fill(s)) {
      failed = s->read_error;
      break;
    }
    // Copy plain bytes in one go; stop at a line end, a CR or a Ctrl-Z.
    const char* start = s->buf + s->pos;
    uint32_t lim = s->len - s->pos;
    if (lim > room - n) lim = room - n;
    uint32_t k = 0;
    while (k < lim && start[k] != '\n' && start[k] != '\r' && start[k] != 0x1A) ++k;
    std::memcpy(out + n, start, k);
    n += k;
    s->pos += k;
    if (k == lim) continue;
    char c = start[k];
    if (c == 0x1A) {
      s->ctrl_z = true;
      break;
    }
    if (c == '\n') {
      out[n++] = '\n';
      ++s->pos;
      break;
    }
    // A CR: the pair CR LF is one "\n"; a lone CR stays.
    if (s->pos + 1 >= s->len && !fill(s)) {
      if (s->read_error) {
        failed = true;
        break;
      }
    }
    if (s->pos + 1 < s->len && s->buf[s->pos + 1] == '\n') {
      out[n++] = '\n';
      s->pos += 2;
      break;
    }
    out[n++] = '\r';
    ++s->pos;
  }
  out[n] = 0;
  if (failed || n == 0) return nullptr;
  return out;
}

int ts_puts(const char* text, TextStream* s) {
  if (!s || !text) return -1;
  if (!s->can_write) {
    s->write_error = true;
    return -1;
  }
  if (!end_read(s)) {
    s->write_error = true;
    return -1;
  }
  // The text as it goes to the disk: held back when it surely fits.
  uint32_t length = 0;
  for (const char* p = text; *p; ++p) length += *p == '\n' ? 2 : 1;
  if (s->held > 0 && s->held + length > kWriteBlock && !flush_held(s)) return -1;
  if (!s->room_known) {
    dos_write_room(s->handle, &s->room);
    s->room_known = true;
  }
  if (s->held + length <= kWriteBlock && length <= s->room) {
    for (const char* p = text; *p; ++p) {
      if (*p == '\n') s->out[s->held++] = '\r';
      s->out[s->held++] = *p;
    }
    s->room -= length;
    return 0;
  }
  if (!flush_held(s)) return -1;
  if (s->append) {
    uint32_t at;
    if (dos_seek(s->handle, 0, DOS_SEEK_END, &at) != 0) {
      s->write_error = true;
      return -1;
    }
  }
  char chunk[kWriteChunk + 1];
  uint32_t n = 0;
  auto flush = [&]() {
    uint32_t done = 0;
    int rc = dos_write(s->handle, chunk, n, &done);
    bool ok = rc == 0 && done == n;
    n = 0;
    if (!ok) s->write_error = true;
    return ok;
  };
  for (const char* p = text; *p; ++p) {
    if (n >= kWriteChunk && !flush()) return -1;
    if (*p == '\n') chunk[n++] = '\r';
    chunk[n++] = *p;
  }
  if (n > 0 && !flush()) return -1;
  return 0;
}

int32_t ts_tell(TextStream* s) {
  if (!s) return -1;
  if (s->buffered) return static_cast<int32_t>(s->base + s->pos);
  // Held bytes go where the handle stands (in append mode: at the end of the
  // file), so the position is that plus what is held; nothing is written.
  uint32_t at = 0;
  const int origin = s->append && s->held > 0 ? DOS_SEEK_END : DOS_SEEK_CUR;
  if (dos_seek(s->handle, 0, origin, &at) != 0) return -1;
  return static_cast<int32_t>(at + s->held);
}

int ts_seek(TextStream* s, int32_t position) {
  if (!s || position < 0) return -1;
  if (!flush_held(s)) return -1;
  s->buffered = false;
  s->len = s->pos = 0;
  s->at_end = false;
  s->ctrl_z = false;
  uint32_t at = 0;
  return dos_seek(s->handle, position, DOS_SEEK_SET, &at) == 0 ? 0 : -1;
}

bool ts_error(TextStream* s) { return !s || s->read_error || s->write_error; }

bool ts_eof(TextStream* s) {
  if (!s) return true;
  return s->ctrl_z || (s->at_end && (!s->buffered || s->pos == s->len));
}

int ts_close(TextStream* s) {
  if (!s) return -1;
  flush_held(s);
  int rc = dos_close(s->handle);
  bool failed = rc != 0 || s->write_error;
  delete s;
  return failed ? -1 : 0;
}
