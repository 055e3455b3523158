// velko-lha: LZH extraction through the machine's DOS services.
#include "tools/lha/lha.h"

#include <lhasa.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>

#include "platform/base/names.h"
#include "platform/base/resets.h"
#include "platform/base/sjis.h"
#include "platform/dos/dos.h"
#include "platform/dos/imagedrive.h"
#include "platform/dos/tempfiles.h"
#include "tools/lha/results.h"
#include "tools/lha/spares.h"

namespace {

// Serial number of the next temporary file name tried.
int g_temp_serial = 0;
// The directories (DOS paths as make_dirs was given them) that this run made
// or found standing, and the paths whose directories all stand: the members
// of one directory do not ask again.
std::set<std::string> g_dirs_standing;
std::set<std::string> g_paths_made;

const char kUsage[] = "usage: %s x|e|t [-a1cm1n1p1x0x1] ARCHIVE [DIR\\] [NAMES...]";

// ASCII upper case, Shift-JIS aware; '/' read as '\'.
std::string fold(const std::string& s) {
  std::string out = s;
  for (size_t i = 0; i < out.size(); i++) {
    const uint8_t c = uint8_t(out[i]);
    if (sjis_lead(c) && i + 1 < out.size()) {
      i++;
    } else if (c >= 'a' && c <= 'z') {
      out[i] = char(c - 32);
    } else if (c == '/') {
      out[i] = '\\';
    }
  }
  return out;
}

// The characters of a Shift-JIS text (a pair is one).
std::vector<std::string> chars_of(const std::string& s) {
  std::vector<std::string> out;
  for (size_t i = 0; i < s.size(); i++) {
    if (sjis_lead(uint8_t(s[i])) && i + 1 < s.size()) {
      out.push_back(s.substr(i, 2));
      i++;
    } else {
      out.push_back(s.substr(i, 1));
    }
  }
  return out;
}

bool has_char(const std::string& s, char ch) {
  for (const std::string& c : chars_of(s))
    if (c.size() == 1 && c[0] == ch) return true;
  return false;
}

// '*' any run of characters, '?' one character.
bool glob(const std::vector<std::string>& p, size_t pi, const std::vector<std::string>& s, size_t si) {
  while (pi < p.size()) {
    if (p[pi] == "*") {
      for (size_t k = si; k <= s.size(); k++)
        if (glob(p, pi + 1, s, k)) return true;
      return false;
    }
    if (si >= s.size()) return false;
    if (p[pi] != "?" && p[pi] != s[si]) return false;
    pi++;
    si++;
  }
  return si == s.size();
}

std::string strip_one_root(const std::string& s) { return !s.empty() && s[0] == '\\' ? s.substr(1) : s; }

// A sortable key of a DOS date and time.
uint64_t stamp_key(int y, int mo, int d, int h, int mi, int s) {
  return ((((uint64_t(y) * 16 + mo) * 32 + d) * 32 + h) * 64 + mi) * 64 + s;
}
uint64_t stamp_key(uint16_t date, uint16_t time) {
  return stamp_key(1980 + (date >> 9), (date >> 5) & 15, date & 31, time >> 11, (time >> 5) & 63,
                   (time & 31) * 2);
}
bool stamp_valid(uint16_t date) {
  const int mo = (date >> 5) & 15, d = date & 31;
  return mo >= 1 && mo <= 12 && d >= 1;
}

std::string dos_error_text(int rc) {
  switch (rc) {
    case DOSERR_FILE_NOT_FOUND: return "file not found";
    case DOSERR_PATH_NOT_FOUND: return "path not found";
    case DOSERR_TOO_MANY_FILES: return "too many open files";
    case DOSERR_ACCESS_DENIED: return "access denied";
    case DOSERR_INVALID_DRIVE: return "invalid drive";
    case DOSERR_WRITE_PROTECT: return "write-protected disk";
    case DOSERR_NOT_READY: return "drive not ready";
    case DOSERR_CRC: return "data error on the disk";
    case DOSERR_FAIL_ON_INT24: return "disk error";
    default: return "DOS error " + std::to_string(rc);
  }
}

// A read's DOS error, and the image disk's sector it met when there is one:
// "disk error (unreadable sector C12 H0 R3 on fd07.scp)".
std::string read_error_text(int rc, const std::string& place) {
  return dos_error_text(rc) + (place.empty() ? "" : " (" + place + ")");
}

// The archive as liblhasa reads it: through a DOS handle, in large reads.
// liblhasa asks for a few bytes at a time; they come from a block read
// ahead. A block read that fails (a damaged spot in its range) is not the
// end: that block's range is then read in liblhasa's own requests, straight
// from the disk, so that only the requests over the damaged spot fail, and
// with them only the member that holds it. Such a request is handed to
// liblhasa as zero bytes and its error is noted: liblhasa gives up on an
// archive whose read fails, but with its count of the member kept it finds
// the next header, and the member fails on the noted error.
const uint32_t kStreamBlock = 65536;

struct ArchiveStream {
  int handle = -1;
  uint64_t pos = 0;        // bytes handed to liblhasa or skipped for it
  int error = 0;           // the first DOS error of a failed read (of this member, or of a header)
  std::string place;       // the image disk's sector that read met ("unreadable sector C12 H0 R3 on fd07.scp"), or ""
  uint64_t handle_pos = 0; // the DOS handle's position
  std::unique_ptr<uint8_t[]> block;   // kStreamBlock bytes once read (not cleared: only read into)
  uint64_t block_start = 0;   // archive offset of block[0]
  size_t block_len = 0;       // bytes held
  uint64_t direct_end = 0;    // below this offset (a failed block) requests go straight to the disk
};

// Moves the DOS handle to `at`; false on an error.
bool stream_seek(ArchiveStream* s, uint64_t at) {
  if (s->handle_pos == at) return true;
  uint32_t got = 0;
  if (at > 0xFFFFFFFFu || dos_seek(s->handle, int32_t(uint32_t(at)), DOS_SEEK_SET, &got) != 0)
    return false;
  s->handle_pos = at;
  return true;
}

// Reads n bytes at `at` straight from the disk: 0 and *done, or a DOS error.
int stream_read_at(ArchiveStream* s, uint64_t at, uint8_t* out, uint32_t n, uint32_t* done) {
  if (!stream_seek(s, at)) return DOSERR_SEEK;
  const int rc = dos_read(s->handle, out, n, done);
  if (rc == 0) s->handle_pos += *done;
  return rc;
}

int stream_read(void* h, void* buf, size_t n) {
  ArchiveStream* s = static_cast<ArchiveStream*>(h);
  uint8_t* out = static_cast<uint8_t*>(buf);
  // The usual request: a few bytes that the block holds.
  if (n <= 16 && s->pos >= s->block_start && s->pos - s->block_start <= s->block_len &&
      n <= s->block_len - (s->pos - s->block_start)) {
    const uint8_t* from = s->block.get() + (s->pos - s->block_start);
    for (size_t i = 0; i < n; i++) out[i] = from[i];
    s->pos += n;
    return int(n);
  }
  if (n > 0x10000000) n = 0x10000000;
  size_t got = 0;
  uint64_t at = s->pos;
  while (got < n) {
    if (at >= s->block_start && at < s->block_start + s->block_len) {
      const size_t k = std::min(n - got, size_t(s->block_start + s->block_len - at));
      std::memcpy(out + got, s->block.get() + (at - s->block_start), k);
      got += k;
      at += k;
      continue;
    }
    uint32_t done = 0;
    if (at < s->direct_end) {
      // Inside a block that failed: the rest of the request as it is.
      const int rc = stream_read_at(s, at, out + got, uint32_t(n - got), &done);
      if (rc) {
        if (!s->error) s->error = rc, s->place = imagedrive_last_unreadable();
        std::memset(out + got, 0, n - got);
        done = uint32_t(n - got);
      }
      got += done;
      at += done;
      break;
    }
    if (!s->block) s->block.reset(new uint8_t[kStreamBlock]);
    s->block_len = 0;
    const int rc = stream_read_at(s, at, s->block.get(), kStreamBlock, &done);
    if (rc) {
      s->direct_end = at + kStreamBlock;
      continue;
    }
    s->block_start = at;
    s->block_len = done;
    if (done == 0) break;   // the end of the archive
  }
  s->pos = at;
  return int(got);
}

int stream_skip(void* h, size_t n) {
  ArchiveStream* s = static_cast<ArchiveStream*>(h);
  if (s->pos + n > 0xFFFFFFFFu) return 0;
  s->pos += n;
  return 1;
}

void stream_close(void*) {}

// One extraction run: the command, where output goes, what went wrong.
struct Run {
  LhaCommand cmd;
  const char* program = "LHA";
  bool sjis = false;
  bool use_dirs = false;
  bool failed = false;
  std::vector<bool> name_found;
};

void emit(const Run& run, const std::string& line) {
  const std::string text = run.sjis ? line + "\r\n" : sjis_to_utf8(line) + "\n";
  uint32_t done = 0;
  dos_write(DOS_STDOUT, text.data(), uint32_t(text.size()), &done);
}

// Makes the directories of a DOS path that end at its separators (a
// trailing separator included) where they are missing. 0 or a DOS error
// (3 when a file stands where a directory must be).
int make_dirs(const std::string& path) {
  if (g_paths_made.count(path)) return 0;
  std::string prefix;
  const std::vector<std::string> cs = chars_of(path);
  for (size_t i = 0; i < cs.size(); i++) {
    const bool sep = cs[i] == "\\" || cs[i] == "/";
    // The root of a drive ("C:\", "\") is no directory to make.
    const bool root = prefix.empty() || (prefix.size() == 2 && prefix[1] == ':');
    if (sep && !root && !g_dirs_standing.count(prefix)) {
      DosFileStatus st;
      int rc = dos_file_status(prefix.c_str(), &st);
      if (rc == 0 && !st.is_dir) return DOSERR_PATH_NOT_FOUND;
      if (rc == DOSERR_FILE_NOT_FOUND) rc = dos_mkdir(prefix.c_str());
      if (rc) return rc;
      g_dirs_standing.insert(prefix);
    }
    prefix += cs[i];
  }
  g_paths_made.insert(path);
  return 0;
}

std::string join(const std::vector<std::string>& parts, size_t from, size_t to) {
  std::string s;
  for (size_t i = from; i < to; i++) {
    if (i > from) s += '\\';
    s += parts[i];
  }
  return s;
}

// Creates a new temporary file in the directory `dir` (a DOS prefix: "",
// "C:", or ending in '\'), removed by a signal that ends the program until
// it is renamed or deleted. 0 or a DOS error.
int create_temp(const std::string& dir, std::string* path, int* handle) {
  for (int tries = 0; tries < 1000; tries++) {
    char name[16];
    std::snprintf(name, sizeof name, "LHA$%04d.TMP", g_temp_serial % 10000);
    g_temp_serial++;
    *path = dir + name;
    const int rc = temp_create_guarded(path->c_str(), handle);
    if (rc != DOSERR_FILE_EXISTS) return rc;
  }
  return DOSERR_ACCESS_DENIED;
}

// Decodes the member into a temporary file beside `target` and renames it
// over the target when length and CRC are right. "" when done, else the
// text of the failure.
std::string write_member(LHAReader* reader, const LHAFileHeader* h, const LhaHeaderInfo& info,
                         ArchiveStream* stream, const std::string& dir, const std::string& target,
                         const Run& run) {
  std::string temp;
  int handle = -1;
  int rc = create_temp(dir, &temp, &handle);
  if (rc) return dos_error_text(rc);

  // Not cleared: the decoder only writes into it, and a small member
  // touches only the pages it fills.
  const size_t kBuf = 0x10000;
  static const std::unique_ptr<uint8_t[]> buf(new uint8_t[kBuf]);
  uint16_t crc = 0;
  uint64_t total = 0;
  std::string failure;
  for (;;) {
    const size_t n = lha_reader_read(reader, buf.get(), kBuf);
    if (n == 0) break;
    crc = lha_crc16(crc, buf.get(), n);
    total += n;
    if (!failure.empty()) continue;
    uint32_t done = 0;
    rc = dos_write(handle, buf.get(), uint32_t(n), &done);
    if (rc)
      failure = "write error: " + dos_error_text(rc);
    else if (done != n)
      failure = "disk full";
  }
  // A read error of the member's data is the member's own: the members
  // after it are read on.
  const int read_error = stream->error;
  const std::string place = stream->place;
  stream->error = 0;
  stream->place.clear();
  if (failure.empty()) {
    if (read_error)
      failure = "read error in the archive: " + read_error_text(read_error, place);
    else if (total != h->length)
      failure = "damaged data (" + std::to_string(total) + " of " + std::to_string(h->length) +
                " bytes), not written";
    else if (crc != h->crc)
      failure = "CRC error, not written";
  }
  if (failure.empty() && stamp_valid(info.date)) {
    rc = dos_set_ftime(handle, info.date, info.time);
    if (rc) failure = "write error: " + dos_error_text(rc);
  }
  rc = dos_close(handle);
  if (rc && failure.empty()) failure = "write error: " + dos_error_text(rc);
  if (failure.empty()) {
    rc = dos_replace(temp.c_str(), target.c_str());
    if (rc == DOSERR_ACCESS_DENIED)
      failure = "access denied, not replaced";
    else if (rc)
      failure = dos_error_text(rc);
  }
  if (!failure.empty()) dos_delete(temp.c_str());
  if (!failure.empty()) return failure;
  if (run.cmd.attributes && info.has_attr) {
    rc = dos_set_attr(target.c_str(), info.attr & DOSATTR_KEPT);
    if (rc) return "written, but the attributes not set: " + dos_error_text(rc);
  }
  return "";
}

// A symbolic link of a Unix archiver: liblhasa's link target, a Unix mode
// of a link, or a stored name that holds '|', which joins a link's name and
// its target whatever the method says (no DOS name holds one). Taken for a
// file, its target's directories would be made and an empty file left.
bool is_symlink(const LHAFileHeader* h, const LhaHeaderInfo& info) {
  if (h->symlink_target) return true;
  if (LHA_FILE_HAVE_EXTRA(h, LHA_FILE_UNIX_PERMS) && (h->unix_perms & 0170000) == 0120000)
    return true;
  for (const std::string& p : info.parts)
    if (has_char(p, '|')) return true;
  return false;
}

// Decodes the member to its end without writing it: "" when its length and
// CRC are right, else the text of the failure.
std::string test_member(LHAReader* reader, const LHAFileHeader* h, ArchiveStream* stream) {
  std::vector<uint8_t> buf(0x10000);
  uint16_t crc = 0;
  uint64_t total = 0;
  for (;;) {
    const size_t n = lha_reader_read(reader, buf.data(), buf.size());
    if (n == 0) break;
    crc = lha_crc16(crc, buf.data(), n);
    total += n;
  }
  if (stream->error) return "read error in the archive: " + read_error_text(stream->error, stream->place);
  if (total != h->length)
    return "damaged data (" + std::to_string(total) + " of " + std::to_string(h->length) + " bytes)";
  if (crc != h->crc) return "CRC error";
  return "";
}

// A failure that another copy of the member's bytes may not have.
bool failed_in_data(const std::string& failure) {
  for (const char* kind : {"CRC error", "read error in the archive", "damaged data"})
    if (failure.rfind(kind, 0) == 0) return true;
  return false;
}

// The member decoded again (by `decode`, test_member or write_member) from
// each spare copy of its disk whose bytes under it differ: "" and *served
// (the spare's name) for the first that decodes right, else `failure`.
template <class Decode>
std::string from_spares(const Run& run, const LHAFileHeader* h, ArchiveStream* stream,
                        uint64_t data_start, const std::string& failure, std::string* served,
                        Decode decode) {
  if (!failed_in_data(failure) || !lha_archive_has_spares(run.cmd.archive)) return failure;
  // The header as the disk holds it (liblhasa's copy of it is changed by
  // its own check), and the disk's bytes of the data.
  if (data_start < h->raw_data_len) return failure;
  std::vector<uint8_t> header(h->raw_data_len);
  uint32_t done = 0;
  if (stream_read_at(stream, data_start - header.size(), header.data(), uint32_t(header.size()), &done) != 0 ||
      done != header.size())
    return failure;
  std::vector<uint8_t> first(size_t(std::min<uint64_t>(h->compressed_length, 0x10000000u)));
  const bool first_read = stream_read_at(stream, data_start, first.data(), uint32_t(first.size()), &done) == 0 &&
                          done == first.size();
  for (LhaSpareMember& m : lha_spare_members(run.cmd.archive, h, header, data_start, first, first_read)) {
      LHAInputStream* in = lha_spare_stream(&m);
    LHAReader* reader = in ? lha_reader_new(in) : nullptr;
    const LHAFileHeader* sh = reader ? lha_reader_next_file(reader) : nullptr;
    ArchiveStream quiet;   // its bytes are in memory: no read error
    const bool right = sh && sh->crc == h->crc && decode(reader, sh, &quiet).empty();
      if (reader) lha_reader_free(reader);
    if (in) lha_input_stream_free(in);
    if (right) {
      *served = m.disk;
      return "";
    }
  }
  return failure;
}

// Handles one member: its line, its result for the parent, and run->failed.
void extract_member(Run* run, LHAReader* reader, const LHAFileHeader* h, ArchiveStream* stream) {
  const uint64_t data_start = stream->pos;   // the header is read, the data not yet
  LhaHeaderInfo info;
  if (lha_header_info(h->raw_data, h->raw_data_len, &info) != 0) {
    emit(*run, "Damaged header: member skipped");
    lha_result_member(nullptr, LHA_RESULT_FAILED, "damaged header");
    run->failed = true;
    return;
  }
  const std::string stored = lha_stored_name(info);
  const bool is_dir = std::strcmp(h->compress_method, LHA_COMPRESS_TYPE_DIR) == 0;
  const bool testing = run->cmd.command == 't';

  if (!run->cmd.names.empty()) {
    bool wanted = false;
    for (size_t i = 0; i < run->cmd.names.size(); i++) {
      if (lha_name_matches(run->cmd.names[i], stored, run->cmd.full_paths)) {
        wanted = true;
        run->name_found[i] = true;
      }
    }
    if (!wanted) return;
  }

  // The member as the line shows it: its stored path from the root of the
  // target ("\DOC\MEMO.TXT"), a directory with a trailing '\'.
  const bool symlink = is_symlink(h, info);
  std::string shown = stored;
  if (shown.empty() || (shown[0] != '\\' && !(shown.size() >= 2 && shown[1] == ':'))) shown = "\\" + shown;
  if (is_dir && !symlink && shown.back() != '\\') shown += '\\';
  const char* verb = testing ? "Testing " : is_dir && !symlink ? "Creating " : "Extracting ";
  const std::string head = verb + lha_printable(shown) + " ... ";
  // The member's line and its result; directories give no result (the
  // parent accounts for files).
  auto done = [&](int kind, const std::string& text, const std::string& note = "") {
    emit(*run, head + (kind == LHA_RESULT_OK ? "ok" + note : text));
    if (kind == LHA_RESULT_FAILED) run->failed = true;
    if (!is_dir || symlink) lha_result_member(&info, kind, kind == LHA_RESULT_OK ? note : text);
  };

  if (symlink) return done(LHA_RESULT_FAILED, "refused (symbolic link)");
  if (is_dir && (testing || !run->use_dirs)) return;

  std::vector<std::string> parts;
  int stripped = 0;
  switch (lha_clean_path(info, &parts, &stripped)) {
    case LHA_PATH_OK: break;
    case LHA_PATH_DOTDOT: return done(LHA_RESULT_FAILED, "refused ('..' in the path)");
    case LHA_PATH_EMPTY:
      if (is_dir) return;   // the target directory itself
      return done(LHA_RESULT_FAILED, "refused (no file name)");
    default: return done(LHA_RESULT_FAILED, "refused (not a DOS name)");
  }
  std::string note;
  if (stripped & LHA_PATH_HAD_DRIVE) note = " (drive letter removed)";
  else if (stripped & LHA_PATH_HAD_ROOT) note = " (made relative to the target)";

  const std::string& base = run->cmd.target;
  if (is_dir) {
    const int rc = make_dirs(base + join(parts, 0, parts.size()) + "\\");
    if (rc) return done(LHA_RESULT_FAILED, "cannot make the directory: " + dos_error_text(rc));
    return done(LHA_RESULT_OK, "", note);
  }

  char method[6];
  std::memcpy(method, h->compress_method, sizeof method);
  method[5] = 0;
  if (!lha_decoder_for_name(method))
    return done(LHA_RESULT_FAILED, "unsupported method " + lha_printable(method));
  std::string served;   // the spare copy that gave the member, if one did
  auto spare_note = [&] { return served.empty() ? std::string() : kLhaFromSpare + lha_printable(served) + ")"; };
  if (testing) {
    std::string failure = test_member(reader, h, stream);
    failure = from_spares(*run, h, stream, data_start, failure, &served,
                          [](LHAReader* r, const LHAFileHeader* sh, ArchiveStream* s) { return test_member(r, sh, s); });
    return failure.empty() ? done(LHA_RESULT_OK, "", spare_note()) : done(LHA_RESULT_FAILED, failure);
  }

  if (!run->use_dirs) parts.erase(parts.begin(), parts.end() - 1);
  const std::string dir = parts.size() > 1 ? base + join(parts, 0, parts.size() - 1) + "\\" : base;
  const std::string target = dir + parts.back();
  int rc = make_dirs(dir);
  if (rc) return done(LHA_RESULT_FAILED, "cannot make the directory: " + dos_error_text(rc));
  DosFileStatus st;
  rc = dos_file_status(target.c_str(), &st);
  if (rc == 0) {
    if (st.is_dir) return done(LHA_RESULT_FAILED, "a directory of that name is in the way");
    if (!run->cmd.no_time_check &&
        stamp_key(st.year, st.month, st.day, st.hour, st.minute, st.second) >=
            stamp_key(info.date, info.time))
      return done(LHA_RESULT_KEPT, "skipped (the existing file is as new or newer)");
    if (st.attr & DOSATTR_READONLY)
      return done(LHA_RESULT_FAILED, "access denied (read-only file), not replaced");
  } else if (rc != DOSERR_FILE_NOT_FOUND) {
    return done(LHA_RESULT_FAILED, dos_error_text(rc));
  }
  std::string failure = write_member(reader, h, info, stream, dir, target, *run);
  failure = from_spares(*run, h, stream, data_start, failure, &served,
                        [&](LHAReader* r, const LHAFileHeader* sh, ArchiveStream* s) {
                          return write_member(r, sh, info, s, dir, target, *run);
                        });
  if (failure.empty()) return done(LHA_RESULT_OK, "", note + spare_note());
  done(LHA_RESULT_FAILED, failure);
}

}  // namespace

int lha_parse_command(const std::vector<std::string>& words, LhaCommand* cmd, std::string* error) {
  *cmd = LhaCommand();
  std::vector<std::string> args;
  for (const std::string& w : words) {
    if (w.empty()) continue;
    if (w.size() >= 1 && (w[0] == '-' || w[0] == '/')) {
      for (size_t i = 1; i < w.size(); i++) {
        char c = w[i];
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
        if (c == '=') break;   // the rest is a switch's value (-w=DIR)
        if (c < 'a' || c > 'z') continue;
        int value = 1;
        if (i + 1 < w.size() && ((w[i + 1] >= '0' && w[i + 1] <= '9') || w[i + 1] == '+' || w[i + 1] == '-')) {
          value = w[i + 1] == '+' ? 1 : w[i + 1] == '-' ? 0 : w[i + 1] - '0';
          i++;
        }
        switch (c) {
          case 'a': cmd->attributes = value != 0; break;
          case 'c': cmd->no_time_check = value != 0; break;
          case 'p': cmd->full_paths = value != 0; break;
          case 'x': cmd->dirs = value != 0 ? 1 : 0; break;
          default: break;   // m (never ask), n (no progress) and the rest
        }
      }
      continue;
    }
    args.push_back(w);
  }
  if (args.empty()) {
    *error = "no command";
    return LHA_EXIT_USAGE;
  }
  const std::string c = fold(args[0]);
  if (c != "X" && c != "E" && c != "T") {
    *error = "unknown command '" + lha_printable(args[0]) + "' (this LHA only extracts and tests: x, e or t)";
    return LHA_EXIT_USAGE;
  }
  cmd->command = char(c[0] + 32);
  if (args.size() < 2) {
    *error = "no archive";
    return LHA_EXIT_USAGE;
  }
  cmd->archive = args[1];
  size_t next = 2;
  if (args.size() > 2) {
    const std::vector<std::string> cs = chars_of(args[2]);
    const bool drive = args[2].size() == 2 && args[2][1] == ':';
    if (cs.back() == "\\" || drive) {
      cmd->target = args[2];
      next = 3;
    }
  }
  cmd->names.assign(args.begin() + long(next), args.end());
  return 0;
}

std::string lha_stored_name(const LhaHeaderInfo& info) { return join(info.parts, 0, info.parts.size()); }

int lha_clean_path(const LhaHeaderInfo& info, std::vector<std::string>* parts, int* stripped) {
  parts->clear();
  *stripped = 0;
  if (info.lone_lead) return LHA_PATH_INVALID;
  std::vector<std::string> in = info.parts;
  if (!in.empty()) {
    const std::string& first = in[0];
    const uint8_t c0 = first.empty() ? 0 : uint8_t(first[0]);
    if (first.size() >= 2 && first[1] == ':' && ((c0 >= 'A' && c0 <= 'Z') || (c0 >= 'a' && c0 <= 'z'))) {
      *stripped |= LHA_PATH_HAD_DRIVE;
      in[0] = first.substr(2);
    } else if (first.empty() && in.size() > 1) {
      *stripped |= LHA_PATH_HAD_ROOT;
    }
  }
  for (const std::string& p : in) {
    if (p.empty() || p == ".") continue;
    if (p == "..") return LHA_PATH_DOTDOT;
    if (has_char(p, ':') || has_char(p, '*') || has_char(p, '?')) return LHA_PATH_INVALID;
    parts->push_back(p);
  }
  return parts->empty() ? LHA_PATH_EMPTY : LHA_PATH_OK;
}

bool lha_name_matches(const std::string& name, const std::string& stored, bool full_paths) {
  const std::string n = strip_one_root(fold(name));
  std::string s = strip_one_root(fold(stored));
  if (!full_paths && !has_char(n, '\\')) {
    const std::vector<std::string> cs = chars_of(s);
    size_t last = 0;
    for (size_t i = 0; i < cs.size(); i++)
      if (cs[i] == "\\") last = i + 1;
    std::string tail;
    for (size_t i = last; i < cs.size(); i++) tail += cs[i];
    s = tail;
  }
  if (n == "*.*") return true;
  return glob(chars_of(n), 0, chars_of(s), 0);
}

std::string lha_printable(const std::string& sjis) {
  std::string out;
  char hex[4];
  for (size_t i = 0; i < sjis.size(); i++) {
    const uint8_t c = uint8_t(sjis[i]);
    if (sjis_lead(c) && i + 1 < sjis.size() && sjis_trail(uint8_t(sjis[i + 1]))) {
      out += sjis.substr(i, 2);
      i++;
    } else if ((c >= 0x20 && c < 0x7F && c != '%') || (c >= 0xA1 && c <= 0xDF)) {
      out += char(c);
    } else {
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

uint16_t lha_crc16(uint16_t crc, const void* data, size_t size) {
  // table[k][b]: the CRC of byte b followed by k zero bytes, so that eight
  // bytes are taken at a time.
  static uint16_t table[8][256];
  static bool made = false;
  if (!made) {
    for (unsigned i = 0; i < 256; i++) {
      uint16_t r = uint16_t(i);
      for (int k = 0; k < 8; k++) r = (r & 1) ? uint16_t((r >> 1) ^ 0xA001) : uint16_t(r >> 1);
      table[0][i] = r;
    }
    for (int k = 1; k < 8; k++)
      for (unsigned i = 0; i < 256; i++)
        table[k][i] = uint16_t((table[k - 1][i] >> 8) ^ table[0][table[k - 1][i] & 0xFF]);
    made = true;
  }
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (; size >= 8; p += 8, size -= 8)
    crc = uint16_t(table[7][(crc ^ p[0]) & 0xFF] ^ table[6][((crc >> 8) ^ p[1]) & 0xFF] ^
                   table[5][p[2]] ^ table[4][p[3]] ^ table[3][p[4]] ^ table[2][p[5]] ^
                   table[1][p[6]] ^ table[0][p[7]]);
  for (; size > 0; p++, size--) crc = uint16_t((crc >> 8) ^ table[0][(crc ^ *p) & 0xFF]);
  return crc;
}

namespace {

// The run of lha_run, with the results file open.
int run_command(const std::vector<std::string>& words, int mode, bool sjis_output) {
  g_dirs_standing.clear();
  g_paths_made.clear();
  Run run;
  run.program = mode == LHA_MODE_LFD ? "LFD" : "LHA";
  run.sjis = sjis_output;
  std::string error;
  if (lha_parse_command(words, &run.cmd, &error) != 0) {
    char usage[128];
    std::snprintf(usage, sizeof usage, kUsage, run.program);
    emit(run, std::string(run.program) + ": " + error);
    emit(run, usage);
    lha_result_archive("", error);
    return LHA_EXIT_USAGE;
  }
  run.use_dirs = run.cmd.dirs >= 0 ? run.cmd.dirs == 1 : run.cmd.command == 'x';
  run.name_found.assign(run.cmd.names.size(), false);
  const std::string prefix = std::string(run.program) + ": ";

  ArchiveStream stream;
  int rc = dos_open(run.cmd.archive.c_str(), DOS_OPEN_READ, &stream.handle);
  if (rc) {
    emit(run, prefix + "cannot open " + lha_printable(run.cmd.archive) + ": " + dos_error_text(rc));
    lha_result_archive(run.cmd.archive, "the archive cannot be opened: " + dos_error_text(rc));
    return LHA_EXIT_USAGE;
  }
  uint32_t archive_size = 0, at = 0;
  dos_seek(stream.handle, 0, DOS_SEEK_END, &archive_size);
  dos_seek(stream.handle, 0, DOS_SEEK_SET, &at);
  stream.handle_pos = 0;

  // A test writes nothing: its target directory, if any, is not looked at.
  if (!run.cmd.target.empty() && run.cmd.command != 't') {
    rc = make_dirs(run.cmd.target);
    DosFileStatus st;
    if (rc == 0) rc = dos_file_status((run.cmd.target + ".").c_str(), &st);
    if (rc == 0 && !st.is_dir) rc = DOSERR_PATH_NOT_FOUND;
    if (rc) {
      emit(run, prefix + "no target directory " + lha_printable(run.cmd.target) + ": " +
                    dos_error_text(rc));
      lha_result_archive(run.cmd.archive, "no target directory " + run.cmd.target + ": " +
                                              dos_error_text(rc));
      dos_close(stream.handle);
      return LHA_EXIT_USAGE;
    }
  }

  static const LHAInputStreamType kStreamType = {stream_read, stream_skip, stream_close};
  LHAInputStream* input = lha_input_stream_new(&kStreamType, &stream);
  LHAReader* reader = input ? lha_reader_new(input) : nullptr;
  if (!reader) {
    emit(run, prefix + "out of memory");
    lha_result_archive(run.cmd.archive, "out of memory");
    if (input) lha_input_stream_free(input);
    dos_close(stream.handle);
    return LHA_EXIT_USAGE;
  }
  lha_reader_set_dir_policy(reader, LHA_READER_DIR_PLAIN);

  int members = 0;
  uint64_t next_header = 0;   // where the header after the last member should start
  for (;;) {
    LHAFileHeader* h = lha_reader_next_file(reader);
    if (!h) break;
    members++;
    next_header = stream.pos + h->compressed_length;
    if (lha_reader_current_is_fake(reader)) continue;
    extract_member(&run, reader, h, &stream);
  }

  // liblhasa ends both at the end mark and at a header it cannot read: a
  // header is damaged when bytes other than the end mark are left.
  int result = run.failed ? LHA_EXIT_FAILED : LHA_EXIT_OK;
  bool damaged = false;
  if (stream.error) {
    emit(run, prefix + "read error in " + lha_printable(run.cmd.archive) + ": " +
                  dos_error_text(stream.error));
    lha_result_archive(run.cmd.archive, "read error in the archive: " + read_error_text(stream.error, stream.place));
    result = members == 0 ? LHA_EXIT_USAGE : LHA_EXIT_FAILED;
  } else if (next_header < archive_size) {
    uint8_t byte = 0;
    uint32_t done = 0;
    if (dos_seek(stream.handle, int32_t(next_header), DOS_SEEK_SET, &at) != 0 ||
        dos_read(stream.handle, &byte, 1, &done) != 0 || done != 1 || byte != 0)
      damaged = true;
  }
  if (damaged && members == 0) {
    emit(run, prefix + lha_printable(run.cmd.archive) + " is not an LZH archive, or its first header is damaged");
    lha_result_archive(run.cmd.archive, "not an LZH archive, or its first header is damaged");
    result = LHA_EXIT_USAGE;
  } else if (damaged) {
    emit(run, prefix + "damaged header at offset " + std::to_string(next_header) +
                  ": the rest of the archive cannot be read");
    lha_result_archive(run.cmd.archive, "damaged header at offset " + std::to_string(next_header) +
                                            ": the rest of the archive cannot be read");
    result = LHA_EXIT_FAILED;
  }
  for (size_t i = 0; i < run.cmd.names.size() && result != LHA_EXIT_USAGE; i++) {
    if (run.name_found[i]) continue;
    emit(run, lha_printable(run.cmd.names[i]) + " ... not in the archive");
    lha_result_missing(run.cmd.names[i]);
    result = LHA_EXIT_FAILED;
  }
  lha_reader_free(reader);
  lha_input_stream_free(input);
  dos_close(stream.handle);
  return result;
}

}  // namespace

int lha_run(const std::vector<std::string>& words, int mode, bool sjis_output) {
  lha_results_begin();
  const int result = run_command(words, mode, sjis_output);
  lha_results_end();
  return result;
}

void lha_reset_state() {
  g_temp_serial = 0;
  g_dirs_standing.clear();
  g_paths_made.clear();
}

RESET_REGISTER(lha_reset_state, RESET_STAGE_PROGRAM);
