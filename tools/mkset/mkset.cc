/*
 * Turns a TOML manifest into a backup set: list, disk ID files, archives or plain copies, and
 * split volumes, as host folders or disk images. Parser reads the top-level defaults, then the
 * disks and files, and its finish step fills in numbers and folders that span several entries.
 * Writer relies on those being filled in, so a manifest has to pass mkset_parse before
 * mkset_write. Writer builds the set's files in a map from "folder/relative path" to bytes, and
 * mkset_write turns that map into images or host files. Errors travel as a result code plus a text
 * that mostly starts with the manifest position.
 */
#include "tools/mkset/mkset.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <toml++/toml.h>

#include "platform/base/names.h"
#include "platform/base/resets.h"
#include "platform/disk/fat.h"
#include "platform/dos/dos.h"
#include "tools/mkset/lzhpack.h"

namespace fs = std::filesystem;

void mkset_reset_state() { lzhpack_reset_state(); }

// ---------------------------------------------------------------- records

namespace {

// `text` left-aligned in a field of `width` columns.
std::string field(const std::string& text, size_t width) {
  std::string s = text;
  // Text longer than the field is kept whole and pushes the later columns to the right; nothing is
  // cut here.
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

// Puts back the leading zeros that an integer date or time lacks: 50401 becomes "050401".
std::string six_digits(int32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%06ld", long(v));
  return buf;
}

// The relative host path of a set file: format 0 in the root, else in DATA,
// in S%03d (number / 1000) when the disk uses subdirectories.
std::string set_file_name(int format, int32_t number, bool subdirs, const char* ext) {
  // For example format 1, number 12345 and subdirs give "DATA/S012/BU012345.LZH"; format 0 without
  // subdirs gives "BU012345.LZH" in the root of the disk.
  std::string name = format == 0 ? "" : "DATA/";
  char buf[32];
  if (subdirs) {
    std::snprintf(buf, sizeof buf, "S%03ld/", long(number / 1000));
    name += buf;
  }
  std::snprintf(buf, sizeof buf, "BU%06ld.%s", long(number), ext);
  return name + buf;
}

}  // namespace

// Fills fixed columns, counted from 0: the mark at 0, the disk number from 1, the format digit at
// 10, 'D' or a blank at 12, the literal from 14, and the version from 29. Each replace puts in as
// many characters as it takes out, so the line stays 29 long before the version is added. A line
// given in the manifest is returned untouched, even an empty one.
std::string mkset_id_line(const MksetDisk& d, int format) {
  if (d.has_id_line) return d.id_line;
  std::string line(29, ' ');
  line[0] = d.id_mark;
  const std::string number = std::to_string(d.number);
  line.replace(1, number.size(), number);
  line[10] = char('0' + format);
  line[12] = d.subdirs ? 'D' : ' ';
  line.replace(14, 5, "KOLMA");
  return line + d.version;
}

// The parts before the path add up to 1 + 6 + 7 + 7 + 7 + 9 + 2 + 1 = 40 characters, so the path
// starts at column 40 counted from 0. The parser's ranges keep each number at least one character
// shorter than its field, which leaves a blank between columns. A split file has "D" where others
// have the disk number, since its volumes name their own disks.
std::string mkset_file_record(const MksetFile& f) {
  char attr[8];
  std::snprintf(attr, sizeof attr, "%02X", unsigned(f.attr & 0xFF));
  std::string line(1, f.mark);
  line += field(f.split ? "D" : std::to_string(f.disk), 6);
  line += field(std::to_string(f.archive), 7);
  line += field(six_digits(f.date), 7);
  line += field(six_digits(f.time), 7);
  line += std::string(9, ' ');
  line += attr;
  line += ' ';
  return line + f.path;
}

// The fill is padded or cut to exactly 7 characters, because the columns behind it are fixed: 1 +
// 7 + 6 + 7 + 6 + 6 puts the path at column 33 counted from 0.
std::string mkset_volume_record(const std::string& fill, int disk, int32_t archive, int index,
                                int count, const std::string& path) {
  std::string line = "D" + field(fill, 7).substr(0, 7);
  line += field(std::to_string(disk), 6);
  line += field(std::to_string(archive), 7);
  line += field(std::to_string(index), 6);
  line += field(std::to_string(count), 6);
  return line + path;
}

// Without an explicit stored name, a drive and one leading backslash are dropped:
// "A:\DOC\MEMO.TXT" gives "DOC\MEMO.TXT". A first byte of 80h or more is not taken for a drive
// letter. parse_file writes the result back into f.stored, so a later call returns the same name.
std::string mkset_stored_name(const MksetFile& f) {
  if (!f.stored.empty()) return f.stored;
  std::string name = f.path;
  if (name.size() >= 2 && name[1] == ':' && !(uint8_t(name[0]) & 0x80)) name.erase(0, 2);
  if (!name.empty() && name[0] == '\\') name.erase(0, 1);
  return name;
}

// Volumes follow the folder rule of the archives, so those of a format 0 set lie in the root and
// the others under DATA.
std::string mkset_volume_name(int format, int32_t number, bool subdirs) {
  return set_file_name(format, number, subdirs, format == 2 ? "KMV" : "LDV");
}

// ---------------------------------------------------------------- manifest

namespace {

// State of one parse. Each reading method returns false after fail() has set the error text, so
// callers can return at once and the first fault is the one reported. The defaults here are copied
// into each disk and file as its parsing starts, which is why the top-level keys must be read
// before those tables.
struct Parser {
  std::string path;
  std::string base;     // folder of the manifest, for host content files
  std::string error;

  // Defaults from the top of the manifest.
  std::string mark = "#";
  int method = 0;
  int level = 1;
  int32_t date = 960101, time = 120000;
  bool subdirs = false;
  std::string version = "2.00";
  std::string id_mark = "#";
  int list_disk = 1;
  bool list_disk_given = false;
  toml::source_position list_disk_at{};

  bool fail(const toml::source_position& at, const std::string& text) {
    error = path + ":" + std::to_string(at.line ? at.line : 1) + ":" +
            std::to_string(at.column ? at.column : 1) + ": " + text;
    return false;
  }
  bool fail(const toml::node& at, const std::string& text) { return fail(at.source().begin, text); }
  bool fail(const toml::key& at, const std::string& text) { return fail(at.source().begin, text); }
  // For faults that show up once the set is looked at as a whole, when no TOML node is at hand.
  // The caller passes the line it kept, or 1 for the set itself.
  bool fail_line(int line, const std::string& text) {
    toml::source_position at{};
    at.line = toml::source_index(line);
    at.column = 1;
    return fail(at, text);
  }

  // Takes TOML integers alone: 1.0 or "1" is refused. On failure *out is left as it was, so a
  // default set beforehand stays.
  bool integer(const toml::node& v, const std::string& what, int64_t lo, int64_t hi, int64_t* out) {
    const toml::value<int64_t>* n = v.as_integer();
    if (!n) return fail(v, what + " must be an integer");
    if (n->get() < lo || n->get() > hi)
      return fail(v, what + " must be " + std::to_string(lo) + " to " + std::to_string(hi));
    *out = n->get();
    return true;
  }
  // The cast to T is not checked, so lo and hi must both fit in T.
  template <typename T>
  bool small(const toml::node& v, const std::string& what, int64_t lo, int64_t hi, T* out) {
    int64_t n = 0;
    if (!integer(v, what, lo, hi, &n)) return false;
    *out = T(n);
    return true;
  }
  bool boolean(const toml::node& v, const std::string& what, bool* out) {
    const toml::value<bool>* b = v.as_boolean();
    if (!b) return fail(v, what + " must be true or false");
    *out = b->get();
    return true;
  }
  bool utf8(const toml::node& v, const std::string& what, std::string* out) {
    const toml::value<std::string>* s = v.as_string();
    if (!s) return fail(v, what + " must be a string");
    *out = s->get();
    return true;
  }
  // A string of the manifest (UTF-8, %XX for any byte) as Shift-JIS.
  bool sjis(const toml::node& v, const std::string& what, std::string* out) {
    std::string s;
    if (!utf8(v, what, &s)) return false;
    if (!utf8_to_sjis(s, out)) return fail(v, what + " has a character with no Shift-JIS form");
    return true;
  }
  bool one_byte(const toml::node& v, const std::string& what, char* out) {
    std::string s;
    if (!sjis(v, what, &s)) return false;
    // The size is counted in Shift-JIS bytes: a half-width katakana passes, while a kanji, at two
    // bytes, is refused.
    if (s.size() != 1) return fail(v, what + " must be one character");
    *out = s[0];
    return true;
  }
  // The numbers are the ones Writer::archive works with: 0 means stored without jlha, while 5, 6
  // and 7 are handed to jlha as the method.
  bool lzh(const toml::node& v, int* out) {
    std::string s;
    if (!utf8(v, "lzh", &s)) return false;
    if (s == "lh0") *out = 0;
    else if (s == "lh5") *out = 5;
    else if (s == "lh6") *out = 6;
    else if (s == "lh7") *out = 7;
    else return fail(v, "lzh must be \"lh0\", \"lh5\", \"lh6\" or \"lh7\"");
    return true;
  }
  // A date: a TOML date (1980-2079) or the listed YYMMDD as an integer.
  bool list_date(const toml::node& v, int32_t* out) {
    if (const toml::value<toml::date>* d = v.as_date()) {
      const toml::date& x = d->get();
      // The range is what two year digits can tell apart: 80-99 for 1980-1999 and 00-79 for
      // 2000-2079. 1996-03-15 becomes 960315, 2005-04-01 becomes 50401.
      if (x.year < 1980 || x.year > 2079) return fail(v, "date must lie in 1980 to 2079");
      *out = int32_t((x.year % 100) * 10000 + x.month * 100 + x.day);
      return true;
    }
    if (!v.is_integer()) return fail(v, "date must be a date (1996-03-15) or an integer YYMMDD");
    // The integer form gets a range check and no calendar check, so 960231 goes into the list as
    // written. mkset_set_stamp makes its own check before it uses a date for the disks.
    return small(v, "date", 0, 999999, out);
  }
  bool list_time(const toml::node& v, int32_t* out) {
    if (const toml::value<toml::time>* t = v.as_time()) {
      // A fraction of a second is dropped; 23:15:02 becomes 231502.
      const toml::time& x = t->get();
      *out = int32_t(x.hour * 10000 + x.minute * 100 + x.second);
      return true;
    }
    if (!v.is_integer()) return fail(v, "time must be a time (23:15:02) or an integer HHMMSS");
    return small(v, "time", 0, 999999, out);
  }

  bool parse_top_scalar(const std::string& key, const toml::node& v, MksetManifest* m);
  bool parse_disk(const toml::table& t, size_t index, MksetDisk* d);
  bool parse_file(const toml::table& t, MksetFile* f);
  bool parse_volume(const toml::table& t, const MksetFile& f, size_t index, MksetVolume* vol,
                    bool* count_given);
  bool read_host(const toml::node& v, std::string* content);
  bool finish(MksetManifest* m);
};

bool Parser::parse_top_scalar(const std::string& key, const toml::node& v, MksetManifest* m) {
  if (key == "format") return small(v, "format", 0, 2, &m->format);
  if (key == "subdirs") return boolean(v, "subdirs", &subdirs);
  if (key == "version") return sjis(v, "version", &version);
  if (key == "id_mark") return one_byte(v, "id_mark", &id_mark[0]);
  if (key == "list_disk") {
    // finish() needs to know whether the number was asked for. A missing disk is then an error at
    // this position, while the default of 1 may fall back to the first disk.
    list_disk_given = true;
    list_disk_at = v.source().begin;
    return small(v, "list_disk", -32768, 32767, &list_disk);
  }
  if (key == "mark") return one_byte(v, "mark", &mark[0]);
  if (key == "lzh") return lzh(v, &method);
  if (key == "header_level") return small(v, "header_level", 0, 1, &level);
  if (key == "date") return list_date(v, &date);
  if (key == "time") return list_time(v, &time);
  if (key == "final_newline") return boolean(v, "final_newline", &m->final_newline);
  if (key == "volume_fill") {
    if (!sjis(v, "volume_fill", &m->volume_fill)) return false;
    // Counted in Shift-JIS bytes, since this text fills a 7-byte column of the volume records.
    if (m->volume_fill.size() != 7) return fail(v, "volume_fill must be 7 characters");
    return true;
  }
  return fail(v, "unknown key '" + key + "'");
}

bool Parser::parse_disk(const toml::table& t, size_t index, MksetDisk* d) {
  // Disks are numbered from 1 in manifest order unless "number" says otherwise. Numbers may
  // repeat, while folder names may not (see finish).
  d->number = int(index + 1);
  d->subdirs = subdirs;
  d->version = version;
  d->id_mark = id_mark[0];
  bool have_folder = false;
  for (auto&& [k, v] : t) {
    const std::string key(k.str());
    bool ok = true;
    if (key == "folder") {
      ok = utf8(v, "folder", &d->folder);
      // The explicit length 2 makes the NUL byte part of the searched set; without it the literal
      // would end at the slash. A slash must be refused because mkset_write finds a file's disk by
      // cutting its path at the first '/'.
      if (ok && (d->folder.empty() || d->folder == "." || d->folder == ".." ||
                 d->folder.find_first_of(std::string("/\0", 2)) != std::string::npos))
        ok = fail(v, "folder must be one folder name (no '/', not '.' or '..')");
      have_folder = true;
    } else if (key == "number") {
      ok = small(v, "number", -32768, 32767, &d->number);
    } else if (key == "subdirs") {
      ok = boolean(v, "subdirs", &d->subdirs);
    } else if (key == "version") {
      ok = sjis(v, "version", &d->version);
    } else if (key == "id_mark") {
      ok = one_byte(v, "id_mark", &d->id_mark);
    } else if (key == "id") {
      ok = boolean(v, "id", &d->id);
    } else if (key == "id_line") {
      ok = sjis(v, "id_line", &d->id_line);
      // A flag of its own, so that an empty id_line still counts as given.
      d->has_id_line = true;
    } else if (key == "list") {
      ok = boolean(v, "list", &d->list);
    } else if (key == "image") {
      std::string name;
      ok = utf8(v, "image", &name);
      if (ok && !setimage_kind(name, &d->image))
        ok = fail(v, "image must be \"folder\", \"raw\", \"fdi\", \"d88\", \"nfd\", \"nfd1\", \"fdd\", \"dcp\", \"dim\", \"d88multi\", \"scp\", \"hfe\" or \"kryoflux\"");
    } else if (key == "layout") {
      std::string name;
      ok = utf8(v, "layout", &name);
      if (ok && !setimage_layout(name, &d->layout)) ok = fail(v, "layout must be \"2hd\" or \"1440\"");
    } else {
      ok = fail(k, "unknown key '" + key + "' in [[disk]]");
    }
    if (!ok) return false;
  }
  if (!have_folder) return fail(t, "[[disk]] needs a folder");
  return true;
}

bool Parser::read_host(const toml::node& v, std::string* content) {
  std::string name;
  if (!utf8(v, "host", &name)) return false;
  fs::path p = name;
  // Relative names are taken from the manifest's folder, not the current directory, so a manifest
  // gives the same set wherever the tool is started.
  if (p.is_relative()) p = fs::path(base) / p;
  std::ifstream in(p, std::ios::binary);
  if (!in) return fail(v, "cannot read " + p.string() + ": " + std::strerror(errno));
  std::ostringstream s;
  s << in.rdbuf();
  *content = s.str();
  return true;
}

bool Parser::parse_volume(const toml::table& t, const MksetFile& f, size_t index,
                          MksetVolume* vol, bool* count_given) {
  // Volume i goes by default to the i-th disk after the file's own: a file on disk 2 with three
  // volumes uses disks 2, 3 and 4. This reads f.disk and f.path, so the file's other keys must be
  // parsed first.
  vol->disk = f.disk + int(index);
  vol->index = int(index + 1);
  vol->path = f.path;
  // -1 marks a number not given; finish() replaces it. It lies outside the range the key accepts.
  vol->archive = -1;
  for (auto&& [k, v] : t) {
    const std::string key(k.str());
    bool ok = true;
    if (key == "disk") ok = small(v, "disk", -9999, 99999, &vol->disk);
    else if (key == "folder") ok = utf8(v, "folder", &vol->folder);
    else if (key == "archive") ok = small(v, "archive", 0, 999999, &vol->archive);
    else if (key == "size") {
      ok = small(v, "size", 0, int64_t(1) << 30, &vol->size);
      // Size 0 is a valid request, so a flag and not the value tells a sized volume from an open
      // one.
      vol->has_size = true;
    } else if (key == "listed") ok = boolean(v, "listed", &vol->listed);
    else if (key == "store") ok = boolean(v, "store", &vol->store);
    else if (key == "index") ok = small(v, "index", -9999, 99999, &vol->index);
    else if (key == "count") {
      // The default count is the number of volumes, known only when all are parsed. Since zero and
      // negative counts may be asked for, the flag tells the caller which ones to fill in.
      ok = small(v, "count", -9999, 99999, &vol->count);
      *count_given = true;
    } else if (key == "path") ok = sjis(v, "path", &vol->path);
    else ok = fail(k, "unknown key '" + key + "' in a volume");
    if (!ok) return false;
  }
  return true;
}

bool Parser::parse_file(const toml::table& t, MksetFile* f) {
  f->source_line = int(t.source().begin.line);
  f->mark = mark[0];
  f->method = method;
  f->level = level;
  f->date = date;
  f->time = time;
  f->archive = -1;
  // A raw line goes into the list exactly as given. Such an entry takes no number, has no folder
  // and stores nothing, so finish() and Writer::build pass over it.
  if (const toml::node* line = t.get("line")) {
    if (t.size() != 1) return fail(t, "a [[file]] with 'line' has no other key");
    f->raw = true;
    return sjis(*line, "line", &f->line);
  }
  const toml::node* path = t.get("path");
  if (!path) return fail(t, "[[file]] needs a path (or a line)");
  if (!sjis(*path, "path", &f->path)) return false;
  // Keys that depend on other keys are kept as nodes and read after the loop, so the result does
  // not hang on the order in which the table yields its keys.
  const toml::node* content_key = nullptr;
  const toml::node *byte = nullptr, *pattern = nullptr, *size = nullptr, *volumes = nullptr;
  const toml::node* order = nullptr;
  for (auto&& [k, v] : t) {
    const std::string key(k.str());
    bool ok = true;
    // Already read above; the empty branch keeps the key from being reported as unknown.
    if (key == "path") {
    } else if (key == "text" || key == "sjis_text" || key == "host" || key == "size") {
      if (content_key) return fail(k, "a file has one of text, sjis_text, host and size");
      content_key = &v;
      if (key == "text") ok = utf8(v, "text", &f->content);
      else if (key == "sjis_text") ok = sjis(v, "sjis_text", &f->content);
      else if (key == "host") ok = read_host(v, &f->content);
      else size = &v;
    } else if (key == "byte") {
      byte = &v;
    } else if (key == "pattern") {
      pattern = &v;
    } else if (key == "date") {
      ok = list_date(v, &f->date);
    } else if (key == "time") {
      ok = list_time(v, &f->time);
    } else if (key == "attr") {
      ok = small(v, "attr", 0, 255, &f->attr);
    } else if (key == "archive") {
      ok = small(v, "archive", 0, 999999, &f->archive);
    } else if (key == "disk") {
      ok = small(v, "disk", -9999, 99999, &f->disk);
    } else if (key == "folder") {
      ok = utf8(v, "folder", &f->folder);
    } else if (key == "mark") {
      ok = one_byte(v, "mark", &f->mark);
    } else if (key == "stored") {
      ok = sjis(v, "stored", &f->stored);
      if (ok && f->stored.empty()) ok = fail(v, "stored must not be empty");
    } else if (key == "listed") {
      ok = boolean(v, "listed", &f->listed);
    } else if (key == "store") {
      ok = boolean(v, "store", &f->store);
    } else if (key == "lzh") {
      ok = lzh(v, &f->method);
    } else if (key == "header_level") {
      ok = small(v, "header_level", 0, 1, &f->level);
    } else if (key == "bad_crc") {
      ok = boolean(v, "bad_crc", &f->bad_crc);
    } else if (key == "volumes") {
      volumes = &v;
    } else if (key == "volume_order") {
      order = &v;
    } else if (key == "volumes_first") {
      ok = boolean(v, "volumes_first", &f->volumes_first);
    } else {
      ok = fail(k, "unknown key '" + key + "' in [[file]]");
    }
    if (!ok) return false;
  }
  if ((byte || pattern) && !size) return fail(byte ? *byte : *pattern, "byte and pattern go with size");
  if (size) {
    uint64_t n = 0;
    // The limit is 2^28 bytes (256 MB); the content is held in memory as a whole.
    if (!small(*size, "size", 0, int64_t(1) << 28, &n)) return false;
    if (byte && pattern) return fail(*pattern, "a file has byte or pattern, not both");
    if (byte) {
      int b = 0;
      if (!small(*byte, "byte", 0, 255, &b)) return false;
      f->content.assign(n, char(b));
    } else if (pattern) {
      std::string p;
      if (!sjis(*pattern, "pattern", &p)) return false;
      if (p.empty()) return fail(*pattern, "pattern must not be empty");
      // The last repeat is cut to fit: size 5 with pattern "AB" gives "ABABA". The cut is made by
      // bytes and may fall inside a two-byte character.
      f->content.reserve(n);
      while (f->content.size() < n) f->content += p.substr(0, n - f->content.size());
    } else {
      // A fixed pseudo-random sequence, its seed taken from the path, so that
      // files of the same size differ and compressors have work to do.
      uint32_t x = 0x9E3779B9u ^ lzhpack_crc16(f->path);
      // An xorshift generator, of which the top byte of each state is used. It would be stuck at 0
      // if it ever started there, but the CRC changes only the low 16 bits of the constant, so the
      // seed cannot be 0. The same path and size give the same bytes on each run; a change here
      // changes the content of existing sets.
      f->content.resize(n);
      for (uint64_t i = 0; i < n; i++) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        f->content[i] = char(x >> 24);
      }
    }
  }
  // Done after the loop because it needs both the path and a "stored" key, if there is one.
  f->stored = mkset_stored_name(*f);
  if (volumes) {
    const toml::array* a = volumes->as_array();
    if (!a || a->empty()) return fail(*volumes, "volumes must be a non-empty array of tables");
    f->split = true;
    std::vector<bool> count_given;
    for (size_t i = 0; i < a->size(); i++) {
      const toml::table* vt = a->get(i)->as_table();
      if (!vt) return fail(*a->get(i), "a volume must be a table");
      MksetVolume vol;
      bool given = false;
      if (!parse_volume(*vt, *f, i, &vol, &given)) return false;
      f->volumes.push_back(vol);
      count_given.push_back(given);
    }
    for (size_t i = 0; i < f->volumes.size(); i++)
      if (!count_given[i]) f->volumes[i].count = int(f->volumes.size());
  }
  if (order) {
    const toml::array* a = order->as_array();
    if (!f->split) return fail(*order, "volume_order goes with volumes");
    // Positions count from 1, so slot 0 stays unused. The right length, the range check and the
    // test for repeats together prove that the list is a permutation; Writer::list indexes the
    // volumes with it unchecked. [2, 1] lists the second volume first.
    std::vector<bool> seen(f->volumes.size() + 1, false);
    if (!a || a->size() != f->volumes.size())
      return fail(*order, "volume_order must list every volume once (1 to " +
                              std::to_string(f->volumes.size()) + ")");
    for (const toml::node& n : *a) {
      int i = 0;
      if (!small(n, "a volume position", 1, int64_t(f->volumes.size()), &i)) return false;
      if (seen[i]) return fail(n, "volume " + std::to_string(i) + " is listed twice");
      seen[i] = true;
      f->volume_order.push_back(i);
    }
  }
  if (f->volumes_first && !f->split) return fail(t, "volumes_first goes with volumes");
  return true;
}

}  // namespace

namespace {

// The folder a file or volume is written to: the one named, else the first
// disk of its number. False when there is none.
bool resolve_folder(const MksetManifest& m, int disk, std::string* folder) {
  // A folder named in the manifest is only checked, and a number is looked up, the first disk
  // winning when several share it. On failure *folder keeps its value, so the caller can tell the
  // two cases apart by whether it is empty.
  if (!folder->empty()) {
    for (const MksetDisk& d : m.disks)
      if (d.folder == *folder) return true;
    return false;
  }
  for (const MksetDisk& d : m.disks)
    if (d.number == disk) {
      *folder = d.folder;
      return true;
    }
  return false;
}

// Settles what needs the whole set. The order matters: numbers are given out before members are
// grouped by archive number, and folders are resolved before the folders within a group are
// compared.
bool Parser::finish(MksetManifest* m) {
  if (m->disks.empty()) return fail_line(1, "the set needs at least one [[disk]]");
  std::set<std::string> folders;
  bool any_list = false;
  for (const MksetDisk& d : m->disks) {
    // The folder name is the key that files and images are sorted by, so two disks with one folder
    // would run into each other.
    if (!folders.insert(d.folder).second)
      return fail_line(1, "disk folder '" + d.folder + "' is given twice");
    any_list = any_list || d.list;
  }
  // list_disk = 0 asks for a set without a list, and a disk with its own list = true overrides the
  // search. Otherwise the first disk of that number holds it.
  if (!any_list && list_disk != 0) {
    MksetDisk* holder = nullptr;
    for (MksetDisk& d : m->disks)
      if (!holder && d.number == list_disk) holder = &d;
    if (!holder && !list_disk_given) holder = &m->disks[0];   // a set without a disk 1
    if (!holder) return fail(list_disk_at, "no disk " + std::to_string(list_disk) + " for the list");
    holder->list = true;
  }
  // Archive and volume numbers not given: one more than the highest number
  // given or taken before, in manifest order.
  int32_t counter = 0;
  // For example, files with no number, 10 and no number get 1, 10 and 11. A given number that is
  // lower than the counter is kept and does not pull the counter back.
  for (MksetFile& f : m->files) {
    if (f.raw) continue;
    if (f.split) {
      // The record of a split file shows 0 unless told otherwise and takes no number from the
      // counter; the volumes take theirs in its place.
      if (f.archive < 0) f.archive = 0;
      counter = std::max(counter, f.archive);
      for (MksetVolume& v : f.volumes) {
        if (v.archive < 0) v.archive = ++counter;
        counter = std::max(counter, v.archive);
      }
    } else {
      if (f.archive < 0) f.archive = ++counter;
      counter = std::max(counter, f.archive);
    }
    // Six digits is what the BU names and the list columns are laid out for. Given numbers are
    // limited when read, so this catches the ones counted up, for instance after a file numbered
    // 999999.
    if (f.archive > 999999) return fail_line(f.source_line, "archive numbers run past 999999");
  }
  std::map<int32_t, const MksetFile*> group_head;   // format 0: first member of each archive
  for (MksetFile& f : m->files) {
    if (f.raw) continue;
    // A file that is listed but not stored may name a disk that the set does not have.
    if (f.store && !resolve_folder(*m, f.disk, &f.folder))
      return fail_line(f.source_line, f.folder.empty()
                                          ? "no disk " + std::to_string(f.disk) + " in the set"
                                          : "no disk folder '" + f.folder + "' in the set");
    for (MksetVolume& v : f.volumes) {
      if (v.archive > 999999) return fail_line(f.source_line, "volume numbers run past 999999");
      if (v.store && f.store && !resolve_folder(*m, v.disk, &v.folder))
        return fail_line(f.source_line,
                         v.folder.empty() ? "no disk " + std::to_string(v.disk) + " for a volume"
                                          : "no disk folder '" + v.folder + "' for a volume");
    }
    // Files with one number become members of one archive, which Writer::build makes with the
    // method, level and folder of the first. A later member that differs would be packed in
    // another way than asked, so it is refused. emplace keeps the entry already there, which makes
    // the head the first member; the pointers hold because m->files does not grow here.
    if (m->format == 0 && !f.split && f.store) {
      auto [it, fresh] = group_head.emplace(f.archive, &f);
      const MksetFile& head = *it->second;
      if (!fresh && (head.method != f.method || head.level != f.level || head.folder != f.folder))
        return fail_line(f.source_line, "archive " + std::to_string(f.archive) +
                                            " is given another disk, lzh or header_level than"
                                            " its first file (line " +
                                            std::to_string(head.source_line) + ")");
    }
  }
  return true;
}

}  // namespace

// Anything the caller had in *m is lost, as it is reset before parsing. After a failure *m may be
// partly filled and must not be written. The path serves for messages and for finding host files;
// an empty one makes the current directory the base.
int mkset_parse(const std::string& text, const std::string& path, MksetManifest* m,
                std::string* error) {
  Parser p;
  p.path = path;
  std::error_code ec;
  p.base = fs::absolute(fs::path(path.empty() ? "mkset.toml" : path), ec).parent_path().string();
  *m = MksetManifest();
  m->source = path;
  toml::table root;
  try {
    root = toml::parse(std::string_view(text), std::string_view(path));
  } catch (const toml::parse_error& e) {
    p.fail(e.source().begin, std::string(e.description()));
    if (error) *error = p.error;
    return MKSET_BAD_MANIFEST;
  }
  bool ok = true;
  bool have_format = false;
  // A first pass over the plain keys, skipping the tables, so that the defaults are complete
  // before a disk or file copies them.
  for (auto&& [k, v] : root) {
    const std::string key(k.str());
    if (key == "disk" || key == "file") continue;
    if (key == "format") have_format = true;
    if (!(ok = p.parse_top_scalar(key, v, m))) break;
  }
  if (ok && !have_format) ok = p.fail_line(1, "the manifest needs format = 0, 1 or 2");
  for (const char* name : {"disk", "file"}) {
    const toml::node* v = ok ? root.get(name) : nullptr;
    if (!v) continue;
    const toml::array* a = v->as_array();
    // This check is what allows as_table() below to be dereferenced without a test.
    if (!a || !a->is_array_of_tables()) {
      ok = p.fail(*v, std::string("'") + name + "' must be an array of tables [[" + name + "]]");
      break;
    }
    for (size_t i = 0; ok && i < a->size(); i++) {
      const toml::table& t = *a->get(i)->as_table();
      if (name[0] == 'd') {
        MksetDisk d;
        ok = p.parse_disk(t, i, &d);
        m->disks.push_back(d);
      } else {
        MksetFile f;
        ok = p.parse_file(t, &f);
        m->files.push_back(f);
      }
    }
  }
  if (ok) ok = p.finish(m);
  // The top-level date and time serve twice: as the default of each file, copied earlier, and here
  // as the date of the set, which mkset_set_stamp reads.
  m->date = p.date;
  m->time = p.time;
  if (!ok) {
    if (error) *error = p.error;
    return MKSET_BAD_MANIFEST;
  }
  return MKSET_OK;
}

int mkset_load(const std::string& path, MksetManifest* m, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = path + ": " + std::strerror(errno);
    // An unreadable manifest gives the same code as a faulty one; the text tells them apart.
    return MKSET_BAD_MANIFEST;
  }
  std::ostringstream s;
  s << in.rdbuf();
  return mkset_parse(s.str(), path, m, error);
}

// ---------------------------------------------------------------- writing

namespace {

// Builds the set in memory and touches no host file. It keeps a reference to the manifest, which
// must outlive it. The sorted map lets mkset_write pick out one disk's files as a run of keys with
// the same prefix.
struct Writer {
  const MksetManifest& m;
  std::string error;
  std::map<std::string, std::string> files;   // relative host path -> bytes
  std::map<std::string, int> origin;          // relative host path -> manifest line

  explicit Writer(const MksetManifest& manifest) : m(manifest) {}

  int fail(int code, int line, const std::string& text) {
    error = m.source + ":" + std::to_string(line) + ":1: " + text;
    return code;
  }
  const MksetDisk& disk(const std::string& folder) const {
    for (const MksetDisk& d : m.disks)
      if (d.folder == folder) return d;
    return m.disks[0];   // resolved by the parser: never reached
  }
  int add(const std::string& folder, const std::string& rel, const std::string& bytes, int line) {
    const std::string path = folder + "/" + rel;
    // Refuses instead of overwriting: two format 1 files both given archive = 5 on one disk would
    // share a name. The message gives both manifest lines.
    if (files.count(path))
      return fail(MKSET_BAD_MANIFEST, line,
                  path + " is written twice (also from line " + std::to_string(origin[path]) + ")");
    files[path] = bytes;
    origin[path] = line;
    return MKSET_OK;
  }
  LzhMember member(const MksetFile& f) const {
    LzhMember mb;
    mb.name = f.stored;
    mb.data = f.content;
    mb.stamp = lzhpack_dos_stamp(f.date, f.time);
    mb.attr = uint8_t(f.attr);
    mb.bad_crc = f.bad_crc;
    return mb;
  }
  int archive(const std::vector<LzhMember>& members, int method, int level, int line,
              std::string* out) {
    std::string why;
    const int rc = method == 0 ? lzhpack_stored(members, level, out, &why)
                               : lzhpack_jlha(members, level, method, out, &why);
    // The archiver code covers both routes, so a name too long for a stored header is reported
    // this way as well as a failure of jlha.
    if (rc != LZHPACK_OK) return fail(MKSET_ARCHIVER, line, why);
    return MKSET_OK;
  }
  int split(const MksetFile& f);
  int build();
  std::string list() const;
};

int Writer::split(const MksetFile& f) {
  std::string bytes = f.content;
  // Format 2 cuts the file's own bytes. The other formats first pack the file into an archive of
  // one member and cut that, so volume sizes then refer to the archive, whose size depends on the
  // packing.
  if (m.format != 2) {
    int rc = archive({member(f)}, f.method, f.level, f.source_line, &bytes);
    if (rc != MKSET_OK) return rc;
  }
  // Sized volumes take their sizes; the others share the rest evenly, the
  // last of them taking what is left over.
  uint64_t fixed = 0;
  size_t open = 0;
  for (const MksetVolume& v : f.volumes) {
    if (v.has_size) fixed += v.size;
    else open++;
  }
  // With at least one open volume the fixed sizes may leave bytes over; with none they must match
  // the total exactly.
  if (fixed > bytes.size() || (open == 0 && fixed != bytes.size()))
    return fail(MKSET_BAD_MANIFEST, f.source_line,
                "the volume sizes add up to " + std::to_string(fixed) + ", the " +
                    std::string(m.format == 2 ? "file" : "archive") + " has " +
                    std::to_string(bytes.size()) + " bytes");
  const uint64_t rest = bytes.size() - fixed;
  uint64_t at = 0;
  size_t opened = 0;
  for (const MksetVolume& v : f.volumes) {
    uint64_t n = v.size;
    // With 101 bytes, one volume sized 40 and two open ones, rest is 61: the first open volume
    // gets 30, the last 61 - 30 = 31. The division is reached only for an open volume, so open is
    // not 0 here.
    if (!v.has_size) n = ++opened == open ? rest - (rest / open) * (open - 1) : rest / open;
    // A volume that is not stored still uses up its bytes, because `at` moves on below; the
    // volumes after it keep their right contents and only this file is absent from the set.
    if (v.store) {
      const std::string rel = mkset_volume_name(m.format, v.archive, disk(v.folder).subdirs);
      int rc = add(v.folder, rel, bytes.substr(at, n), f.source_line);
      if (rc != MKSET_OK) return rc;
    }
    at += n;
  }
  return MKSET_OK;
}

int Writer::build() {
  for (const MksetDisk& d : m.disks) {
    // These two files go straight into the map and not through add(), as they come from no file
    // entry. Each disk marked for a list gets the same text.
    if (d.id) files[d.folder + "/KMADSKNO.TXT"] = mkset_id_line(d, m.format) + "\r\n";
    if (d.list) files[d.folder + "/KOLMA.LST"] = list();
  }
  // Format 0: the archives, members in manifest order.
  std::map<int32_t, std::vector<const MksetFile*>> groups;
  // The map sorts by number; this vector keeps the order in which the archives first appear in the
  // manifest.
  std::vector<int32_t> group_order;
  for (const MksetFile& f : m.files) {
    if (f.raw || !f.store) continue;
    int rc = MKSET_OK;
    if (f.split) {
      rc = split(f);
    } else if (m.format == 0) {
      // The lookup creates an empty group for a new number, which is how the first member is
      // recognised.
      if (groups[f.archive].empty()) group_order.push_back(f.archive);
      groups[f.archive].push_back(&f);
    } else if (m.format == 1) {
      std::string bytes;
      rc = archive({member(f)}, f.method, f.level, f.source_line, &bytes);
      if (rc == MKSET_OK)
        rc = add(f.folder, set_file_name(1, f.archive, disk(f.folder).subdirs, "LZH"), bytes,
                 f.source_line);
    } else {
      rc = add(f.folder, set_file_name(2, f.archive, disk(f.folder).subdirs, "KMA"), f.content,
               f.source_line);
    }
    if (rc != MKSET_OK) return rc;
  }
  // The archives are made in a second step, since members of one archive need not stand next to
  // each other in the manifest. Taking method, level and folder from the first member is sound
  // because Parser::finish refuses groups that differ in them.
  for (int32_t n : group_order) {
    const std::vector<const MksetFile*>& g = groups[n];
    std::vector<LzhMember> members;
    for (const MksetFile* f : g) members.push_back(member(*f));
    std::string bytes;
    int rc = archive(members, g[0]->method, g[0]->level, g[0]->source_line, &bytes);
    if (rc == MKSET_OK)
      rc = add(g[0]->folder, set_file_name(0, n, disk(g[0]->folder).subdirs, "LZH"), bytes,
               g[0]->source_line);
    if (rc != MKSET_OK) return rc;
  }
  return MKSET_OK;
}

std::string Writer::list() const {
  std::vector<std::string> lines;
  for (const MksetFile& f : m.files) {
    if (f.raw) {
      lines.push_back(f.line);
      continue;
    }
    // An unlisted split file loses its volume records too, whatever their own "listed" says.
    if (!f.listed) continue;
    if (!f.split) {
      lines.push_back(mkset_file_record(f));
      continue;
    }
    std::vector<std::string> vols;
    for (size_t i = 0; i < f.volumes.size(); i++) {
      // volume_order counts from 1, the vector from 0. With order [2, 1], round 0 takes
      // f.volumes[1].
      const size_t at = f.volume_order.empty() ? i : size_t(f.volume_order[i] - 1);
      const MksetVolume& v = f.volumes[at];
      if (v.listed)
        vols.push_back(mkset_volume_record(m.volume_fill, v.disk, v.archive, v.index, v.count, v.path));
    }
    if (!f.volumes_first) lines.push_back(mkset_file_record(f));
    lines.insert(lines.end(), vols.begin(), vols.end());
    if (f.volumes_first) lines.push_back(mkset_file_record(f));
  }
  std::string out;
  for (size_t i = 0; i < lines.size(); i++) {
    out += lines[i];
    // CR LF stands between lines; after the last one it depends on final_newline.
    if (m.final_newline || i + 1 < lines.size()) out += "\r\n";
  }
  return out;
}

}  // namespace

// A negative kind or layout on a disk means that it names none of its own, and the value of the
// whole set applies.
int mkset_disk_image(const MksetManifest& m, const MksetDisk& d) { return d.image >= 0 ? d.image : m.image; }
int mkset_disk_layout(const MksetManifest& m, const MksetDisk& d) { return d.layout >= 0 ? d.layout : m.layout; }

std::string mkset_disk_name(const MksetManifest& m, const MksetDisk& d) {
  // The disks of a multi-disk image share one output name, so this name does not tell them apart;
  // mkset_write handles that case on its own.
  if (mkset_disk_image(m, d) == SETIMAGE_D88_MULTI) return SETIMAGE_MULTI_NAME;
  return d.folder + setimage_extension(mkset_disk_image(m, d), mkset_disk_layout(m, d));
}

void mkset_set_stamp(const MksetManifest& m, uint16_t* date, uint16_t* time) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 960315 comes apart as year 96, month 3, day 15.
  const int yy = m.date / 10000, month = m.date / 100 % 100, day = m.date % 100;
  const bool leap = yy % 4 == 0;   // 1980-2079 as the list's years read: 2000 is a leap year too
  // The month test must come first, as it guards the index into days. The parser lets integer
  // dates such as 960231 through, and for one that is no real date or time the stamp falls back to
  // noon on 1996-01-01.
  const bool real = month >= 1 && month <= 12 && day >= 1 && day <= days[month - 1] + (month == 2 && leap) &&
                    m.time / 10000 < 24 && m.time / 100 % 100 < 60 && m.time % 100 < 60;
  const uint32_t stamp = real ? lzhpack_dos_stamp(m.date, m.time) : lzhpack_dos_stamp(960101, 120000);
  *date = uint16_t(stamp >> 16);
  *time = uint16_t(stamp);
}

namespace {

// The set's date and attribute on a host file or directory of a folder disk:
// the mtime, and user.DOSATTRIB as the machine's DOS layer keeps it (a file
// system without extended attributes keeps the date alone). 0 or errno.
int stamp_host(const fs::path& p, bool dir, int64_t when) {
  if (!dir) {
    const std::string value = dos_attr_encode(0x20);
    if (lsetxattr(p.c_str(), "user.DOSATTRIB", value.data(), value.size(), 0) != 0 && errno != ENOTSUP)
      return errno;
  }
  struct timespec ts[2];
  // Slot 0 is the access time and slot 1 the modification time; both get the set's date.
  ts[0].tv_sec = ts[1].tv_sec = time_t(when);
  ts[0].tv_nsec = ts[1].tv_nsec = 0;
  return utimensat(AT_FDCWD, p.c_str(), ts, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

}  // namespace

bool mkset_flux_spot(const std::string& text, int what, MksetFluxSpot* spot) {
  *spot = MksetFluxSpot();
  spot->what = what;
  spot->text = text;
  std::string rest = text;
  // The first colon ends the disk name: "DISK1:DOC\A.TXT@1024" gives disk DISK1, path DOC\A.TXT
  // and offset 1024. A drive letter would thus be read as a disk name.
  size_t colon = rest.find(':');
  if (colon != std::string::npos) {
    spot->disk = rest.substr(0, colon);
    rest = rest.substr(colon + 1);
    if (spot->disk.empty()) return false;
  }
  size_t at = rest.rfind('@');
  if (at != std::string::npos) {
    const std::string off = rest.substr(at + 1);
    // Digits alone, nine at most, keep stoul from throwing and the value, up to 999999999, within
    // 32 bits.
    if (at == 0 || off.empty() || off.find_first_not_of("0123456789") != std::string::npos || off.size() > 9) return false;
    spot->offset = uint32_t(std::stoul(off));
    return utf8_to_sjis(rest.substr(0, at), &spot->path);
  }
  unsigned c, h, r;
  char end;
  // The extra %c catches trailing text: "0/1/3" converts three items, "0/1/3x" four, which is
  // refused. Sectors count from 1, cylinders and heads from 0.
  if (std::sscanf(rest.c_str(), "%u/%u/%u%c", &c, &h, &r, &end) != 3 || c > 255 || h > 1 || r < 1 || r > 255) return false;
  spot->c = c, spot->h = h, spot->r = r;
  return true;
}

namespace {

// The flux image of one disk: its flat sectors with the spots that fall on
// it damaged, as fluxwrite makes it; each file under the disk's name (a
// KryoFlux folder's files under NAME/). *matched notes the spots that found
// their sector. MKSET_OK, or MKSET_USAGE for a spot off this disk.
int flux_disk(const MksetManifest& m, const MksetDisk& d, int kind, const std::string& name,
              const std::vector<uint8_t>& flat, std::vector<bool>* matched,
              std::map<std::string, std::vector<uint8_t>>* images, std::string* why) {
  ImageGeometry g;
  image_geometry_for_size(flat.size(), &g);
  FluxWriteOptions o = m.flux;
  o.container = kind == SETIMAGE_SCP ? FLUXW_SCP : kind == SETIMAGE_HFE ? FLUXW_HFE : FLUXW_KRYOFLUX;
  o.seed = m.flux.seed;
  // Mixing the name into the seed gives the disks of a set different random deviations, while the
  // same name and options give the same seed again.
  for (char ch : name) o.seed = o.seed * 31 + uint8_t(ch);
  FatVolume v;
  // The file system is needed only for spots given by path, so a failure is noted here and
  // reported when such a spot comes up.
  bool mounted = image_open_flat(flat.data(), flat.size(), g, &v.image) == IMAGE_OK && fat_mount(&v) == FAT_OK;
  for (size_t i = 0; i < m.flux_spots.size(); i++) {
    const MksetFluxSpot& s = m.flux_spots[i];
    // A spot that names no disk is tried on each flux disk. Given as C/H/R it must then exist on
    // all of them; given by path it is passed over on disks without that file.
    if (!s.disk.empty() && s.disk != d.folder) continue;
    uint32_t lba;
    if (s.path.empty()) {
      if (s.r > g.sectors || s.c >= g.cylinders) return *why = s.text + " is not on " + name, MKSET_USAGE;
      // With 2 heads and 8 sectors, 1/0/1 gives (1 * 2 + 0) * 8 + 1 - 1 = sector 16. The - 1 is
      // there because R counts from 1.
      lba = (s.c * g.heads + s.h) * g.sectors + s.r - 1;
    } else {
      FatEntry e;
      if (!mounted || fat_lookup(&v, s.path.data(), s.path.size(), &e) != FAT_OK) {
        if (s.disk.empty()) continue;
        return *why = s.text + ": no such file on " + name, MKSET_USAGE;
      }
      if (fat_sector_of(&v, &e, s.offset, &lba) != FAT_OK) return *why = s.text + ": past the end of the file", MKSET_USAGE;
    }
    (*matched)[i] = true;
    o.damage.push_back({lba, s.what});
  }
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
  if (fluxwrite(flat, g, o, &files, why) != FLUXW_OK) return MKSET_USAGE;
  // An empty file name stands for a container in one file, which takes the disk's own name.
  // Otherwise the slash in the key tells mkset_write to make a folder first.
  for (auto& [file, bytes] : files) (*images)[file.empty() ? name : name + "/" + file] = std::move(bytes);
  return MKSET_OK;
}

}  // namespace

int mkset_write(const MksetManifest& m, const std::string& outdir, std::string* error) {
  Writer w(m);
  // Everything is made in memory first, images included, so that a manifest
  // fault, a failed archiver or a disk too full leaves no half-written set.
  int rc = w.build();
  if (rc != MKSET_OK) {
    if (error) *error = w.error;
    return rc;
  }
  auto fail = [&](int code, const std::string& text) {
    if (error) *error = text;
    return code;
  };
  std::map<std::string, const MksetDisk*> named;
  std::vector<const MksetDisk*> multi;   // the disks of set.d88, in the manifest's order
  for (const MksetDisk& d : m.disks) {
    if (mkset_disk_image(m, d) == SETIMAGE_D88_MULTI) multi.push_back(&d);
    // Two disks may share an output name only when both belong to the multi-disk image. Otherwise
    // one would overwrite the other, for instance when a folder disk is called like another disk's
    // image file.
    auto [it, fresh] = named.emplace(mkset_disk_name(m, d), &d);
    if (!fresh && mkset_disk_image(m, d) == SETIMAGE_D88_MULTI && mkset_disk_image(m, *it->second) == SETIMAGE_D88_MULTI)
      continue;
    if (!fresh)
      return fail(MKSET_BAD_MANIFEST, m.source + ":1:1: disks '" + it->second->folder + "' and '" + d.folder +
                                          "' would both be written as " + it->first);
  }
  uint16_t date, time;
  mkset_set_stamp(m, &date, &time);
  std::map<std::string, std::vector<uint8_t>> images;   // by name in the output folder
  std::vector<bool> matched(m.flux_spots.size(), false);
  std::vector<const MksetDisk*> imaged;
  for (const auto& [name, d] : named)
    if (mkset_disk_image(m, *d) != SETIMAGE_FOLDER && mkset_disk_image(m, *d) != SETIMAGE_D88_MULTI) imaged.push_back(d);
  // The disks of the multi-disk image come last and in manifest order, since their bytes are
  // appended to one image; taken from the sorted map they would be just one entry.
  imaged.insert(imaged.end(), multi.begin(), multi.end());
  for (const MksetDisk* d : imaged) {
    const std::string name = mkset_disk_name(m, *d);
    const int kind = mkset_disk_image(m, *d);
    std::vector<SetImageFile> files;
    const std::string prefix = d->folder + "/";
    // The slash at the end of the prefix keeps DISK1 from picking up the files of DISK10. The
    // entries collected point into w.files, which must not change while they are in use.
    for (auto it = w.files.lower_bound(prefix); it != w.files.end() && it->first.rfind(prefix, 0) == 0; ++it)
      files.push_back({it->first.substr(prefix.size()), &it->second});
    std::string label, why;
    if (!utf8_to_sjis(d->folder, &label)) label.clear();
    // Formats 1 and 2 ask for the DATA directory even on a disk that holds no file in it, as the
    // folder disks below do.
    const std::vector<std::string> dirs = m.format != 0 ? std::vector<std::string>{"DATA"} : std::vector<std::string>{};
    const bool flux = setimage_is_flux(kind);
    std::vector<uint8_t> bytes;
    // A flux image starts as plain sectors, so the disk is built raw first and flux_disk turns the
    // result into flux.
    rc = setimage_build(flux ? SETIMAGE_RAW : kind, mkset_disk_layout(m, *d), label, dirs, files, date, time, 0x20,
                        &bytes, &why);
    if (rc != SETIMAGE_OK) return fail(MKSET_DISK_FULL, (kind == SETIMAGE_D88_MULTI ? d->folder + " in " : "") + name + ": " + why);
    if (flux) {
      if ((rc = flux_disk(m, *d, kind, name, bytes, &matched, &images, &why)) != MKSET_OK) return fail(rc, why);
      continue;
    }
    // A disk of set.d88 follows the one before it: its size dword says where the next begins.
    images[name].insert(images[name].end(), bytes.begin(), bytes.end());
  }
  for (size_t i = 0; i < matched.size(); i++) {
    // Catches a path found on no disk, and also flux spots given for a set without any flux image.
    // It stands before the first write to the host.
    if (!matched[i]) return fail(MKSET_USAGE, m.flux_spots[i].text + " names no sector of a flux image disk");
  }

  auto host_fail = [&](const fs::path& p, const std::string& text) {
    return fail(MKSET_HOST_ERROR, p.string() + ": " + text);
  };
  std::error_code ec;
  fs::create_directories(outdir, ec);
  if (ec) return host_fail(outdir, ec.message());
  for (const auto& entry : named) {
    const fs::path p = fs::path(outdir) / entry.first;
    // symlink_status does not follow links, so a dangling link counts as existing too. All names
    // are tested before the first one is created.
    if (fs::exists(fs::symlink_status(p, ec))) return host_fail(p, "exists already");
  }
  // Derived from the DOS stamp and not from the manifest, so that host times have the same
  // two-second steps as those on the images.
  const int64_t when = dos_time_to_host(date, time);
  std::set<fs::path> dirs;   // of folder disks, dated once their files are in
  for (const MksetDisk& d : m.disks) {
    if (mkset_disk_image(m, d) != SETIMAGE_FOLDER) continue;
    const fs::path p = fs::path(outdir) / d.folder;
    fs::create_directory(p, ec);
    if (ec) return host_fail(p, ec.message());
    if (m.format != 0) {
      fs::create_directory(p / "DATA", ec);
      if (ec) return host_fail(p / "DATA", ec.message());
      dirs.insert(p / "DATA");
    }
  }
  for (const auto& [rel, bytes] : w.files) {
    // Image disks are skipped here, as their files are already inside an image. The part before
    // the first '/' is the disk's folder.
    if (mkset_disk_image(m, w.disk(rel.substr(0, rel.find('/')))) != SETIMAGE_FOLDER) continue;
    const fs::path p = fs::path(outdir) / rel;
    fs::create_directories(p.parent_path(), ec);
    if (ec) return host_fail(p.parent_path(), ec.message());
    // For DISK1/DATA/S012/BU012345.LZH this notes DISK1/DATA/S012 and DISK1/DATA, then stops at
    // DISK1, which has no parent; the disk folder itself keeps its host date.
    for (fs::path dir = fs::path(rel).parent_path(); dir.has_parent_path(); dir = dir.parent_path())
      dirs.insert(fs::path(outdir) / dir);
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    // Closing flushes the buffer, so a write that fails only then still shows in the test below.
    // The stamp has to wait for it as well, since a later write would move the modification time.
    out.close();
    if (!out) return host_fail(p, std::strerror(errno));
    if (int e = stamp_host(p, false, when)) return host_fail(p, std::strerror(e));
  }
  // Creating a file changes the modification time of its directory, so the directories can be
  // dated only after all files are in.
  for (const fs::path& p : dirs)
    if (int e = stamp_host(p, true, when)) return host_fail(p, std::strerror(e));
  for (const auto& [name, bytes] : images) {
    std::string why;
    if (name.find('/') != std::string::npos) {   // a KryoFlux folder's stream
      // Runs for each stream of the folder; create_directory reports no error when the directory
      // is already there.
      fs::create_directory(fs::path(outdir) / name.substr(0, name.find('/')), ec);
      if (ec) return host_fail(fs::path(outdir) / name.substr(0, name.find('/')), ec.message());
    }
    if (setimage_save((fs::path(outdir) / name).string(), bytes, &why) != SETIMAGE_OK)
      return fail(MKSET_HOST_ERROR, why);
  }
  return MKSET_OK;
}

// Ties mkset_reset_state to the program's common reset, so the jlha program name that tests change
// is put back with the other state.
RESET_REGISTER(mkset_reset_state, RESET_STAGE_PROGRAM);
