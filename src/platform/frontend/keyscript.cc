#include "platform/frontend/keyscript.h"

#include <errno.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <deque>

#include "platform/base/hostlang.h"
#include "platform/base/names.h"
#include "platform/base/resets.h"
#include "platform/bios/fkeys.h"
#include "platform/bios/keyboard.h"
#include "platform/dos/floppy.h"
#include "platform/frontend/display.h"
#include "platform/frontend/keydecode.h"

namespace {

// The script text read so far, from g_pos on not yet tokenized.
std::string g_buf;
size_t g_pos = 0;
bool g_eof = true;        // no more text will come
int g_fd = -1;            // the source, -1 for a text script
bool g_active = false;
std::deque<KeyToken> g_tokens;   // tokenized, not yet used
std::string g_error;

enum { READ_DATA = 0, READ_TIMEOUT = 1, READ_SIGNAL = 2 };

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// True when s is exactly one UTF-8 encoded character.
bool one_character(const std::string& s) {
  const unsigned char c = (unsigned char)s[0];
  size_t n = c < 0x80 ? 1 : (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3
           : (c >= 0xF0 && c <= 0xF4) ? 4 : 0;
  if (n == 0 || s.size() != n) return false;
  for (size_t i = 1; i < n; i++)
    if (((unsigned char)s[i] & 0xC0) != 0x80) return false;
  return true;
}

int64_t now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Reads what the source has, waiting up to wait_ms (-1: as long as it takes)
// for it. READ_DATA also when the source just ended.
int read_more(int wait_ms) {
  if (g_eof) return READ_DATA;
  pollfd fds[2] = {{g_fd, POLLIN, 0}, {display_signal_fd(), POLLIN, 0}};
  const nfds_t n = fds[1].fd >= 0 ? 2 : 1;
  const int64_t deadline = wait_ms < 0 ? 0 : now_ms() + wait_ms;
  for (;;) {
    int timeout = -1;
    if (wait_ms >= 0) {
      const int64_t left = deadline - now_ms();
      timeout = left > 0 ? int(left) : 0;
    }
    const int r = poll(fds, n, timeout);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      g_eof = true;
      return READ_DATA;
    }
    if (n == 2 && (fds[1].revents & POLLIN)) return READ_SIGNAL;
    if (r == 0) return READ_TIMEOUT;
    if (fds[0].revents == 0) continue;
    char chunk[4096];
    const ssize_t got = read(g_fd, chunk, sizeof chunk);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) {
      g_eof = true;
      return READ_DATA;
    }
    if (g_pos > 0 && g_pos == g_buf.size()) {
      g_buf.clear();
      g_pos = 0;
    }
    g_buf.append(chunk, size_t(got));
    return READ_DATA;
  }
}

// Takes the next whole token out of the text read so far: KEYSCRIPT_OK,
// KEYSCRIPT_NOT_YET (more text is needed to know it), KEYSCRIPT_USED_UP or
// KEYSCRIPT_ERROR.
int next_token_from_buffer() {
  while (g_pos < g_buf.size() && is_blank(g_buf[g_pos])) g_pos++;
  if (g_pos == g_buf.size()) return g_eof ? KEYSCRIPT_USED_UP : KEYSCRIPT_NOT_YET;
  size_t end = g_pos;
  while (end < g_buf.size() && !is_blank(g_buf[end])) end++;
  if (end == g_buf.size() && !g_eof) return KEYSCRIPT_NOT_YET;
  KeyToken t;
  const int r = keyscript_parse_token(g_buf.substr(g_pos, end - g_pos), &t);
  g_pos = end;
  if (r != KEYSCRIPT_OK) return r;
  g_tokens.push_back(t);
  return KEYSCRIPT_OK;
}

// Makes sure that the queue of tokens holds a key: *index is the first key
// token. wait_ms as read_more; for a bounded wait the time is shared by all
// the reads. KEYSCRIPT_OK, _USED_UP, _NOT_YET, _SIGNAL or _ERROR.
int find_key(int wait_ms, size_t* index) {
  const int64_t deadline = now_ms() + (wait_ms > 0 ? wait_ms : 0);
  for (;;) {
    for (size_t i = 0; i < g_tokens.size(); i++) {
      if (g_tokens[i].kind == KEYTOKEN_KEY) {
        *index = i;
        return KEYSCRIPT_OK;
      }
    }
    const int r = next_token_from_buffer();
    if (r == KEYSCRIPT_OK) continue;
    if (r != KEYSCRIPT_NOT_YET) return r;
    int wait = -1;
    if (wait_ms >= 0) {
      const int64_t left = deadline - now_ms();
      wait = left > 0 ? int(left) : 0;
    }
    const int got = read_more(wait);
    if (got == READ_SIGNAL) return KEYSCRIPT_SIGNAL;
    if (got == READ_TIMEOUT) return KEYSCRIPT_NOT_YET;
  }
}

int fail(const std::string& text) {
  g_error = text;
  return KEYSCRIPT_ERROR;
}

int run_action(const KeyToken& t) {
  const char drive = floppy_first_drive();
  if (drive == 0) return fail(htextf("'%s': the machine has no floppy drive", t.word.c_str()));
  if (t.kind == KEYTOKEN_EJECT) {
    floppy_eject(drive);
    return KEYSCRIPT_OK;
  }
  const int rc = floppy_insert(drive, t.name.c_str());
  if (rc == -2)
    return fail(htextf("'%s': '%s' on drive %c: is no disk", t.word.c_str(),
                       host_shown_name(t.name).c_str(), drive));
  if (rc != 0)
    return fail(htextf("'%s': drive %c: has no disk '%s'", t.word.c_str(), drive,
                       host_shown_name(t.name).c_str()));
  return KEYSCRIPT_OK;
}

// Runs the actions before the key at `index`, then puts the key's codes into
// the keyboard queue. *pushed tells whether it had any.
int use_key(size_t index, bool* pushed) {
  for (size_t i = 0; i < index; i++) {
    const KeyToken action = g_tokens.front();
    g_tokens.pop_front();
    const int r = run_action(action);
    if (r != KEYSCRIPT_OK) return r;
  }
  const KeyToken key = g_tokens.front();
  g_tokens.pop_front();
  std::string codes = key.bytes;
  if (key.f10) {
    uint8_t def[16], keys[16];
    fkey_get_f10(def);
    const int n = keydecode_f10_keys(def, keys);
    codes.assign(reinterpret_cast<const char*>(keys), size_t(n));
  }
  for (char c : codes) keyboard_push(uint8_t(c));
  *pushed = !codes.empty();
  return KEYSCRIPT_OK;
}

}  // namespace

int keyscript_parse_token(const std::string& word, KeyToken* out) {
  *out = KeyToken();
  out->word = word;
  if (word.empty()) return fail(htext("an empty token"));
  std::string w = word;
  if (w.size() > 1 && w[0] == '+') {
    out->ahead = true;
    w.erase(0, 1);
  }
  static const struct {
    const char* name;
    char code;
  } kNamed[] = {{"RET", 0x0D}, {"ESC", 0x1B}, {"SPC", 0x20}, {"TAB", 0x09}, {"^C", 0x03}};
  for (const auto& k : kNamed) {
    if (w == k.name) {
      out->bytes.assign(1, k.code);
      return KEYSCRIPT_OK;
    }
  }
  if (w == "F10") {
    out->f10 = true;
    return KEYSCRIPT_OK;
  }
  if (!out->ahead) {
    if (w == "EJECT") {
      out->kind = KEYTOKEN_EJECT;
      return KEYSCRIPT_OK;
    }
    if (w.compare(0, 7, "INSERT:") == 0 && w.size() > 7) {
      out->kind = KEYTOKEN_INSERT;
      out->name = w.substr(7);
      return KEYSCRIPT_OK;
    }
  }
  if (w.size() == 4 && w[0] == '0' && w[1] == 'x' && hex_value(w[2]) >= 0 &&
      hex_value(w[3]) >= 0) {
    out->bytes.assign(1, char(hex_value(w[2]) << 4 | hex_value(w[3])));
    return KEYSCRIPT_OK;
  }
  if (one_character(w)) {
    if ((unsigned char)w[0] < 0x80) {
      out->bytes = w;
      return KEYSCRIPT_OK;
    }
    std::string sjis;
    if (utf8_to_sjis(w, &sjis) && !sjis.empty()) {
      out->bytes = sjis;
      return KEYSCRIPT_OK;
    }
    return fail(htextf("'%s': the character has no Shift-JIS form", word.c_str()));
  }
  return fail(htextf("'%s' is not a key", host_shown_name(word).c_str()));
}

int keyscript_set_text(const std::string& text) {
  keyscript_reset_state();
  g_buf = text;
  g_eof = true;
  // Every token is checked now, so that a bad script stops the run before it starts.
  for (;;) {
    const int r = next_token_from_buffer();
    if (r == KEYSCRIPT_USED_UP) break;
    if (r != KEYSCRIPT_OK) {
      const std::string error = g_error;
      keyscript_reset_state();
      g_error = error;
      return r;
    }
  }
  g_active = true;
  return KEYSCRIPT_OK;
}

void keyscript_set_fd(int fd) {
  keyscript_reset_state();
  g_fd = fd;
  g_eof = fd < 0;
  g_active = fd >= 0;
}

bool keyscript_active() { return g_active; }

int keyscript_deliver() {
  for (;;) {
    size_t index;
    const int r = find_key(-1, &index);
    if (r != KEYSCRIPT_OK) return r;
    bool pushed;
    const int u = use_key(index, &pushed);
    if (u != KEYSCRIPT_OK || pushed) return u;
  }
}

int keyscript_type_ahead(int wait_ms) {
  for (;;) {
    size_t index;
    const int r = find_key(wait_ms, &index);
    if (r == KEYSCRIPT_USED_UP) return KEYSCRIPT_NOT_YET;
    if (r != KEYSCRIPT_OK) return r;
    if (!g_tokens[index].ahead) return KEYSCRIPT_NOT_YET;
    bool pushed;
    const int u = use_key(index, &pushed);
    if (u != KEYSCRIPT_OK || pushed) return u;
    wait_ms = 0;   // a typed-ahead key with no codes: the next one may follow it
  }
}

const std::string& keyscript_error() { return g_error; }

void keyscript_reset_state() {
  g_buf.clear();
  g_pos = 0;
  g_eof = true;
  g_fd = -1;
  g_active = false;
  g_tokens.clear();
  g_error.clear();
}

RESET_REGISTER(keyscript_reset_state, RESET_STAGE_MACHINE);
