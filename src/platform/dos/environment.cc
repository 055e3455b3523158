// The DOS environment (names upper case, in the order set) and the
// program's own path.
#include <cctype>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/sjis.h"
#include "platform/dos/dos.h"
#include "platform/dos/services.h"

namespace {

std::vector<std::pair<std::string, std::string>> g_env;
// A derived copy of g_env as NAME=value strings; it must be rebuilt after each change, since the
// count and the entries are served from here.
std::vector<std::string> g_env_entries;
std::string g_program_path;

void rebuild_env_entries() {
  g_env_entries.clear();
  for (const auto& e : g_env) g_env_entries.push_back(e.first + "=" + e.second);
}

// ASCII letters upper-cased; a Shift-JIS double-byte character is stepped
// over whole (its trail byte may look like a letter).
std::string env_name(const char* name) {
  std::string out;
  for (const char* p = name; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (sjis_lead(c)) {
      out += *p;
      // A lead byte at the very end is copied alone; the test keeps the loop from stepping over
      // the closing zero. With 0x83 0x61 the 0x61 passes unchanged instead of becoming 0x41.
      if (p[1]) out += *++p;
      continue;
    }
    out += static_cast<char>(std::toupper(c));
  }
  return out;
}

}  // namespace

// The pointer leads into g_env, so a later dos_setenv or reset can leave it dangling; copy the
// value to keep it.
const char* dos_getenv(const char* name) {
  if (!name) return nullptr;
  std::string key = env_name(name);
  for (const auto& e : g_env)
    if (e.first == key) return e.second.c_str();
  return nullptr;
}

void dos_setenv(const char* name, const char* value) {
  // An = in the name would shift the split between name and value in the entry.
  if (!name || !*name || std::strchr(name, '=')) return;
  std::string key = env_name(name);
  for (size_t i = 0; i < g_env.size(); ++i) {
    if (g_env[i].first != key) continue;
    // A null or empty value removes the variable; a new value keeps its place in the order.
    if (!value || !*value)
      g_env.erase(g_env.begin() + static_cast<long>(i));
    else
      g_env[i].second = value;
    rebuild_env_entries();
    return;
  }
  if (value && *value) g_env.emplace_back(key, value);
  rebuild_env_entries();
}

int dos_environment_count() { return static_cast<int>(g_env_entries.size()); }

const char* dos_environment_entry(int index) {
  if (index < 0 || index >= static_cast<int>(g_env_entries.size())) return nullptr;
  return g_env_entries[static_cast<size_t>(index)].c_str();
}

const char* dos_program_path() { return g_program_path.c_str(); }
void dos_set_program_path(const char* path) { g_program_path = path ? path : ""; }

namespace dossvc {

void environment_reset() {
  g_env.clear();
  g_env_entries.clear();
  g_program_path.clear();
}

}  // namespace dossvc
