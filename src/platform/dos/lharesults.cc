#include "platform/dos/lharesults.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/base/fdwrite.h"
#include "platform/base/resets.h"
#include "platform/dos/dirindex.h"

const char kLhaResultsVariable[] = "VELKO_LHA_RESULTS";
const char kLhaFromSpare[] = " (from the copy ";

namespace {

const char* const kKinds[] = {"ok", "kept", "failed", "missing", "archive", "passed", "salvage"};
const int kKindCount = 7;
const char kHex[] = "0123456789ABCDEF";

int g_writer_fd = -1;                 // velko-lha: the open results file
bool g_have_last = false;             // the spawn: the last run was the machine's LHA
std::vector<LhaResult> g_last;        //   and what its file held
int g_pending_fd = -1;                // the spawn: the file made for a run, not yet collected

std::string escape(const std::string& s) {
  std::string out;
  for (unsigned char b : s) {
    if (b < 0x20 || b == 0x7F || b == '%') {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += char(b);
    }
  }
  return out;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool unescape(const std::string& s, std::string* out) {
  out->clear();
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] != '%') {
      *out += s[i];
      continue;
    }
    const int hi = i + 1 < s.size() ? hex_digit(s[i + 1]) : -1;
    const int lo = i + 2 < s.size() ? hex_digit(s[i + 2]) : -1;
    if (hi < 0 || lo < 0) return false;
    *out += char(hi * 16 + lo);
    i += 2;
  }
  return true;
}

}  // namespace

bool lha_result_decode(const std::string& line, LhaResult* result);

namespace {

const char* const kChangeKinds[] = {"made", "gone", "moved"};

// The lines of the child's own changes of folders that came before a result.
std::string encode_changes() {
  std::vector<DirChange> changes;
  dirindex_take_changes(&changes);
  std::string out;
  for (const DirChange& c : changes) {
    const std::string what = c.is_dir ? "dir" : "file";
    out += std::string(kChangeKinds[c.kind]) + '\t' + escape(c.path) + '\t' +
           escape(c.kind == DIRCHANGE_MOVED ? what + " " + c.to : what) + '\n';
  }
  return out;
}

// A line of a change: true and *c.
bool decode_change(const std::string& line, DirChange* c) {
  const size_t a = line.find('\t');
  const size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
  if (b == std::string::npos) return false;
  const std::string kind = line.substr(0, a);
  int k = 0;
  while (k < 3 && kind != kChangeKinds[k]) k++;
  if (k == 3) return false;
  std::string detail;
  if (!unescape(line.substr(a + 1, b - a - 1), &c->path) || !unescape(line.substr(b + 1), &detail))
    return false;
  c->kind = k;
  c->is_dir = detail.rfind("dir", 0) == 0;
  if (k == DIRCHANGE_MOVED) {
    const size_t sp = detail.find(' ');
    if (sp == std::string::npos) return false;
    c->to = detail.substr(sp + 1);
  }
  return true;
}

// The result lines of a file's text, and the changes. A last line without
// its line feed was cut off by the end of the run: it is no result.
void parse_results(const std::string& text, std::vector<LhaResult>* out,
                   std::vector<DirChange>* changes = nullptr) {
  size_t at = 0;
  for (;;) {
    const size_t end = text.find('\n', at);
    if (end == std::string::npos) return;
    const std::string line = text.substr(at, end - at);
    LhaResult r;
    DirChange c;
    if (lha_result_decode(line, &r))
      out->push_back(r);
    else if (changes && decode_change(line, &c))
      changes->push_back(c);
    at = end + 1;
  }
}

}  // namespace

std::string lha_result_encode(const LhaResult& result) {
  const int kind = result.kind >= 0 && result.kind < kKindCount ? result.kind : LHA_RESULT_FAILED;
  return std::string(kKinds[kind]) + '\t' + escape(result.path) + '\t' + escape(result.detail) + '\n';
}

bool lha_result_decode(const std::string& line, LhaResult* result) {
  const size_t a = line.find('\t');
  const size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
  if (b == std::string::npos || line.find('\t', b + 1) != std::string::npos) return false;
  const std::string kind = line.substr(0, a);
  int k = 0;
  while (k < kKindCount && kind != kKinds[k]) k++;
  if (k == kKindCount) return false;
  LhaResult r;
  r.kind = k;
  if (!unescape(line.substr(a + 1, b - a - 1), &r.path)) return false;
  if (!unescape(line.substr(b + 1), &r.detail)) return false;
  *result = r;
  return true;
}

bool lha_results_open_from_environment() {
  lha_results_close();
  const char* path = std::getenv(kLhaResultsVariable);
  if (!path || !*path) return false;
  g_writer_fd = open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
  // The parent takes the folders' changes of this run into its indexes.
  if (g_writer_fd >= 0) dirindex_record_changes(true);
  return g_writer_fd >= 0;
}

void lha_results_put(const LhaResult& result) {
  if (g_writer_fd >= 0) fd_write_all(g_writer_fd, encode_changes() + lha_result_encode(result));
}

void lha_results_close() {
  if (g_writer_fd >= 0) {
    const std::string rest = encode_changes();
    if (!rest.empty()) fd_write_all(g_writer_fd, rest);
    close(g_writer_fd);
    dirindex_record_changes(false);
  }
  g_writer_fd = -1;
}

std::string lha_results_make_file() {
  lha_results_discard();
  const char* tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/velko-lha-results-XXXXXX";
  const int fd = mkstemp(path.data());   // not close-on-exec: the child inherits it
  if (fd < 0) return "";
  unlink(path.c_str());
  g_pending_fd = fd;
  return "/proc/self/fd/" + std::to_string(fd);
}

void lha_results_collect() {
  g_last.clear();
  g_have_last = false;
  if (g_pending_fd < 0) return;
  std::string text;
  char buf[4096];
  ssize_t n;
  off_t at = 0;
  while ((n = pread(g_pending_fd, buf, sizeof buf, at)) > 0) {
    text.append(buf, size_t(n));
    at += n;
  }
  close(g_pending_fd);
  g_pending_fd = -1;
  if (n < 0) return;
  g_have_last = true;
  std::vector<DirChange> changes;
  parse_results(text, &g_last, &changes);
  // What the child made, removed and renamed is taken in as the machine's
  // own: the folder indexes stay.
  dirindex_apply_changes(changes);
}

void lha_results_discard() {
  if (g_pending_fd >= 0) close(g_pending_fd);
  g_pending_fd = -1;
  lha_results_forget();
}

void lha_results_forget() {
  g_have_last = false;
  g_last.clear();
}

bool lha_results_of_last_run(std::vector<LhaResult>* out) {
  if (!g_have_last) return false;
  *out = g_last;
  return true;
}

void lharesults_reset_state() {
  lha_results_close();
  lha_results_discard();
}

RESET_REGISTER(lharesults_reset_state, RESET_STAGE_MACHINE);
