// The machine file: parsing, the lookup order, the built-in default, the
// start state and the state handed to child programs.
#include "platform/machine.h"
#include "platform/text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <toml++/toml.h>

#include "platform/critical.h"
#include "platform/dos.h"
#include "platform/fkeys.h"
#include "platform/floppy.h"
#include "platform/hostpath.h"
#include "platform/lio.h"
#include "platform/memory.h"
#include "platform/names.h"

// The one machine of this process. machine_parse and machine_set_default replace it as a whole;
// machine_start, machine_state_encode and machine_state_apply work from it.
MachineConfig machine;

namespace {

// ---------------------------------------------------------------- helpers

bool is_lead_byte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// ASCII a-z to upper case, as DOS does with variable names; the second
// byte of a double-byte character is left alone.
void upper_ascii(std::string* s) {
  for (size_t i = 0; i < s->size(); i++) {
    unsigned char b = static_cast<unsigned char>((*s)[i]);
    // A trail byte can have the code of a small letter: 83h 61h must not become 83h 41h, which is
    // another character.
    if (is_lead_byte(b))
      i++;
    else if (b >= 'a' && b <= 'z')
      (*s)[i] = char(b - 'a' + 'A');
  }
}

// stat follows symlinks, so a link to a folder counts as a folder here, unlike in scan_disks.
bool is_dir(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string current_dir() {
  // With a null buffer glibc allocates the result, so it must be freed here; free also accepts the
  // null of a failed call.
  char* cwd = getcwd(nullptr, 0);
  std::string s = cwd ? cwd : ".";
  std::free(cwd);
  return s;
}

// `rel` made absolute against `base` and lexically cleaned ("a/./b/../c" ->
// "a/c"), without a trailing slash.
std::string absolute_path(const std::string& base, const std::string& rel) {
  std::string full = !rel.empty() && rel[0] == '/' ? rel : base + "/" + rel;
  std::vector<std::string> parts;
  size_t i = 0;
  // Running up to i == full.size() also handles the last component, which has no slash after it.
  // Doubled slashes give empty parts, which are dropped, and ".." at the root does nothing: base
  // "/a" with "../../b" gives "/b". Symlinks are not looked at.
  while (i <= full.size()) {
    size_t j = full.find('/', i);
    if (j == std::string::npos) j = full.size();
    std::string part = full.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out;
  for (const std::string& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

std::string folder_of(const std::string& file) {
  // `file` must hold a slash, as the results of absolute_path do. A slash at index 0 is kept, so
  // "/velko.toml" gives "/" and not an empty string.
  size_t slash = file.rfind('/');
  return slash == 0 ? "/" : file.substr(0, slash);
}

// Reads a whole file; false with `why` set when it cannot be read.
bool read_file(const std::string& path, std::string* text, std::string* why) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    *why = std::strerror(errno);
    return false;
  }
  text->clear();
  char buf[8192];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text->append(buf, n);
  // fread returns 0 at the end of the file and on an error alike; ferror tells them apart. A
  // directory, for example, opens on Linux and fails only when read. errno is taken before fclose,
  // which could change it.
  bool ok = !std::ferror(f);
  if (!ok) *why = std::strerror(errno);
  std::fclose(f);
  return ok;
}

// The disks of a set folder: its subdirectories (not symlinks, which could
// lead out of the folder) in byte order of their names.
std::vector<std::string> scan_disks(const std::string& folder) {
  std::vector<std::string> disks;
  DIR* d = opendir(folder.c_str());
  // A folder that cannot be opened gives the same empty list as one without disks.
  if (!d) return disks;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    if (lstat((folder + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      disks.push_back(name);
  }
  closedir(d);
  // readdir promises no order. Sorting keeps a disk's index the same from run to run as long as
  // the folder does not change, and `inserted` is such an index.
  std::sort(disks.begin(), disks.end());
  return disks;
}

// The directory part of a DOS path ("C:\A\.\B\..\C" -> "\A\C"), "." and
// ".." resolved the DOS way; both separators taken, trail bytes respected.
std::string dos_directory(const std::string& path) {
  // Callers cut off the drive letter and colon first; "C:" would otherwise stay as a component of
  // the result.
  std::vector<std::string> parts;
  std::string part;
  auto flush = [&]() {
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    part.clear();
  };
  for (size_t i = 0; i < path.size(); i++) {
    unsigned char b = static_cast<unsigned char>(path[i]);
    // A double-byte character is copied whole, because its trail byte may be 5Ch, the code of '\':
    // 95h 5Ch is one character and no separator. A lead byte at the very end has no partner and is
    // copied alone.
    if (is_lead_byte(b) && i + 1 < path.size()) {
      part += path[i];
      part += path[++i];
    } else if (b == '\\' || b == '/') {
      flush();
    } else {
      part += path[i];
    }
  }
  flush();
  std::string out;
  for (const std::string& p : parts) out += "\\" + p;
  return out.empty() ? "\\" : out;
}

// The variables of a machine whose file says nothing about them. parse_environment edits this
// list, so it has to be filled before the file's tables are read.
void default_environment(MachineConfig* m) {
  m->environment = {{"TMP", "C:\\"}, {"COMSPEC", "Z:\\COMMAND.COM"}, {"PATH", "Z:\\"}};
}

void set_system_drive(MachineConfig* m) {
  // Index 25 is 'Z' - 'A'. machine_parse refuses a [drive.Z] table, so a machine file cannot
  // replace this entry.
  m->drives[25] = DriveConfig();
  m->drives[25].kind = DRIVE_SYSTEM;
}

// ---------------------------------------------------------------- parsing

struct Parser {
  std::string path;    // the machine file as given, for error lines
  std::string base;    // its folder, absolute
  // The message of the failure that ended the parse; machine_parse stops at the first one, so one
  // string is enough.
  std::string error;

  // Builds "path:line:column: text" and returns false, so that a check can report and give up in
  // one return statement. A line or column of 0 means that the position is unknown and is shown as
  // 1.
  bool fail(const toml::source_position& at, const std::string& text) {
    error = path + ":" + std::to_string(at.line ? at.line : 1) + ":" +
            std::to_string(at.column ? at.column : 1) + ": " + text;
    return false;
  }
  bool fail(const toml::node& at, const std::string& text) { return fail(at.source().begin, text); }
  bool fail(const toml::key& at, const std::string& text) { return fail(at.source().begin, text); }

  // A DOS string (UTF-8 in the file) -> Shift-JIS.
  bool dos_string(const toml::node& v, const std::string& what, std::string* out) {
    const toml::value<std::string>* s = v.as_string();
    if (!s) return fail(v, what + " must be a string");
    if (!utf8_to_sjis(s->get(), out))
      return fail(v, what + " has a character with no Shift-JIS form");
    return true;
  }
  // Host paths and keywords stay in UTF-8, without the Shift-JIS conversion of dos_string, since
  // they go to the host's file calls or are compared with plain words.
  bool host_string(const toml::node& v, const std::string& what, std::string* out) {
    const toml::value<std::string>* s = v.as_string();
    if (!s) return fail(v, what + " must be a string");
    *out = s->get();
    return true;
  }
  // No other type is converted: the number 1 and the string "true" are refused.
  bool boolean(const toml::node& v, const std::string& what, bool* out) {
    const toml::value<bool>* b = v.as_boolean();
    if (!b) return fail(v, what + " must be true or false");
    *out = b->get();
    return true;
  }

  // `current_at` receives the position of 'current', because its drive can be checked only after
  // the whole file has been read.
  bool parse_machine(const toml::table& t, MachineConfig* m, toml::source_position* current_at);
  bool parse_environment(const toml::table& t, MachineConfig* m);
  // `letter` is the upper-case drive letter; `name` is the spelling in the file and serves the
  // error texts.
  bool parse_drive(char letter, const std::string& name, const toml::table& t, DriveConfig* d);
  bool parse_damaged(char letter, const toml::array& a, const std::string& where, DriveConfig* d);
};

// These pointers lead into the toml table itself, so they are valid only as long as that table
// lives.
typedef std::vector<std::pair<const toml::key*, const toml::node*>> Entries;

// A table's entries in the order they stand in the file.
Entries in_file_order(const toml::table& t) {
  // toml++ keeps a table sorted by key. Going by position instead makes the error nearest the top
  // of a table the one that is reported.
  Entries entries;
  for (auto&& [k, v] : t) entries.emplace_back(&k, &v);
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    const toml::source_position& pa = a.first->source().begin;
    const toml::source_position& pb = b.first->source().begin;
    return pa.line != pb.line ? pa.line < pb.line : pa.column < pb.column;
  });
  return entries;
}

bool Parser::parse_machine(const toml::table& t, MachineConfig* m,
                           toml::source_position* current_at) {
  for (auto [k, v] : in_file_order(t)) {
    const std::string key(k->str());
    std::string what = "'" + key + "' in [machine]";
    if (key == "program") {
      if (!dos_string(*v, what, &m->program)) return false;
      if (m->program.empty()) return fail(*v, what + " must not be empty");
    } else if (key == "current") {
      std::string cur;
      if (!dos_string(*v, what, &cur)) return false;
      // The letter and ':' are required, the directory is not: "c:" becomes "C:\", and "c:/a/../b"
      // becomes "C:\b". The size test also keeps cur[1] and substr(2) in range.
      if (cur.size() < 2 || cur[1] != ':' || !std::isalpha(static_cast<unsigned char>(cur[0])))
        return fail(*v, what + " must start with a drive letter and ':'");
      m->current = std::string(1, char(std::toupper(static_cast<unsigned char>(cur[0])))) + ":" +
                   dos_directory(cur.substr(2));
      *current_at = v->source().begin;
    } else if (key == "function_keys") {
      std::string s;
      if (!host_string(*v, what, &s)) return false;
      if (s != "shown" && s != "hidden") return fail(*v, what + " must be \"shown\" or \"hidden\"");
      m->function_keys_shown = s == "shown";
    } else if (key == "graphics") {
      if (!boolean(*v, what, &m->graphics)) return false;
    } else {
      // An unknown key is an error, so that a misspelt setting is reported and not silently left
      // at its default.
      return fail(*k, "unknown key '" + key + "' in [machine]");
    }
  }
  return true;
}

bool Parser::parse_environment(const toml::table& t, MachineConfig* m) {
  std::vector<std::string> seen;
  for (auto [k, v] : in_file_order(t)) {
    std::string name;
    if (!utf8_to_sjis(std::string(k->str()), &name))
      return fail(*k, "variable '" + std::string(k->str()) + "' has a character with no Shift-JIS form");
    upper_ascii(&name);
    // A '=' in a name would be ambiguous, because environment entries are handled as "NAME=value"
    // and split at the first '='.
    if (name.empty() || name.find('=') != std::string::npos)
      return fail(*k, "'" + std::string(k->str()) + "' is no variable name");
    // Names are compared after upper_ascii, so "path" and "PATH" are the same variable given
    // twice. `seen` holds only names from the file; giving PATH once replaces the default and is
    // no duplicate.
    if (std::find(seen.begin(), seen.end(), name) != seen.end())
      return fail(*k, "variable '" + name + "' is given twice in [environment]");
    seen.push_back(name);
    std::string value;
    if (!dos_string(*v, "'" + std::string(k->str()) + "' in [environment]", &value)) return false;
    auto& env = m->environment;
    auto it = std::find_if(env.begin(), env.end(), [&](const auto& e) { return e.first == name; });
    // An empty value removes the variable: TMP = "" drops the default TMP, and for a name not in
    // the list it does nothing. A known variable is changed in place and keeps its position, a new
    // one goes to the end.
    if (value.empty()) {
      if (it != env.end()) env.erase(it);
    } else if (it != env.end()) {
      it->second = value;
    } else {
      env.emplace_back(name, value);
    }
  }
  return true;
}

bool Parser::parse_damaged(char letter, const toml::array& a, const std::string& where,
                           DriveConfig* d) {
  for (const toml::node& item : a) {
    std::string what = "an entry of 'damaged' in " + where;
    std::string text;
    if (!dos_string(item, what, &text)) return false;
    size_t at = text.rfind('@');
    std::string digits = at == std::string::npos ? "" : text.substr(at + 1);
    // At most 19 digits keep the number below 10^19, which fits in 64 bits, so strtoull cannot
    // overflow further down.
    bool ok = !digits.empty() && digits.size() <= 19 &&
              digits.find_first_not_of("0123456789") == std::string::npos;
    if (!ok) return fail(item, what + " must be 'PATH@OFFSET'");
    std::string p = text.substr(0, at);
    // The drive prefix is optional, but when given it must be this drive. `letter` is upper case,
    // hence the toupper on the other side.
    if (p.size() >= 2 && p[1] == ':') {
      if (std::toupper(static_cast<unsigned char>(p[0])) != letter)
        return fail(item, what + " names another drive");
      p = p.substr(2);
    }
    for (char& c : p)
      if (c == '/') c = '\\';    // '/' is never a trail byte
    // Leading separators are dropped, so that "\DATA\X.DAT" and "DATA\X.DAT" are the same file.
    // For drive E, "E:/DATA/X.DAT@512" reaches dos_fold_case as "DATA\X.DAT" with offset 512. A
    // path of nothing but separators is refused.
    size_t start = p.find_first_not_of('\\');
    if (start == std::string::npos) return fail(item, what + " must name a file");
    DamagedSpot spot;
    spot.dos_path = dos_fold_case(p.substr(start));
    spot.offset = std::strtoull(digits.c_str(), nullptr, 10);
    d->damaged.push_back(spot);
  }
  return true;
}

// Reads all keys first and settles the kind of drive afterwards, because keys may stand in any
// order: 'inserted' may come before 'floppy'. The nodes are remembered so that a later error can
// point at its place in the file. `d` may be half filled on failure; machine_parse then throws the
// whole configuration away.
bool Parser::parse_drive(char letter, const std::string& name, const toml::table& t,
                         DriveConfig* d) {
  std::string where = "[drive." + name + "]";
  const toml::node *dir = nullptr, *floppy = nullptr, *inserted = nullptr, *damaged = nullptr;
  const toml::key* free_key = nullptr;
  const toml::key* floppy_only = nullptr;   // the first floppy-only key
  std::string inserted_name;
  for (auto [k, v] : in_file_order(t)) {
    const std::string key(k->str());
    std::string what = "'" + key + "' in " + where;
    if (key == "dir") {
      if (!host_string(*v, what, &d->dir)) return false;
      dir = v;
    } else if (key == "floppy") {
      if (!host_string(*v, what, &d->floppy)) return false;
      floppy = v;
    } else if (key == "free") {
      const toml::value<int64_t>* n = v->as_integer();
      if (!n) return fail(*v, what + " must be an integer");
      if (n->get() < 0) return fail(*v, what + " must not be negative");
      // 0 is a valid amount, so a flag of its own tells "nothing free" from "not given".
      d->has_free = true;
      d->free = uint64_t(n->get());
      free_key = k;
    } else if (key == "changer") {
      std::string s;
      if (!host_string(*v, what, &s)) return false;
      if (s != "auto" && s != "manual") return fail(*v, what + " must be \"auto\" or \"manual\"");
      d->changer = s == "auto" ? CHANGER_AUTO : CHANGER_MANUAL;
      if (!floppy_only) floppy_only = k;
    } else if (key == "inserted") {
      if (!host_string(*v, what, &inserted_name)) return false;
      inserted = v;
      if (!floppy_only) floppy_only = k;
    } else if (key == "readonly") {
      if (!boolean(*v, what, &d->readonly)) return false;
      if (!floppy_only) floppy_only = k;
    } else if (key == "damaged") {
      if (!v->as_array()) return fail(*v, what + " must be an array of strings");
      // Only the type is checked here. The entries are parsed at the end, once the drive is known
      // to be a floppy drive.
      damaged = v;
      if (!floppy_only) floppy_only = k;
    } else {
      return fail(*k, "unknown key '" + key + "' in " + where);
    }
  }
  // No single key is at fault here, so the error points at the table.
  if (dir && floppy) return fail(t, where + " has both 'dir' and 'floppy'");
  if (!dir && !floppy) return fail(t, where + " needs 'dir' or 'floppy'");
  if (dir) {
    if (floppy_only)
      return fail(*floppy_only, "'" + std::string(floppy_only->str()) + "' in " + where +
                                    " is only for a floppy drive");
    d->kind = DRIVE_DIR;
    // A relative folder counts from the folder of the machine file, not from the current
    // directory: dir = "c" in /srv/m/velko.toml means /srv/m/c.
    d->dir = absolute_path(base, d->dir);
    if (!is_dir(d->dir)) return fail(*dir, "'dir' in " + where + ": no folder " + d->dir);
    return true;
  }
  if (free_key) return fail(*free_key, "'free' in " + where + " is only for a dir drive");
  d->kind = DRIVE_FLOPPY;
  d->floppy = absolute_path(base, d->floppy);
  if (!is_dir(d->floppy)) return fail(*floppy, "'floppy' in " + where + ": no folder " + d->floppy);
  // The scan must come before the lookup of 'inserted', which searches this list.
  d->disks = scan_disks(d->floppy);
  // inserted = "" is accepted and leaves d->inserted as it was.
  if (inserted && !inserted_name.empty()) {
    auto it = std::find(d->disks.begin(), d->disks.end(), inserted_name);
    if (it == d->disks.end())
      return fail(*inserted, "'inserted' in " + where + ": no disk '" + inserted_name + "' in " +
                                 d->floppy);
    // The name is kept as an index into the sorted list: with disks "a", "b" and "c", inserted =
    // "b" gives 1.
    d->inserted = int(it - d->disks.begin());
  }
  if (damaged && !parse_damaged(letter, *damaged->as_array(), where, d)) return false;
  return true;
}

// ---------------------------------------------------------------- state

const char kHex[] = "0123456789ABCDEF";

// Encodes the bytes that would break a state text: a space ends a field, '%' starts an escape and
// '=' ends the tag. Control bytes and those from 7Fh up are encoded too, so the result is
// printable ASCII. "TMP=C:\" becomes "TMP%3DC:\".
std::string escape(const std::string& s) {
  std::string out;
  for (unsigned char b : s) {
    if (b <= 0x20 || b >= 0x7F || b == '%' || b == '=') {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += char(b);
    }
  }
  return out;
}

// Returns -1 for a character that is no hex digit. Lower case is taken as well, although escape
// writes upper case.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool unescape(const std::string& s, std::string* out) {
  out->clear();
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] != '%') {
      *out += s[i];
      continue;
    }
    // Digits beyond the end of the text count as -1, so a cut-off escape makes the whole call
    // fail: "a%41" gives "aA", but "a%4" is refused.
    int hi = i + 1 < s.size() ? hex_value(s[i + 1]) : -1;
    int lo = i + 2 < s.size() ? hex_value(s[i + 2]) : -1;
    if (hi < 0 || lo < 0) return false;
    *out += char(hi * 16 + lo);
    i += 2;
  }
  return true;
}

// One field of a state text. A `letter` of 0 means that the tag had none; machine_state_apply uses
// this to refuse a drive field without a drive, and a general field with one.
struct StateField {
  std::string tag;      // "slot", "env", "drive", "cwd", "free", "f10", "root", "v"
  char letter = 0;      // the drive of "slot.E", "cwd.C", "free.C"
  std::string value;    // unescaped
};

// Splits a state text into its fields; false when it is malformed.
bool split_state(const char* text, std::vector<StateField>* fields) {
  std::string s = text;
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] == ' ') {
      i++;
      continue;
    }
    size_t end = s.find(' ', i);
    if (end == std::string::npos) end = s.size();
    std::string token = s.substr(i, end - i);
    i = end;
    // The first '=' ends the tag. "slot.E=box%201" gives the tag "slot", the letter 'E' and the
    // value "box 1".
    size_t eq = token.find('=');
    if (eq == std::string::npos) return false;
    StateField f;
    f.tag = token.substr(0, eq);
    size_t dot = f.tag.find('.');
    if (dot != std::string::npos) {
      std::string letter = f.tag.substr(dot + 1);
      f.tag = f.tag.substr(0, dot);
      // Only one upper-case letter passes, so letter - 'A' lies in 0 to 25 and later code indexes
      // machine.drives with it directly.
      if (letter.size() != 1 || letter[0] < 'A' || letter[0] > 'Z') return false;
      f.letter = letter[0];
    }
    if (!unescape(token.substr(eq + 1), &f.value)) return false;
    fields->push_back(f);
  }
  return true;
}

// The C: folder of a built-in default machine recorded in a state text.
bool state_root(const char* text, std::string* root) {
  std::vector<StateField> fields;
  // `text` comes straight from getenv and is null when the variable is not set.
  if (!text || !split_state(text, &fields)) return false;
  for (const StateField& f : fields)
    if (f.tag == "root" && !f.value.empty() && f.value[0] == '/') {
      *root = f.value;
      return true;
    }
  return false;
}

// The limit of 19 digits keeps the value within 64 bits for strtoull, as for the offsets in
// parse_damaged.
bool all_digits(const std::string& s) {
  return !s.empty() && s.size() <= 19 && s.find_first_not_of("0123456789") == std::string::npos;
}

// Collects the names before removing the first variable, since removing while walking by index
// could move later entries and skip some.
void clear_environment() {
  std::vector<std::string> names;
  for (int i = 0; i < dos_environment_count(); i++) {
    const char* entry = dos_environment_entry(i);
    if (!entry) continue;
    const char* eq = std::strchr(entry, '=');
    names.emplace_back(entry, eq ? size_t(eq - entry) : std::strlen(entry));
  }
  for (const std::string& name : names) dos_setenv(name.c_str(), "");
}

// Current drive and directory from a DOS path "C:\DIR". The directory is
// looked up through the drive (so that it takes the names as they are on the
// host); when that fails (missing, empty slot) it is taken as written.
void set_current(const std::string& current) {
  char drive = current[0];
  host_path_set_current_drive(drive);
  std::string dir = dos_directory(current.substr(2));
  HostPath hp;
  // dos_path has the form "C:\DIR". The size test makes sure that something follows the drive and
  // colon, so that `dir` cannot become empty.
  if (host_path_resolve_dir((std::string(1, drive) + ":" + dir).c_str(), &hp) == 0 &&
      hp.dos_path.size() >= 3)
    dir = hp.dos_path.substr(2);
  host_path_set_current_dir(drive, dir);
}

}  // namespace

// ---------------------------------------------------------------- interface

int machine_parse(const std::string& text, const std::string& path, std::string* error) {
  Parser p;
  p.path = path;
  // An empty path stands for velko.toml in the current directory. A parsed machine therefore has a
  // source that is not empty, which machine_state_encode needs to tell it from the built-in
  // default.
  std::string abs = absolute_path(current_dir(), path.empty() ? "velko.toml" : path);
  p.base = folder_of(abs);
  toml::table root;
  // toml++ reports a syntax error by an exception. It leaves here in the same form and with the
  // same result, 2, as the errors found by Parser.
  try {
    root = toml::parse(std::string_view(text), std::string_view(path));
  } catch (const toml::parse_error& e) {
    p.fail(e.source().begin, std::string(e.description()));
    if (error) *error = p.error;
    return 2;
  }
  // Everything is built in this local copy and assigned to `machine` only after the last check, so
  // a bad file leaves the machine in use unchanged.
  MachineConfig m;
  m.source = abs;
  default_environment(&m);
  set_system_drive(&m);
  toml::source_position current_at{};
  bool ok = true;
  for (auto [k, v] : in_file_order(root)) {
    const std::string key(k->str());
    if (key == "machine" || key == "environment" || key == "drive") {
      const toml::table* t = v->as_table();
      if (!t) {
        ok = p.fail(*k, "'" + key + "' must be a table [" + key + "]");
      } else if (key == "machine") {
        ok = p.parse_machine(*t, &m, &current_at);
      } else if (key == "environment") {
        ok = p.parse_environment(*t, &m);
      } else {
        for (auto [dk, dv] : in_file_order(*t)) {
          const std::string name(dk->str());
          const toml::table* dt = dv->as_table();
          // 0 stands for a name that is not exactly one character long; the range test below
          // refuses it.
          char letter = name.size() == 1 ? char(std::toupper(static_cast<unsigned char>(name[0]))) : 0;
          if (!dt || letter < 'A' || letter > 'Z') {
            ok = p.fail(dt ? static_cast<const toml::node&>(*dt) : *dv,
                        "unknown table [drive." + name + "] (a drive is one letter, A to Y)");
          } else if (letter == 'Z') {
            ok = p.fail(*dt, "[drive." + name + "]: Z: is the machine's own system drive");
          } else if (m.drives[letter - 'A'].kind != DRIVE_NONE) {
            // To TOML, [drive.e] and [drive.E] are two different tables. Both give index 4, so the
            // second one is caught here.
            ok = p.fail(*dt, "[drive." + name + "]: drive " + letter + ": is given twice");
          } else {
            ok = p.parse_drive(letter, name, *dt, &m.drives[letter - 'A']);
          }
          // This leaves only the loop over the drives; the test of `ok` at the end of the outer
          // loop stops the rest.
          if (!ok) break;
        }
      }
    } else if (v->is_table()) {
      ok = p.fail(*v, "unknown table [" + key + "]");
    } else {
      ok = p.fail(*k, "unknown key '" + key + "'");
    }
    if (!ok) break;
  }
  // This has to wait until all tables are read, as [machine] may stand before the drives. When the
  // file has no 'current', current_at is still zero and the message shows 1:1.
  if (ok && m.drives[m.current[0] - 'A'].kind == DRIVE_NONE)
    ok = p.fail(current_at, "'current' in [machine]: drive " + m.current.substr(0, 2) +
                                " is not in the machine");
  if (!ok) {
    if (error) *error = p.error;
    return 2;
  }
  machine = m;
  if (error) error->clear();
  return 0;
}

// Makes `cwd` the C: drive (index 2) and cwd/disks the disks of floppy drive E: (index 4). Without
// that folder E: still exists, with an empty slot list. `source` is not set, which marks the
// machine as the built-in default.
void machine_set_default(const std::string& cwd) {
  MachineConfig m;
  default_environment(&m);
  set_system_drive(&m);
  m.drives[2].kind = DRIVE_DIR;
  m.drives[2].dir = cwd;
  DriveConfig& e = m.drives[4];
  e.kind = DRIVE_FLOPPY;
  std::string disks = absolute_path(cwd, "disks");
  if (is_dir(disks)) {
    e.floppy = disks;
    e.disks = scan_disks(disks);
  }
  machine = m;
}

// Takes the first machine it finds: the file in VELKO_MACHINE, the parent's C: folder from
// VELKO_STATE, velko.toml in the current directory, the user's configuration file, then the
// built-in default. Returns 0, or 2 with `error` set. A file that was chosen but cannot be read or
// parsed is an error; the search does not go on to the next place.
int machine_load(std::string* error) {
  auto load = [&](const std::string& path) {
    std::string text, why;
    if (!read_file(path, &text, &why)) {
      if (error) *error = path + ":1:1: cannot read the machine file: " + why;
      return 2;
    }
    return machine_parse(text, path, error);
  };
  auto exists = [](const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
  };
  const char* env = std::getenv("VELKO_MACHINE");
  if (env && *env) return load(env);
  std::string root;
  // VELKO_MACHINE set but empty differs from not set: only the former lets VELKO_STATE name the
  // folder. Without this step a child started in another directory would get another C:.
  if (env && state_root(std::getenv("VELKO_STATE"), &root)) {
    // A child of a machine on the built-in default: the parent's C: folder.
    machine_set_default(root);
    return 0;
  }
  if (exists("velko.toml")) return load("velko.toml");
  std::string config;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  // An empty XDG_CONFIG_HOME counts as not set, so that the path does not start at the root of the
  // file system.
  if (xdg && *xdg)
    config = std::string(xdg) + "/velko/velko.toml";
  else if (home && *home)
    config = std::string(home) + "/.config/velko/velko.toml";
  if (!config.empty() && exists(config)) return load(config);
  machine_set_default(current_dir());
  return 0;
}

std::string machine_state_encode() {
  std::string out = "v=1";
  for (int i = 0; i < 26; i++) {
    char letter = char('A' + i);
    if (machine.drives[i].kind == DRIVE_FLOPPY) {
      const char* disk = floppy_inserted(letter);
      // An empty slot is written too, so that the child ejects a disk which its own start has
      // inserted.
      out += std::string(" slot.") + letter + "=" + escape(disk ? disk : "");
    }
  }
  int count = dos_environment_count();
  // An empty environment needs a field of its own. Without any env field, machine_state_apply
  // would leave the variables of the machine file in place.
  if (count == 0) out += " env=";
  for (int i = 0; i < count; i++) {
    const char* entry = dos_environment_entry(i);
    if (entry) out += " env=" + escape(entry);
  }
  out += std::string(" drive=") + host_path_current_drive();
  for (int i = 0; i < 26; i++) {
    char letter = char('A' + i);
    if (machine.drives[i].kind != DRIVE_NONE)
      out += std::string(" cwd.") + letter + "=" + escape(host_path_current_dir(letter));
    // The amount is asked from the DOS layer and not copied from the configured `free`, which is
    // only the starting value.
    if (machine.drives[i].kind == DRIVE_DIR && machine.drives[i].has_free)
      out += std::string(" free.") + letter + "=" + std::to_string(dos_drive_budget(letter));
  }
  uint8_t f10[16];
  fkey_get_f10(f10);
  out += " f10=";
  for (uint8_t b : f10) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  out += std::string(" cursor=") + (text_cursor_shown() ? "1" : "0");
  out += std::string(" fkeys=") + (text_function_keys_shown() ? "1" : "0");
  // A child can read a machine file again, but the folder of the built-in C: depends on where the
  // parent was started, so it has to be passed on.
  if (machine.source.empty() && machine.drives[2].kind == DRIVE_DIR)
    out += " root=" + escape(machine.drives[2].dir);
  return out;
}

// Returns 0 when the state was applied and -1 for a null or malformed text. Fields act in the
// order they stand in the text.
int machine_state_apply(const char* text) {
  std::vector<StateField> fields;
  if (!text || !split_state(text, &fields)) return -1;
  // Check every field before any of them acts, so that a malformed text
  // changes nothing.
  for (const StateField& f : fields) {
    // split_state leaves the letter at 0 or 'A' to 'Z', so the index is in range. A null `d` means
    // a field without a drive.
    const DriveConfig* d = f.letter ? &machine.drives[f.letter - 'A'] : nullptr;
    bool ok;
    if (f.tag == "v") {
      ok = !d && f.value == "1";
    } else if (f.tag == "slot") {
      // A disk that is not in the scanned list makes the whole text malformed, for instance when
      // its folder was removed after the parent started.
      ok = d && d->kind == DRIVE_FLOPPY &&
           (f.value.empty() ||
            std::find(d->disks.begin(), d->disks.end(), f.value) != d->disks.end());
    } else if (f.tag == "env") {
      size_t eq = f.value.find('=');
      // Either empty, for an environment without variables, or "NAME=value" with at least one
      // character before the '='.
      ok = !d && (f.value.empty() || (eq != std::string::npos && eq > 0));
    } else if (f.tag == "drive") {
      ok = !d && f.value.size() == 1 && f.value[0] >= 'A' && f.value[0] <= 'Z' &&
           machine.drives[f.value[0] - 'A'].kind != DRIVE_NONE;
    } else if (f.tag == "cwd") {
      ok = d && d->kind != DRIVE_NONE && !f.value.empty() && f.value[0] == '\\';
    } else if (f.tag == "free") {
      ok = d && d->kind == DRIVE_DIR && all_digits(f.value);
    } else if (f.tag == "f10") {
      ok = !d && f.value.size() == 32 &&
           std::all_of(f.value.begin(), f.value.end(), [](char c) { return hex_value(c) >= 0; });
    } else if (f.tag == "cursor" || f.tag == "fkeys") {
      ok = !d && (f.value == "0" || f.value == "1");
    } else if (f.tag == "root") {
      // root has done its work in machine_load; here it is accepted and changes nothing.
      ok = !d;
    } else {
      ok = false;
    }
    if (!ok) return -1;
  }
  bool env_cleared = false;
  for (const StateField& f : fields) {
    if (f.tag == "slot") {
      if (f.value.empty())
        floppy_eject(f.letter);
      else
        floppy_insert(f.letter, f.value.c_str());
    } else if (f.tag == "env") {
      // The first env field clears the environment and later ones only add to it, so the parent's
      // variables replace the configured ones and are not mixed with them. For a lone "env=" the
      // clearing is all that happens.
      if (!env_cleared) clear_environment();
      env_cleared = true;
      size_t eq = f.value.find('=');
      if (eq != std::string::npos)
        dos_setenv(f.value.substr(0, eq).c_str(), f.value.substr(eq + 1).c_str());
    } else if (f.tag == "drive") {
      host_path_set_current_drive(f.value[0]);
    } else if (f.tag == "cwd") {
      host_path_set_current_dir(f.letter, f.value);
    } else if (f.tag == "free") {
      dos_set_drive_budget(f.letter, std::strtoull(f.value.c_str(), nullptr, 10));
    } else if (f.tag == "f10") {
      uint8_t f10[16];
      // Digits 2i and 2i + 1 make byte i: "1B" gives 1 * 16 + 11 = 27. The first pass has checked
      // the length and the digits, so hex_value cannot return -1 here.
      for (int i = 0; i < 16; i++)
        f10[i] = uint8_t(hex_value(f.value[2 * i]) * 16 + hex_value(f.value[2 * i + 1]));
      fkey_set_f10(f10);
    } else if (f.tag == "cursor" || f.tag == "fkeys") {
      // Through the console driver, as the program itself switches them.
      const char* seq = f.tag == "cursor" ? (f.value == "1" ? "\033[>5l" : "\033[>5h")
                                          : (f.value == "1" ? "\033[>1l" : "\033[>1h");
      // The letters work the other way round from what one may expect: 'l' shows the cursor or the
      // function keys and 'h' hides them.
      console_driver_write(seq, std::strlen(seq));
    }
  }
  return 0;
}

// Puts the configured machine into the DOS, floppy, text and graphics layers, then lays the
// parent's state over it. `machine` must have been filled by machine_load, machine_parse or
// machine_set_default before.
void machine_start() {
  clear_environment();
  for (const auto& [name, value] : machine.environment) dos_setenv(name.c_str(), value.c_str());
  dos_set_program_path(machine.program.c_str());

  // Comes before the loop, since a reset after it could undo the inserts.
  floppy_reset_state();
  for (int i = 0; i < 26; i++) {
    const DriveConfig& d = machine.drives[i];
    char letter = char('A' + i);
    // A negative `inserted` means that the drive starts empty.
    if (d.kind == DRIVE_FLOPPY && d.inserted >= 0) floppy_insert_index(letter, d.inserted);
    if (d.kind == DRIVE_DIR && d.has_free) dos_set_drive_budget(letter, d.free);
  }
  host_path_start();

  // Text VRAM blank and the console driver in its start state; the BIOS bytes.
  text_reset_state();
  lio_reset_state();   // framebuffer, palette and the graphics BIOS ROM (machine.graphics)
  mem_write8(0x0000, 0x054C, 0x00);
  mem_write8(0x0000, 0x054D, 0x00);
  dos_set_vector(0x24, critical_default_handler());
  fkeys_reset_state();

  // The directory is looked up on the drive itself, so the disks must already be in their slots.
  set_current(machine.current);

  // This comes last so that the parent's slots, directories and variables win over those of the
  // machine file.
  if (const char* state = std::getenv("VELKO_STATE")) {
    if (machine_state_apply(state) != 0)
      std::fprintf(stderr, "velko: VELKO_STATE is malformed; the machine starts without it\n");
  }
}

bool machine_dos_arguments(int argc, char** argv, std::vector<std::string>* words,
                           std::string* error) {
  words->clear();
  // The DOS program name takes the place of argv[0], which is skipped. On failure `words` holds
  // the arguments converted so far.
  words->push_back(machine.program);
  for (int i = 1; i < argc; i++) {
    std::string word;
    if (!utf8_to_sjis(argv[i], &word)) {
      if (error)
        *error = "argument " + std::to_string(i) + " '" + argv[i] +
                 "' has a character with no Shift-JIS form";
      return false;
    }
    words->push_back(word);
  }
  return true;
}

// Leaves a bare MachineConfig and not the built-in default: default_environment and
// set_system_drive are not run here.
void machine_reset_state() { machine = MachineConfig(); }
