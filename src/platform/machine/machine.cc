// The machine file: parsing, the lookup order and the built-in default.
#include "platform/machine/machine.h"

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

#include "platform/base/hostlang.h"
#include "platform/base/names.h"
#include "platform/base/resets.h"
#include "platform/base/sjis.h"
#include "platform/disk/archive.h"
#include "platform/disk/flux.h"
#include "platform/disk/image.h"
#include "platform/machine/diskhand.h"
#include "platform/machine/diskscan.h"
#include "platform/machine/state_text.h"

// Builds the global description of the emulated machine from TOML text or a built-in default.
// machine_load picks the source and then adds the drives recorded in VELKO_STATE; that order
// matters, because machine_parse and machine_set_default replace the whole global, while
// machine_add_drive changes one drive in it. Parser walks the tables in file order and stops at
// the first error. Drives from a machine file and from the command line both go through
// Parser::parse_drive, which hands floppy paths to machine_floppy_drive. machine_disk_path and
// machine_disk_in_file later turn an index into that listing back into a host file.
MachineConfig machine;

namespace {

// ---------------------------------------------------------------- helpers

// ASCII a-z to upper case, as DOS does with variable names; the second
// byte of a double-byte character is left alone.
void upper_ascii(std::string* s) {
  for (size_t i = 0; i < s->size(); i++) {
    unsigned char b = static_cast<unsigned char>((*s)[i]);
    // A trail byte can fall in the range of a-z: 0x83 0x61 is one character, and upper-casing its
    // second byte would make it 0x83 0x41, a different one. A lead byte at the very end just steps
    // past the end and stops the loop.
    if (sjis_lead(b))
      i++;
    else if (b >= 'a' && b <= 'z')
      (*s)[i] = char(b - 'a' + 'A');
  }
}

// stat follows symbolic links, so a link to a folder counts as a folder. The empty path is false,
// as is a path that cannot be examined.
bool is_dir(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string current_dir() {
  // With a null buffer getcwd allocates the result itself, so it is freed here. On failure it is
  // null: the name falls back to "." and free does nothing.
  char* cwd = getcwd(nullptr, 0);
  std::string s = cwd ? cwd : ".";
  std::free(cwd);
  return s;
}

// `rel` made absolute against `base` and lexically cleaned ("a/./b/../c" ->
// "a/c"), without a trailing slash.
std::string absolute_path(const std::string& base, const std::string& rel) {
  // For base "/home/u" and rel "../set/", full is "/home/u/../set/"; the parts grow to home, u,
  // shrink to home at "..", then become home, set, giving "/home/set". The cleaning is purely
  // textual: no link is resolved and nothing needs to exist.
  std::string full = !rel.empty() && rel[0] == '/' ? rel : base + "/" + rel;
  std::vector<std::string> parts;
  size_t i = 0;
  // i may equal the size once, after a trailing slash; that gives an empty part, which is dropped.
  // The last part sets j to the size, so i ends one past it and the loop stops.
  while (i <= full.size()) {
    size_t j = full.find('/', i);
    if (j == std::string::npos) j = full.size();
    std::string part = full.substr(i, j - i);
    if (part == "..") {
      // ".." at the root has nothing to remove and is ignored, so "/../a" is "/a".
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

// Expects a path with a slash in it, as absolute_path returns. A file directly under the root
// keeps "/" as its folder, where the plain cut would give an empty string.
std::string folder_of(const std::string& file) {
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
  // A zero from fread means end of file or an error, and only ferror tells them apart. Opening a
  // folder for reading succeeds on Linux and fails at the first read, so that case is reported
  // here. The reason is taken before fclose, which may change errno.
  bool ok = !std::ferror(f);
  if (!ok) *why = std::strerror(errno);
  std::fclose(f);
  return ok;
}

// The starting values that [environment] then edits: a name given there replaces its value in
// place, an empty value removes it, and a new name goes to the end.
void default_environment(MachineConfig* m) {
  m->environment = {{"TMP", "C:\\"}, {"COMSPEC", "Z:\\COMMAND.COM"}, {"PATH", "Z:\\"}};
}

// Index 25 is Z:. Because the slot is filled before the file is read, 'current' may name Z:
// without any [drive] table for it.
void set_system_drive(MachineConfig* m) {
  m->drives[25] = DriveConfig();
  m->drives[25].kind = DRIVE_SYSTEM;
}

// ---------------------------------------------------------------- parsing

struct Parser {
  std::string path;    // the machine file as given, for error lines ("": no file)
  std::string base;    // its folder, absolute
  std::string error;

  // Returns false so that a caller can write "return fail(...)". A node made in code, not read
  // from text, has position 0:0, which is shown as 1:1. Without a path the message stands alone,
  // which is what machine_add_drive needs for command-line errors.
  bool fail(const toml::source_position& at, const std::string& text) {
    if (path.empty()) {
      error = text;
    } else {
      error = path + ":" + std::to_string(at.line ? at.line : 1) + ":" +
              std::to_string(at.column ? at.column : 1) + ": " + text;
    }
    return false;
  }
  bool fail(const toml::node& at, const std::string& text) { return fail(at.source().begin, text); }
  bool fail(const toml::key& at, const std::string& text) { return fail(at.source().begin, text); }

  // A DOS string (UTF-8 in the file) -> Shift-JIS.
  bool dos_string(const toml::node& v, const std::string& what, std::string* out) {
    // as_string gives null for another type, so a number or a boolean is refused, not converted.
    const toml::value<std::string>* s = v.as_string();
    if (!s) return fail(v, htextf("%s must be a string", what.c_str()));
    if (!utf8_to_sjis(s->get(), out))
      return fail(v, htextf("%s has a character with no Shift-JIS form", what.c_str()));
    return true;
  }
  // The text stays UTF-8, for values that name host files or are compared with fixed words.
  bool host_string(const toml::node& v, const std::string& what, std::string* out) {
    const toml::value<std::string>* s = v.as_string();
    if (!s) return fail(v, htextf("%s must be a string", what.c_str()));
    *out = s->get();
    return true;
  }
  bool boolean(const toml::node& v, const std::string& what, bool* out) {
    const toml::value<bool>* b = v.as_boolean();
    if (!b) return fail(v, htextf("%s must be true or false", what.c_str()));
    *out = b->get();
    return true;
  }

  // These write into their target as they go, so on false it may be half filled and the caller
  // must drop it, as machine_parse and machine_add_drive do with their local copies.
  bool parse_machine(const toml::table& t, MachineConfig* m, toml::source_position* current_at);
  bool parse_environment(const toml::table& t, MachineConfig* m);
  bool parse_drive(char letter, const std::string& name, const toml::table& t, DriveConfig* d);
  bool parse_damaged(char letter, const toml::array& a, const std::string& where, DriveConfig* d);
};

// The pointers lead into the table, which must outlive the list and stay unchanged while it is
// used.
typedef std::vector<std::pair<const toml::key*, const toml::node*>> Entries;

// A table's entries in the order they stand in the file.
Entries in_file_order(const toml::table& t) {
  Entries entries;
  for (auto&& [k, v] : t) entries.emplace_back(&k, &v);
  // A toml++ table iterates in key order, not file order. Sorting by position makes the reported
  // error the earliest one in the file and gives new environment variables the order they were
  // written in. Entries with equal positions keep the table's order.
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    const toml::source_position& pa = a.first->source().begin;
    const toml::source_position& pb = b.first->source().begin;
    return pa.line != pb.line ? pa.line < pb.line : pa.column < pb.column;
  });
  return entries;
}

// Keys that are absent keep the defaults of MachineConfig, and an unknown key is an error. The
// position of 'current' is handed back because its drive can be checked only when every table has
// been read.
bool Parser::parse_machine(const toml::table& t, MachineConfig* m,
                           toml::source_position* current_at) {
  for (auto [k, v] : in_file_order(t)) {
    const std::string key(k->str());
    std::string what = htextf("'%s' in [machine]", key.c_str());
    if (key == "program") {
      if (!dos_string(*v, what, &m->program)) return false;
      if (m->program.empty()) return fail(*v, htextf("%s must not be empty", what.c_str()));
    } else if (key == "current") {
      std::string cur;
      if (!dos_string(*v, what, &cur)) return false;
      // cur[0] must be a letter because machine_parse later uses it, upper-cased, as an index into
      // drives.
      if (cur.size() < 2 || cur[1] != ':' || !std::isalpha(static_cast<unsigned char>(cur[0])))
        return fail(*v, htextf("%s must start with a drive letter and ':'", what.c_str()));
      // For "c:\WORK" the drive part becomes "C:" and "\WORK" goes through sjis_clean_directory;
      // for "c:" alone that function gets the empty string.
      m->current = std::string(1, char(std::toupper(static_cast<unsigned char>(cur[0])))) + ":" +
                   sjis_clean_directory(cur.substr(2));
      *current_at = v->source().begin;
    } else if (key == "function_keys") {
      std::string s;
      if (!host_string(*v, what, &s)) return false;
      if (s != "shown" && s != "hidden")
        return fail(*v, htextf("%s must be \"shown\" or \"hidden\"", what.c_str()));
      m->function_keys_shown = s == "shown";
    } else if (key == "graphics") {
      if (!boolean(*v, what, &m->graphics)) return false;
    } else {
      return fail(*k, htextf("unknown key '%s' in [machine]", key.c_str()));
    }
  }
  return true;
}

bool Parser::parse_environment(const toml::table& t, MachineConfig* m) {
  // The names this table has given so far. m->environment cannot serve for the duplicate check,
  // since it already holds the defaults that the table is allowed to replace.
  std::vector<std::string> seen;
  for (auto [k, v] : in_file_order(t)) {
    std::string name;
    if (!utf8_to_sjis(std::string(k->str()), &name))
      return fail(*k, htextf("variable '%s' has a character with no Shift-JIS form",
                             std::string(k->str()).c_str()));
    // Upper-casing comes before the checks: Path and PATH are two different TOML keys but one DOS
    // variable, and only the folded names reveal the duplicate.
    upper_ascii(&name);
    if (name.empty() || name.find('=') != std::string::npos)
      return fail(*k, htextf("'%s' is no variable name", std::string(k->str()).c_str()));
    if (std::find(seen.begin(), seen.end(), name) != seen.end())
      return fail(*k, htextf("variable '%s' is given twice in [environment]", name.c_str()));
    seen.push_back(name);
    std::string value;
    if (!dos_string(*v, "'" + std::string(k->str()) + "' in [environment]", &value)) return false;
    auto& env = m->environment;
    auto it = std::find_if(env.begin(), env.end(), [&](const auto& e) { return e.first == name; });
    // An empty value removes the variable, so PATH = "" drops the default PATH. For a name that is
    // not there it does nothing.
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

// Traced for drive A with "fd2.d88:A:DATA/X.KMA@512": the last '@' splits off 512, the first ':'
// at index 7 splits off the disk fd2.d88, "A:" matches the drive and is dropped, and the slash
// turns round, leaving DATA\X.KMA at offset 512. The spots are appended in array order.
bool Parser::parse_damaged(char letter, const toml::array& a, const std::string& where,
                           DriveConfig* d) {
  for (const toml::node& item : a) {
    std::string what = htextf("an entry of 'damaged' in %s", where.c_str());
    std::string text;
    if (!dos_string(item, what, &text)) return false;
    size_t at = text.rfind('@');
    std::string digits = at == std::string::npos ? "" : text.substr(at + 1);
    // Nineteen digits are at most 9999999999999999999, which is below 2^64, so strtoull cannot
    // overflow. The digit test also refuses signs and spaces, which strtoull would accept.
    bool ok = !digits.empty() && digits.size() <= 19 &&
              digits.find_first_not_of("0123456789") == std::string::npos;
    if (!ok) return fail(item, htextf("%s must be 'PATH@OFFSET'", what.c_str()));
    std::string p = text.substr(0, at);
    // 'NAME:PATH@N': the spot is on that disk alone (a drive letter is one
    // character, a disk's name more).
    std::string disk;
    const size_t colon = p.find(':');
    // A colon at index 1 belongs to a drive letter, as in "A:X.KMA", and is left for the test
    // below.
    if (colon != std::string::npos && colon >= 2) {
      // The disk name is cut from the UTF-8 text, not from the Shift-JIS copy, because the names
      // in disks are host names. The colon is a single ASCII byte in both encodings, so both cuts
      // fall at the same place.
      const std::string raw = item.value<std::string>().value_or("");
      disk = raw.substr(0, raw.find(':'));
      p = p.substr(colon + 1);
      if (disk.empty() || p.empty()) return fail(item, htextf("%s must be 'DISK:PATH@OFFSET'", what.c_str()));
    }
    // letter is already upper case, so "a:X.KMA" fits drive A.
    if (p.size() >= 2 && p[1] == ':') {
      if (std::toupper(static_cast<unsigned char>(p[0])) != letter)
        return fail(item, htextf("%s names another drive", what.c_str()));
      p = p.substr(2);
    }
    for (char& c : p)
      if (c == '/') c = '\\';    // '/' is never a trail byte
    // Leading backslashes go, so "\DATA\X.KMA" and "DATA\X.KMA" name the same spot. A path of
    // backslashes only, or an empty one, names no file.
    size_t start = p.find_first_not_of('\\');
    if (start == std::string::npos) return fail(item, htextf("%s must name a file", what.c_str()));
    DamagedSpot spot;
    spot.dos_path = dos_fold_case(p.substr(start));
    spot.offset = std::strtoull(digits.c_str(), nullptr, 10);
    spot.disk = disk;
    d->damaged.push_back(spot);
  }
  return true;
}

// First all keys are read, then their combination is checked, then the paths are resolved, because
// keys may stand in any order: 'inserted' can come before the 'floppy' whose listing it needs. The
// node pointers record that a key was given and where to report an error about it.
bool Parser::parse_drive(char letter, const std::string& name, const toml::table& t,
                         DriveConfig* d) {
  std::string where = "[drive." + name + "]";
  const toml::node *dir = nullptr, *floppy = nullptr, *inserted = nullptr, *damaged = nullptr;
  const toml::key* free_key = nullptr;
  // Kept so that a dir drive can point its error at the first key that does not belong there.
  const toml::key* floppy_only = nullptr;   // the first floppy-only key
  std::string inserted_name;
  for (auto [k, v] : in_file_order(t)) {
    const std::string key(k->str());
    std::string what = htextf("'%s' in %s", key.c_str(), where.c_str());
    if (key == "dir") {
      if (!host_string(*v, what, &d->dir)) return false;
      dir = v;
    } else if (key == "floppy") {
      if (!host_string(*v, what, &d->floppy)) return false;
      floppy = v;
    } else if (key == "free") {
      const toml::value<int64_t>* n = v->as_integer();
      if (!n) return fail(*v, htextf("%s must be an integer", what.c_str()));
      if (n->get() < 0) return fail(*v, htextf("%s must not be negative", what.c_str()));
      // The flag tells "free = 0" from no 'free' at all; both leave the number 0.
      d->has_free = true;
      d->free = uint64_t(n->get());
      free_key = k;
    } else if (key == "changer") {
      std::string s;
      if (!host_string(*v, what, &s)) return false;
      if (s != "auto" && s != "manual")
        return fail(*v, htextf("%s must be \"auto\" or \"manual\"", what.c_str()));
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
      if (!v->as_array()) return fail(*v, htextf("%s must be an array of strings", what.c_str()));
      damaged = v;
      if (!floppy_only) floppy_only = k;
    } else {
      return fail(*k, htextf("unknown key '%s' in %s", key.c_str(), where.c_str()));
    }
  }
  if (dir && floppy) return fail(t, htextf("%s has both 'dir' and 'floppy'", where.c_str()));
  if (!dir && !floppy) return fail(t, htextf("%s needs 'dir' or 'floppy'", where.c_str()));
  if (dir) {
    if (floppy_only)
      return fail(*floppy_only, htextf("'%s' in %s is only for a floppy drive",
                                       std::string(floppy_only->str()).c_str(), where.c_str()));
    d->kind = DRIVE_DIR;
    // A relative folder is taken from base: the machine file's folder, or the working folder for a
    // drive from the command line.
    d->dir = absolute_path(base, d->dir);
    if (!is_dir(d->dir))
      return fail(*dir, htextf("'dir' in %1$s: no folder %2$s; make it (mkdir %2$s) or name an "
                               "existing folder",
                               where.c_str(), host_shown_name(d->dir).c_str()));
    return true;
  }
  if (free_key)
    return fail(*free_key, htextf("'free' in %s is only for a dir drive", where.c_str()));
  std::string why;
  // Must run before 'inserted' is looked up, since it fills disks and also sets inserted itself.
  // It leaves changer, readonly and damaged alone, so the values read above survive it.
  if (machine_floppy_drive(absolute_path(base, d->floppy), d, &why) != 0)
    return fail(*floppy, htextf("'floppy' in %s: %s", where.c_str(), why.c_str()));
  // An empty name leaves the slot as machine_floppy_drive set it. Otherwise the name must equal an
  // entry of disks exactly, including the "#k" of an image file that holds several disks.
  if (inserted && !inserted_name.empty()) {
    auto it = std::find(d->disks.begin(), d->disks.end(), inserted_name);
    if (it == d->disks.end())
      return fail(*inserted, htextf("'inserted' in %s: no disk '%s' in %s", where.c_str(),
                                    inserted_name.c_str(), host_shown_name(d->floppy).c_str()));
    d->inserted = int(it - d->disks.begin());
  }
  if (damaged && !parse_damaged(letter, *damaged->as_array(), where, d)) return false;
  return true;
}

}  // namespace

// ---------------------------------------------------------------- interface

int machine_parse(const std::string& text, const std::string& path, std::string* error) {
  Parser p;
  p.path = path;
  // With no path the text is treated as a velko.toml in the working folder, for resolving relative
  // paths; error lines then carry no position.
  std::string abs = absolute_path(current_dir(), path.empty() ? "velko.toml" : path);
  p.base = folder_of(abs);
  toml::table root;
  try {
    root = toml::parse(std::string_view(text), std::string_view(path));
  } catch (const toml::parse_error& e) {
    p.fail(e.source().begin, std::string(e.description()));
    if (error) *error = p.error;
    return 2;
  }
  // Everything is gathered in a local copy and assigned to the global only at the end, so an error
  // leaves the running configuration untouched.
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
        ok = p.fail(*k, htextf("'%1$s' must be a table [%1$s]", key.c_str()));
      } else if (key == "machine") {
        ok = p.parse_machine(*t, &m, &current_at);
      } else if (key == "environment") {
        ok = p.parse_environment(*t, &m);
      } else {
        for (auto [dk, dv] : in_file_order(*t)) {
          const std::string name(dk->str());
          const toml::table* dt = dv->as_table();
          // A name that is not exactly one byte gives 0 and falls into the error for an unknown
          // table.
          char letter = name.size() == 1 ? char(std::toupper(static_cast<unsigned char>(name[0]))) : 0;
          if (!dt || letter < 'A' || letter > 'Z') {
            ok = p.fail(dt ? static_cast<const toml::node&>(*dt) : *dv,
                        htextf("unknown table [drive.%s] (a drive is one letter, A to Y)",
                               name.c_str()));
          } else if (letter == 'Z') {
            ok = p.fail(*dt,
                        htextf("[drive.%s]: Z: is the machine's own system drive", name.c_str()));
          } else if (m.drives[letter - 'A'].kind != DRIVE_NONE) {
            // TOML keeps [drive.a] and [drive.A] apart, but both map to the same slot, and a
            // filled slot shows the second one.
            ok = p.fail(*dt, htextf("[drive.%s]: drive %c: is given twice", name.c_str(), letter));
          } else {
            ok = p.parse_drive(letter, name, *dt, &m.drives[letter - 'A']);
          }
          // This leaves only the loop over the drives; the same test after the if chain ends the
          // outer one.
          if (!ok) break;
        }
      }
    } else if (v->is_table()) {
      ok = p.fail(*v, htextf("unknown table [%s]", key.c_str()));
    } else {
      ok = p.fail(*k, htextf("unknown key '%s'", key.c_str()));
    }
    if (!ok) break;
  }
  // Checked after all tables, since [drive.X] may follow [machine]. It covers the default too: a
  // file with only [drive.A] and no 'current' fails because C: is not there, and as current_at was
  // never set the error is shown at 1:1.
  if (ok && m.drives[m.current[0] - 'A'].kind == DRIVE_NONE)
    ok = p.fail(current_at, htextf("'current' in [machine]: drive %s is not in the machine",
                                   m.current.substr(0, 2).c_str()));
  if (!ok) {
    if (error) *error = p.error;
    return 2;
  }
  machine = m;
  if (error) error->clear();
  return 0;
}

// Clears whatever an earlier listing left in d, then tries in turn a folder of disks, an archive
// and a single image. On -1 d is already changed, so the caller must not go on using it.
int machine_floppy_drive(const std::string& path, DriveConfig* d, std::string* why) {
  d->kind = DRIVE_FLOPPY;
  d->floppy = path;
  d->single_image = false;
  d->disks.clear();
  d->disk_part.clear();
  d->sources.clear();
  d->other_files = 0;
  d->missing.clear();
  d->inserted = -1;
  // A child takes the listing of a folder of disks that its parent handed
  // it (diskhand.h) when it is current, and lists the folder itself
  // otherwise.
  if (is_dir(path) && diskhand_take(path, d)) return 0;
  if (is_dir(path) && !flux_is_stream_folder(path.c_str())) {   // a KryoFlux folder is one disk
    diskscan_folder(path, d);
    return 0;
  }
  // Reached by files, devices and stream folders. Only a regular file can be taken for an archive;
  // the others become a drive of one image.
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    *why = htextf("no folder or disk image %s", host_shown_name(path).c_str());
    return -1;
  }
  // An archive named as the drive is a folder of the disks it holds.
  if (S_ISREG(st.st_mode) && archive_name_is_archive(path)) {
    if (!diskhand_take(path, d)) diskscan_archive(path, d);
    return 0;
  }
  d->single_image = true;
  diskscan_image(path, d);
  // The first disk goes into the slot; parse_drive may still choose another by name when
  // 'inserted' is given.
  d->inserted = 0;
  return 0;
}

// For "set.d88#2" with disk_part 2 the suffix is cut, giving FLOPPY/set.d88, and
// machine_disk_in_file gives 1. The cut is at the last '#', as the file name may hold one itself,
// and it is made only when disk_part says so. Except for a single image, index must lie within
// disks.
std::string machine_disk_path(const DriveConfig& d, int index) {
  if (d.single_image) return d.floppy;
  std::string name = d.disks[size_t(index)];
  if (size_t(index) < d.disk_part.size() && d.disk_part[size_t(index)] > 0) name.erase(name.rfind('#'));
  return d.floppy + "/" + name;
}

// Turns the count from 1 in disk_part into one from 0. An entry with part 0, or an index past the
// end of disk_part, gives 0.
uint32_t machine_disk_in_file(const DriveConfig& d, int index) {
  return size_t(index) < d.disk_part.size() && d.disk_part[size_t(index)] > 0 ? d.disk_part[size_t(index)] - 1 : 0;
}

// C: (index 2) is cwd as given, without a check that it exists, and E: (index 4) is the floppy
// drive over cwd/disks. A missing disks folder is no error: the drive stays, with no disks and
// 'missing' set. source stays empty, which marks the built-in default.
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
    if (!diskhand_take(disks, &e)) diskscan_folder(disks, &e);
  } else {
    e.missing = "./disks";   // said at start, with the way out
  }
  machine = m;
}

// Builds a table of one key and runs it through parse_drive, so the command line obeys the same
// rules as the machine file. The old drive is replaced as a whole, and only on success. Z: is
// refused, as it is the system drive.
int machine_add_drive(char letter, bool floppy, const std::string& host_path, std::string* error) {
  letter = char(std::toupper(static_cast<unsigned char>(letter)));
  if (letter < 'A' || letter > 'Y') {
    if (error) *error = htext("a drive is one letter, A to Y");
    return 2;
  }
  Parser p;
  p.base = current_dir();
  toml::table t;
  t.insert(floppy ? "floppy" : "dir", host_path);
  DriveConfig d;
  if (!p.parse_drive(letter, std::string(1, letter), t, &d)) {
    if (error) *error = p.error;
    return 2;
  }
  d.added = true;
  machine.drives[letter - 'A'] = d;
  return 0;
}

namespace {

// The machine by the lookup order (machine_load without the drives a parent
// added).
int load_machine(std::string* error) {
  auto load = [&](const std::string& path) {
    std::string text, why;
    if (!read_file(path, &text, &why)) {
      // The text follows the PATH:LINE:COLUMN form of parse errors, with 1:1 in place of a real
      // position.
      if (error)
        *error = path + ":1:1: " +
                 htextf("cannot read the machine file: %s; name a readable one with "
                        "VELKO_MACHINE",
                        why.c_str());
      return 2;
    }
    return machine_parse(text, path, error);
  };
  auto exists = [](const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
  };
  const char* env = std::getenv("VELKO_MACHINE");
  // A named file is final: if it cannot be read or parsed, that is the result, and no other place
  // is tried.
  if (env && *env) return load(env);
  std::string root;
  // Only a variable that is set but empty gets here with env not null. If VELKO_STATE gives no
  // root, the normal lookup goes on below.
  if (env && state_root(std::getenv("VELKO_STATE"), &root)) {
    // A child of a machine on the built-in default: the parent's C: folder.
    machine_set_default(root);
    return 0;
  }
  // A file that exists but cannot be read is an error too, not a reason to try the next place.
  if (exists("velko.toml")) return load("velko.toml");
  std::string config;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  // An empty variable counts as unset. When XDG_CONFIG_HOME is used, the folder under HOME is not
  // tried, even if no file is found.
  if (xdg && *xdg)
    config = std::string(xdg) + "/velko/velko.toml";
  else if (home && *home)
    config = std::string(home) + "/.config/velko/velko.toml";
  if (!config.empty() && exists(config)) return load(config);
  machine_set_default(current_dir());
  return 0;
}

// The drives a parent added from its command line, recorded in VELKO_STATE
// (adddir.X= and addfloppy.X=), added to a child's machine as they were to
// the parent's.
int add_parents_drives(const char* state, std::string* error) {
  std::vector<StateField> fields;
  // The null test comes first, so state_split is not called without a state.
  if (!state || !state_split(state, &fields)) return 0;   // a malformed state is said at start
  for (const StateField& f : fields) {
    if ((f.tag != "adddir" && f.tag != "addfloppy") || f.letter == 0) continue;
    // Drives are added in the order of the fields, so a later one for the same letter replaces the
    // earlier. A failure stops here and keeps the drives already added.
    if (machine_add_drive(f.letter, f.tag == "addfloppy", f.value, error) != 0) return 2;
  }
  return 0;
}

}  // namespace

int machine_load(std::string* error) {
  const int rc = load_machine(error);
  if (rc != 0) return rc;
  return add_parents_drives(std::getenv("VELKO_STATE"), error);
}

// Needs the machine loaded first, because word 0 comes from machine.program. On false, words holds
// the arguments converted so far.
bool machine_dos_arguments(int argc, char** argv, std::vector<std::string>* words,
                           std::string* error) {
  words->clear();
  words->push_back(machine.program);
  for (int i = 1; i < argc; i++) {
    std::string word;
    if (!utf8_to_sjis(argv[i], &word)) {
      if (error)
        *error = htextf("argument %d '%s' has a character with no Shift-JIS form", i,
                        host_shown_name(argv[i]).c_str());
      return false;
    }
    words->push_back(word);
  }
  return true;
}

// Goes back to a bare MachineConfig, in which even Z: is DRIVE_NONE and the environment is empty,
// so a machine has to be loaded or set again before use.
void machine_reset_state() { machine = MachineConfig(); }

RESET_REGISTER(machine_reset_state, RESET_STAGE_BASE);
