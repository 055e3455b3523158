#include "restore/select.h"

#include <cstring>
#include <string>

#include "console/sjis.h"

namespace {

enum { BASE_WIDTH = 8, EXT_WIDTH = 3 };

// The number of entries of a list that may be read: the count held within
// the table.
int entries(int16_t count) {
  if (count < 0) return 0;
  return count > MAX_NAME_ENTRIES ? int(MAX_NAME_ENTRIES) : int(count);
}

// Directory split at the last "\": the part before it and the part after it;
// without one the directory is empty. A pattern without "\" is split at its
// last ":" in the same way (the separator belongs to neither part).
void split_directory(const std::string& text, bool pattern, std::string* dir, std::string* name) {
  const char* s = text.c_str();
  const char* cut = sjis_strrchr(s, '\\');
  if (!cut && pattern) cut = sjis_strrchr(s, ':');
  if (!cut) {
    dir->clear();
    *name = text;
    return;
  }
  dir->assign(s, size_t(cut - s));
  name->assign(cut + 1);
}

// Extension split at the last ".": base before it, extension after it.
void split_extension(const std::string& name, std::string* base, std::string* ext) {
  const char* s = name.c_str();
  const char* dot = sjis_strrchr(s, '.');
  if (!dot) {
    *base = name;
    ext->clear();
    return;
  }
  base->assign(s, size_t(dot - s));
  ext->assign(dot + 1);
}

// A "*" turns the rest of the text into "?" up to the width; anything after
// it is dropped. A "*" at or past the width just ends the text there.
void expand_star(std::string* text, size_t width) {
  const char* s = text->c_str();
  const char* star = sjis_strchr(s, '*');
  if (!star) return;
  size_t at = size_t(star - s);
  text->resize(at);
  if (at < width) text->append(width - at, '?');
}

void fill_blanks(std::string* text, size_t width) {
  if (text->size() < width) text->append(width - text->size(), ' ');
}

// A name part against a pattern's name part, both in 8.3 form.
bool names_match(const std::string& name, const std::string& pattern) {
  std::string base, ext, pbase, pext;
  split_extension(name, &base, &ext);
  split_extension(pattern, &pbase, &pext);
  expand_star(&pbase, BASE_WIDTH);
  expand_star(&pext, EXT_WIDTH);
  fill_blanks(&base, BASE_WIDTH);
  fill_blanks(&ext, EXT_WIDTH);
  fill_blanks(&pbase, BASE_WIDTH);
  fill_blanks(&pext, EXT_WIDTH);
  return match_83(base.c_str(), pbase.c_str()) && match_83(ext.c_str(), pext.c_str());
}

// True when dir is prefix itself or lies below it: prefix is a leading part
// of dir that ends where one of dir's directory names ends. Both are compared
// from their first byte, so equal bytes also fall on the same character
// boundaries, and the byte after the prefix starts a character of its own.
bool is_directory_or_below(const std::string& dir, const std::string& prefix) {
  if (dir.compare(0, prefix.size(), prefix) != 0) return false;
  return dir.size() == prefix.size() || dir[prefix.size()] == '\\';
}

}  // namespace

bool match_83(const char* name, const char* pattern) {
  size_t i = 0;
  for (; pattern[i] != 0; ++i) {
    if (name[i] == 0) return false;   // nothing, not even "?", matches past the name's end
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  }
  return name[i] == 0;
}

bool match_file_spec(const char* path, const FileSpec& entry) {
  // The pattern field holds at most 63 bytes and its terminator.
  const std::string pattern(entry.pattern, strnlen(entry.pattern, sizeof entry.pattern));
  const char* p = pattern.c_str();
  const char* rest = p;
  if (p[0] != 0 && p[1] == ':') {
    if (p[0] != '*' && p[0] != '?' && p[0] != path[0]) return false;
    rest = p + 2;
  }
  // After "D:", and in a pattern without a drive, a leading "\" names the
  // root, which is where the path is looked at from anyway.
  if (rest[0] == '\\') ++rest;
  const std::string spec(rest);

  // The path without its drive letter, ":" and "\".
  const size_t path_len = std::strlen(path);
  const std::string within(path + (path_len < 3 ? path_len : 3));

  if (!entry.is_file_spec) {
    if (entry.with_subdirs) return within.compare(0, spec.size(), spec) == 0;
    // The file's own directory, with its closing "\" ("" in the root).
    const char* last = sjis_strrchr(within.c_str(), '\\');
    const size_t dir_len = last ? size_t(last - within.c_str()) + 1 : 0;
    return within.compare(0, dir_len, spec) == 0;
  }

  std::string dir, name, spec_dir, spec_name;
  split_directory(within, false, &dir, &name);
  split_directory(spec, true, &spec_dir, &spec_name);
  if (!spec_dir.empty()) {
    if (entry.with_subdirs ? !is_directory_or_below(dir, spec_dir) : dir != spec_dir) return false;
  }
  return names_match(name, spec_name);
}

bool selected_by_file_specs(const char* path) {
  const int n = entries(file_spec_count);
  for (int i = 0; i < n; ++i)
    if (!match_file_spec(path, file_specs[i])) return false;
  return true;
}

bool match_update_pattern(const char* path, const char* pattern, bool any_directory) {
  std::string dir, name, pattern_dir, pattern_name;
  split_directory(path, false, &dir, &name);
  split_directory(pattern, true, &pattern_dir, &pattern_name);
  if (!any_directory && dir != pattern_dir) return false;
  return names_match(name, pattern_name);
}

bool in_update_list(const char* path) {
  const int n = entries(updfil_count);
  for (int i = 0; i < n; ++i) {
    const std::string entry(updfil_entries[i], strnlen(updfil_entries[i], PATH_FIELD));
    bool match = false;
    switch (updfil_kind[i]) {
      case 0: match = entry == path; break;
      case 1: match = match_update_pattern(path, entry.c_str(), false); break;
      case 2: match = match_update_pattern(path, entry.c_str(), true); break;
      default: break;
    }
    if (match) return true;
  }
  return false;
}
