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
#include "platform/dos/sighold.h"
#include "platform/dos/tempfiles.h"
#include "tools/lha/resync.h"
#include "tools/lha/results.h"
#include "tools/lha/salvage.h"
#include "tools/lha/spares.h"
#include "tools/lha/stream.h"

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

// True when the single-byte character ch stands in s (the trail byte of a
// pair is no character of its own).
bool has_char(const std::string& s, char ch) {
  for (size_t i = 0; i < s.size(); i++) {
    if (sjis_lead(uint8_t(s[i])) && i + 1 < s.size())
      i++;
    else if (s[i] == ch)
      return true;
  }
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

// The bytes of a header read again for velko-lha's own check (a longer
// one is left to liblhasa's).
const size_t kHeaderLook = 4096;

// One extraction run: the command, where output goes, what went wrong.
struct Run {
  LhaCommand cmd;
  const char* program = "LHA";
  bool sjis = false;
  bool use_dirs = false;
  bool failed = false;
  bool data_bad = false;       // the last member decoded had all its bytes, but a wrong length or CRC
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

// What decoding a member gave.
struct Decoded {
  uint64_t total = 0;        // bytes decoded
  uint16_t crc = 0;          // their CRC
  int read_error = 0;        // a DOS error of reading the member's data
  std::string place;         // the image disk's sector that read met, or ""
  bool data_bad = false;     // read whole, but its length or CRC is wrong
  std::string write_failure; // the first write that failed
};

// The packed bytes of the member being decoded, handed to its decoder as
// liblhasa's reader hands them: never past the member's own, and none
// after a request that the archive cannot fill.
struct Packed {
  ArchiveStream* stream;
  uint64_t left;
};

size_t read_packed(void* buf, size_t n, void* data) {
  Packed* p = static_cast<Packed*>(data);
  if (n > p->left) n = size_t(p->left);
  if (n == 0) return 0;
  const int got = stream_read(p->stream, buf, n);
  if (got < 0 || size_t(got) != n) {
    p->left = 0;
    return 0;
  }
  p->left -= n;
  return n;
}

// Decodes the member to its end, writing it to `handle` (-1: nowhere).
// A read error of the member's data is the member's own: it is taken off
// the stream, so the members after it are read on. A member of the archive
// itself is decoded straight from the archive's stream, its CRC the
// decoder's own; the stream is then put back at the member's data, for the
// reader passes over its packed bytes by itself at the next header. A spare
// copy (its own reader over bytes in memory) goes through its reader.
void decode_member(LHAReader* reader, const LHAFileHeader* h, ArchiveStream* stream, int handle,
                   Decoded* d, MemberKeep* keep) {
  // Not cleared: the decoder only writes into it, and a small member
  // touches only the pages it fills.
  const size_t kBuf = 0x10000;
  static const std::unique_ptr<uint8_t[]> buf(new uint8_t[kBuf]);
  const uint64_t data_start = stream->pos;
  Packed packed{stream, h->compressed_length};
  LHADecoder* decoder = nullptr;
  const bool direct = stream->handle >= 0;
  if (direct) {
    char method[6];
    std::memcpy(method, h->compress_method, sizeof method);
    method[5] = 0;
    LHADecoderType* type = lha_decoder_for_name(method);
    decoder = type ? lha_decoder_new(type, read_packed, &packed, h->length) : nullptr;
  }
  for (;;) {
    const bool error_before = stream->error != 0;
    const size_t step = lha_keep_step(keep, kBuf);
    const size_t n = direct ? (decoder ? lha_decoder_read(decoder, buf.get(), step) : 0)
                            : lha_reader_read(reader, buf.get(), step);
    if (n == 0) break;
    lha_keep_output(keep, buf.get(), n, error_before, stream->error != 0);
    if (!direct) d->crc = lha_crc16(d->crc, buf.get(), n);
    d->total += n;
    if (handle < 0 || !d->write_failure.empty()) continue;
    uint32_t done = 0;
    const int rc = dos_write(handle, buf.get(), uint32_t(n), &done);
    if (rc)
      d->write_failure = "write error: " + dos_error_text(rc);
    else if (done != n)
      d->write_failure = "disk full";
  }
  if (direct) {
    if (decoder) {
      d->crc = lha_decoder_get_crc(decoder);
      lha_decoder_free(decoder);
    }
    stream->pos = data_start;
  }
  d->read_error = stream->error;
  d->place = stream->place;
  stream->error = 0;
  stream->place.clear();
}

// The failure of a decoded member ("" none); `suffix` follows the texts of
// bad data (", not written").
std::string decoded_failure(Decoded& d, const LHAFileHeader* h, const std::string& suffix) {
  if (d.read_error) return "read error in the archive: " + read_error_text(d.read_error, d.place);
  d.data_bad = d.total != h->length || d.crc != h->crc;
  if (d.total != h->length)
    return "damaged data (" + std::to_string(d.total) + " of " + std::to_string(h->length) +
           " bytes)" + suffix;
  if (d.crc != h->crc) return "CRC error" + suffix;
  return "";
}

// Members shorter than this that go to a new target are decoded into a file
// with no name and named once whole and right (the machine's
// dos_create_unnamed): no temporary name, journal lines or rename for them.
const uint64_t kUnnamedMember = 32768;

// The member's date and the attributes but read-only on the new file's
// handle (no look-up of the target once it is in place); *attr_set when the
// attributes went so. "" or the text of the failure.
std::string stamp_handle(int handle, const LhaHeaderInfo& info, bool want_attr, bool* attr_set) {
  *attr_set = false;
  if (stamp_valid(info.date)) {
    const int rc = dos_set_ftime(handle, info.date, info.time);
    if (rc) return "write error: " + dos_error_text(rc);
  }
  if (want_attr && !(info.attr & DOSATTR_READONLY))
    *attr_set = dos_set_handle_attr(handle, info.attr & DOSATTR_KEPT) == 0;
  return "";
}

// The decoded member of a file with no name that the host would not name
// (or whose name a file took meanwhile): its bytes go into a new temporary
// file beside the target, dated like it, which replaces the target as any
// member's does. The file with no name is closed (and gone). 0 with *temp
// and *handle, or a DOS error.
int move_to_named(int* handle, uint64_t length, const std::string& dir, const LhaHeaderInfo& info,
                  bool want_attr, bool* attr_set, std::string* temp) {
  std::string bytes(size_t(length), '\0');
  uint32_t got = 0;
  int rc = dos_seek(*handle, 0, DOS_SEEK_SET, nullptr);
  if (rc == 0) rc = dos_read(*handle, bytes.data(), uint32_t(length), &got);
  dos_close(*handle);
  *handle = -1;
  if (rc) return rc;
  if (got != length) return DOSERR_ACCESS_DENIED;
  rc = create_temp(dir, temp, handle);
  if (rc) return rc;
  uint32_t put = 0;
  rc = dos_write(*handle, bytes.data(), got, &put);
  if (rc == 0 && put != got) rc = DOSERR_ACCESS_DENIED;
  if (rc == 0 && !stamp_handle(*handle, info, want_attr, attr_set).empty()) rc = DOSERR_ACCESS_DENIED;
  if (rc) {
    dos_close(*handle);
    dos_delete(temp->c_str());
    *handle = -1;
  }
  return rc;
}

// Decodes the member into a new file beside `target` (with no name when it
// is short and the target new, else a temporary file) and puts it in place
// of the target when length and CRC are right. "" when done, else the text
// of the failure.
std::string write_member(LHAReader* reader, const LHAFileHeader* h, const LhaHeaderInfo& info,
                         ArchiveStream* stream, const std::string& dir, const std::string& target,
                         Run* run, MemberKeep* keep) {
  std::string temp;
  int handle = -1;
  // What runs that are gone left behind goes before this run makes its own,
  // named or not.
  if (h->length < kUnnamedMember) temp_sweep_once();
  int rc = h->length < kUnnamedMember ? dos_create_unnamed(target.c_str(), &handle) : DOSERR_INVALID_FUNCTION;
  // A critical error (a write-protected disk) was answered already: the
  // temporary file would meet it again.
  if (rc == DOSERR_FAIL_ON_INT24) return dos_error_text(rc);
  const bool unnamed = rc == 0;
  if (!unnamed) {
    rc = create_temp(dir, &temp, &handle);
    if (rc) return dos_error_text(rc);
  }

  Decoded d;
  lha_keep_begin(keep, h->compress_method, stream->pos, h->length, false);
  decode_member(reader, h, stream, handle, &d, keep);
  std::string failure = d.write_failure;
  if (failure.empty()) failure = decoded_failure(d, h, ", not written");
  run->data_bad = d.data_bad;
  lha_keep_decoded(keep, d.write_failure.empty() && (d.read_error != 0 || d.data_bad),
                   d.read_error != 0);
  // The attributes but read-only go with the file through its handle (no
  // look-up of the target after the rename); read-only, and a file that
  // cannot take them so, get them by path once in place.
  const bool want_attr = run->cmd.attributes && info.has_attr;
  bool attr_set = false;
  if (failure.empty()) failure = stamp_handle(handle, info, want_attr, &attr_set);
  bool in_place = false;
  if (unnamed && failure.empty()) {
    // From the naming on, a signal waits until the member's result is
    // written: a file that reached its target is always in the results.
    signals_hold();
    if (dos_link_unnamed(handle, target.c_str()) == 0) {
      in_place = true;
      rc = dos_close(handle);
      if (rc) {
        dos_delete(target.c_str());
        return "write error: " + dos_error_text(rc);
      }
    } else {
      rc = move_to_named(&handle, h->length, dir, info, want_attr, &attr_set, &temp);
      if (rc) return dos_error_text(rc);
    }
  } else if (unnamed) {
    dos_close(handle);   // the file with no name goes with its handle
    return failure;
  }
  if (!in_place) {
    rc = dos_close(handle);
    if (rc && failure.empty()) failure = "write error: " + dos_error_text(rc);
    if (failure.empty()) {
      // From the rename on, a signal waits until the member's result is
      // written: a file that reached its target is always in the results.
      signals_hold();
      rc = dos_replace(temp.c_str(), target.c_str());
      if (rc == DOSERR_ACCESS_DENIED)
        failure = "access denied, not replaced";
      else if (rc)
        failure = dos_error_text(rc);
    }
    if (!failure.empty()) {
      dos_delete(temp.c_str());
      return failure;
    }
  }
  if (want_attr && !attr_set) {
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

// Decodes the member to its end without writing it, read exactly as an
// extraction reads it: "" when its length and CRC are right, else the text
// of the failure.
std::string test_member(LHAReader* reader, const LHAFileHeader* h, ArchiveStream* stream, Run* run,
                        MemberKeep* keep) {
  Decoded d;
  lha_keep_begin(keep, h->compress_method, stream->pos, h->length, true);
  decode_member(reader, h, stream, -1, &d, keep);
  const std::string failure = decoded_failure(d, h, "");
  run->data_bad = d.data_bad;
  lha_keep_decoded(keep, d.read_error != 0 || d.data_bad, d.read_error != 0);
  return failure;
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
    signals_release();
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
  // What can be trusted of a member that fails for damage, after its line
  // (of the disk's own copy: the spares are tried first).
  MemberKeep keep;
  auto read_at = [stream](uint64_t at, uint8_t* out, uint32_t n) {
    uint32_t got = 0;
    return stream_read_at(stream, at, out, n, &got) == 0 && got == n;
  };
  if (testing) {
    std::string failure = test_member(reader, h, stream, run, &keep);
    failure = from_spares(*run, h, stream, data_start, failure, &served,
                          [run](LHAReader* r, const LHAFileHeader* sh, ArchiveStream* s) {
                            return test_member(r, sh, s, run, nullptr);
                          });
    if (failure.empty()) return done(LHA_RESULT_OK, "", spare_note());
    done(LHA_RESULT_FAILED, failure);
    return lha_keep_end(&keep, info, lha_keep_unit(run->cmd.archive), read_at);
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
  std::string failure = write_member(reader, h, info, stream, dir, target, run, &keep);
  failure = from_spares(*run, h, stream, data_start, failure, &served,
                        [&](LHAReader* r, const LHAFileHeader* sh, ArchiveStream* s) {
                          return write_member(r, sh, info, s, dir, target, run, nullptr);
                        });
  if (failure.empty()) return done(LHA_RESULT_OK, "", note + spare_note());
  done(LHA_RESULT_FAILED, failure);
  lha_keep_end(&keep, info, lha_keep_unit(run->cmd.archive), read_at);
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


namespace {

// What the header that liblhasa read at `at` is (h: what it made of it, if
// anything; header_error: a read error on the way, at the image disk's
// sector `place`).
enum { HEADER_GOOD = 0, HEADER_END = 1, HEADER_FAILED = 2 };
int judge_header(ArchiveStream* stream, uint64_t at, const LHAFileHeader* h, int header_error,
                 const std::string& place, std::string* why) {
  if (header_error) {
    *why = " (read error: " + read_error_text(header_error, place) + ")";
    return HEADER_FAILED;
  }
  if (!h) {
    // liblhasa ends both at the end mark and at a header it cannot read: a
    // header failed when bytes other than the end mark are left.
    if (at >= stream->size) return HEADER_END;
    uint8_t byte = 0;
    bool unreadable = false;
    if (stream_peek(stream, at, &byte, 1, &unreadable) == 1 && !unreadable && byte == 0) return HEADER_END;
    if (unreadable) *why = " (read error)";
    return HEADER_FAILED;
  }
  if (h->compressed_length > stream->size - std::min<uint64_t>(stream->pos, stream->size)) {
    *why = " (its size leaves the archive)";
    return HEADER_FAILED;
  }
  // The header as it stands in the archive (liblhasa's copy of a level-2
  // header has its CRC cleared); one of a form without a check of its own
  // is taken as liblhasa read it.
  uint64_t span = 0;
  uint8_t raw[kHeaderLook];
  bool unreadable = false;
  const size_t got =
      stream_peek(stream, at, raw, std::min<size_t>(kHeaderLook, stream->pos - at), &unreadable);
  if (unreadable || lha_header_check(raw, got, &span) == LHA_CHECK_WRONG) return HEADER_FAILED;
  return HEADER_GOOD;
}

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
  uint32_t archive_size = 0, start = 0;
  dos_seek(stream.handle, 0, DOS_SEEK_END, &archive_size);
  dos_seek(stream.handle, 0, DOS_SEEK_SET, &start);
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
  stream.size = archive_size;
  LHAInputStream* input = nullptr;
  LHAReader* reader = nullptr;
  // liblhasa reads on from where it is started: at the archive's start,
  // and again after each header that was looked past.
  auto start_reader = [&](uint64_t at) {
    if (reader) lha_reader_free(reader);
    if (input) lha_input_stream_free(input);
    stream.pos = at;
    stream.error = 0;
    stream.place.clear();
    input = lha_input_stream_new(&kStreamType, &stream);
    reader = input ? lha_reader_new(input) : nullptr;
    if (reader) lha_reader_set_dir_policy(reader, LHA_READER_DIR_PLAIN);
    return reader != nullptr;
  };
  if (!start_reader(0)) {
    emit(run, prefix + "out of memory");
    lha_result_archive(run.cmd.archive, "out of memory");
    if (input) lha_input_stream_free(input);
    dos_close(stream.handle);
    return LHA_EXIT_USAGE;
  }

  int members = 0;
  uint64_t at = 0;             // where the next header starts
  uint64_t passed = 0;         // bytes passed over after headers that failed
  bool after_resync = false;   // the header at `at` was found by a look forward
  bool no_reader = false;
  // A header at `damaged` failed: reading goes on at the next header that
  // its own check confirms; the bytes between are passed over and said so.
  auto go_past = [&](uint64_t damaged, const std::string& why, bool a_header) {
    const uint64_t go_on = lha_resync(&stream, damaged, damaged);
    if (members == 0 && !a_header && go_on >= archive_size) return false;   // no header at all
    const uint64_t n = go_on - damaged;
    std::string text = "damaged header at offset " + std::to_string(damaged) + why + ": " +
                       std::to_string(n) + (n == 1 ? " byte" : " bytes") + " passed over";
    uint8_t byte = 0;
    bool unreadable = false;
    if (stream_peek(&stream, go_on, &byte, 1, &unreadable) == 1 && byte != 0)
      text += ", read on at offset " + std::to_string(go_on);
    emit(run, prefix + text);
    lha_result_passed(run.cmd.archive, text);
    passed += n;
    at = go_on;
    after_resync = true;
    if (!start_reader(at)) no_reader = true;
    return true;
  };
  bool not_lzh = false;
  int not_read = 0;   // not_lzh for a read error: its DOS error
  std::string not_read_place;
  while (!no_reader) {
    LHAFileHeader* h = lha_reader_next_file(reader);
    const int header_error = stream.error;
    const std::string header_place = stream.place;
    stream.error = 0;
    stream.place.clear();
    std::string why;
    const int judged = judge_header(&stream, at, h, header_error, header_place, &why);
    if (judged == HEADER_END) break;
    if (judged == HEADER_FAILED) {
      if (!go_past(at, why, h != nullptr)) {
        not_lzh = true;
        not_read = header_error;
        not_read_place = header_place;
        break;
      }
      continue;
    }
    members++;
    const uint64_t here = at;
    at = stream.pos + h->compressed_length;
    if (lha_reader_current_is_fake(reader)) continue;
    run.data_bad = false;
    extract_member(&run, reader, h, &stream);
    // A header found by a look forward whose member then fails its CRC may
    // be no header at all (bytes of a member that look like one): its sizes
    // are not trusted, and the look forward goes on after it.
    if (after_resync && run.data_bad) {
      const uint64_t go_on = lha_resync(&stream, here, here);
      if (go_on != at) {
        const std::string text = "the header at offset " + std::to_string(here) +
                                 " found after a damaged one is taken for damaged too: read on at offset " +
                                 std::to_string(go_on);
        emit(run, prefix + text);
        lha_result_passed(run.cmd.archive, text);
        passed += go_on > at ? go_on - at : 0;
        at = go_on;
        if (!start_reader(at)) break;
        continue;
      }
    }
    after_resync = false;
  }

  int result = run.failed || passed > 0 ? LHA_EXIT_FAILED : LHA_EXIT_OK;
  if (not_lzh && not_read) {
    emit(run, prefix + "read error in " + lha_printable(run.cmd.archive) + ": " + dos_error_text(not_read));
    lha_result_archive(run.cmd.archive, "read error in the archive: " + read_error_text(not_read, not_read_place));
    result = LHA_EXIT_USAGE;
  } else if (not_lzh) {
    emit(run, prefix + lha_printable(run.cmd.archive) + " is not an LZH archive, or its first header is damaged");
    lha_result_archive(run.cmd.archive, "not an LZH archive, or its first header is damaged");
    result = LHA_EXIT_USAGE;
  } else if (no_reader) {
    emit(run, prefix + "out of memory");
    lha_result_archive(run.cmd.archive, "out of memory");
    result = LHA_EXIT_USAGE;
  }
  for (size_t i = 0; i < run.cmd.names.size() && result != LHA_EXIT_USAGE; i++) {
    if (run.name_found[i]) continue;
    emit(run, lha_printable(run.cmd.names[i]) +
                  (passed ? " ... not found (a damaged header was passed over)" : " ... not in the archive"));
    lha_result_missing(run.cmd.names[i], passed > 0);
    result = LHA_EXIT_FAILED;
  }
  if (reader) lha_reader_free(reader);
  if (input) lha_input_stream_free(input);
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
