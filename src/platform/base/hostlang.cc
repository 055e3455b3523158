#include "platform/base/hostlang.h"

#include <langinfo.h>
#include <libintl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/base/names.h"
#include "platform/base/resets.h"

namespace {

const char kDomain[] = "velko";
std::string g_folder;   // where the catalogue was found

bool has_catalogue(const std::string& folder) {
  struct stat st;
  return stat((folder + "/ja/LC_MESSAGES/velko.mo").c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The folder of the running program, "" when it cannot be told.
std::string program_folder() {
  std::vector<char> buf(4096);
  const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return "";
  std::string path(buf.data(), static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

// The format filled in with the arguments.
std::string vformat(const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  std::string out;
  if (n > 0) {
    out.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), format, again);
    out.resize(static_cast<size_t>(n));
  }
  va_end(again);
  return out;
}

// The character category: the user's when it is UTF-8 (texts and the
// system's error strings come out in UTF-8), else C.UTF-8, else C. Never a
// single-byte character set, whose case tables would reach bytes of
// Shift-JIS.
void set_character_category() {
  const char* set = std::setlocale(LC_CTYPE, "");
  const char* codeset = set ? nl_langinfo(CODESET) : nullptr;
  if (codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0)) return;
  if (!std::setlocale(LC_CTYPE, "C.UTF-8")) std::setlocale(LC_CTYPE, "C");
}

}  // namespace

void host_lang_start() {
  std::setlocale(LC_MESSAGES, "");
  set_character_category();
  const std::string here = program_folder();
  g_folder.clear();
  if (!here.empty()) {
    for (const std::string& folder : {here + "/locale", here + "/../share/locale"}) {
      if (has_catalogue(folder)) {
        g_folder = folder;
        break;
      }
    }
  }
  bindtextdomain(kDomain, g_folder.empty() ? "/usr/share/locale" : g_folder.c_str());
  bind_textdomain_codeset(kDomain, "UTF-8");
}

const std::string& host_lang_folder() { return g_folder; }

const char* htext(const char* english) { return dgettext(kDomain, english); }

std::string htext_sjis(const char* english) {
  std::string sjis;
  return utf8_to_sjis(htext(english), &sjis) ? sjis : std::string(english);
}

std::string htextf_sjis(const char* english_format, ...) {
  const std::string format = htext_sjis(english_format);
  va_list args;
  va_start(args, english_format);
  const std::string out = vformat(format.c_str(), args);
  va_end(args);
  return out;
}

std::string htextf(const char* english_format, ...) {
  va_list args;
  va_start(args, english_format);
  const std::string out = vformat(htext(english_format), args);
  va_end(args);
  return out;
}

std::string host_shown_name(const std::string& name) {
  std::string out;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += char(c);
    }
  }
  return out;
}

void hostlang_reset_state() {
  // English again, as before host_lang_start.
  std::setlocale(LC_MESSAGES, "C");
  std::setlocale(LC_CTYPE, "C");
  g_folder.clear();
}

RESET_REGISTER(hostlang_reset_state, RESET_STAGE_MACHINE);
