/*
 * Splits a host command line into velko's own "--" options and the words left for DOS, and warns
 * about DOS words that look meant for the host. host_options_parse makes one pass from left to
 * right, stops at the first fault and keeps its order-independent check for the end. Both it and
 * host_option_hints follow the DOS options just far enough to know which word is a value and where
 * the file specifications begin, so a change to that tracking belongs in both.
 */
#include "platform/boot/hostopts.h"

#include <sys/stat.h>

#include <cctype>

#include "platform/base/hostlang.h"
#include "platform/boot/hostout.h"

namespace {

// The DOS option letter of a word ("/F", "-q1": F, Q), 0 for a word that is
// no DOS option.
char dos_option_letter(const std::string& word) {
  // A lone "/" or "-" has no letter and counts as an ordinary word. Only the first letter matters,
  // so "/fDOC" gives F.
  if (word.size() < 2 || (word[0] != '/' && word[0] != '-')) return 0;
  return char(std::toupper(static_cast<unsigned char>(word[1])));
}

// Returns false so that callers can set the message and report failure in one expression.
bool fail(std::string* error, const std::string& text) {
  *error = "velko: " + text;
  return false;
}

// A word that names a drive ("E:", "e:") rather than a host file.
bool drive_word(const std::string& word) {
  return word.size() == 2 && word[1] == ':' && std::isalpha(static_cast<unsigned char>(word[0]));
}

// "X=PATH" of --drive / --floppy.
bool parse_drive(const std::string& option, const std::string& value, bool floppy,
                 HostOptions* out, std::string* error) {
  const char letter = value.empty() ? 0 : char(std::toupper(static_cast<unsigned char>(value[0])));
  // The shortest valid value has three characters, such as "A=x"; "A=" is refused for its empty
  // path. The letter is already upper case here, which is also why "C=a" and "c=b" collide below.
  if (value.size() < 3 || value[1] != '=' || letter < 'A' || letter > 'Z')
    return fail(error, htextf("%1$s takes a drive and a path: %1$s X=PATH, not '%2$s'",
                              option.c_str(), host_shown_name(value).c_str()));
  if (letter == 'Z')
    return fail(error, htextf("%s %s: Z: is the machine's own system drive", option.c_str(),
                              host_shown_name(value).c_str()));
  // Fixed and floppy drives share one list, so a letter can be taken only once across both
  // options.
  for (const HostDrive& d : out->drives)
    if (d.letter == letter) return fail(error, htextf("drive %c: is given twice", letter));
  HostDrive d;
  d.letter = letter;
  d.floppy = floppy;
  d.path = value.substr(2);
  out->drives.push_back(d);
  return true;
}

}  // namespace

int host_options_parse(int argc, char** argv, HostOptions* out, std::string* error) {
  *out = HostOptions();
  // Results of an earlier parse are dropped, so the same objects can be used again.
  error->clear();
  bool files = false;          // after /F: every word is VELKO's
  bool dos_value = false;      // the word after /C, /R or /D is their value
  bool seen_report = false;
  bool ok = true;
  for (int i = 1; i < argc && ok; i++) {
    const std::string word = argv[i];
    if (files || word.size() < 2 || word.compare(0, 2, "--") != 0) {
      // A word that is the value of /C, /R or /D gets letter 0. With "/C /F.CFG --list", /F.CFG
      // therefore does not start the file specifications, and --list is still taken as a host
      // option.
      const char letter = dos_value ? 0 : dos_option_letter(word);
      dos_value = letter == 'C' || letter == 'R' || letter == 'D';
      if (letter == 'F') files = true;
      out->dos_words.push_back(word);
      continue;
    }
    dos_value = false;
    if (word == "--") {
      // The rest is copied unread, so a second "--" or a "--list" here reaches DOS as it stands.
      for (i++; i < argc; i++) out->dos_words.push_back(argv[i]);
      break;
    }
    const size_t eq = word.find('=');
    // Only the first '=' splits the word: "--floppy=E=/dev/sdb" yields the value "E=/dev/sdb".
    // Without one, find gives npos and substr returns the whole word.
    const std::string name = word.substr(0, eq);
    const bool glued = eq != std::string::npos;
    const std::string glued_value = glued ? word.substr(eq + 1) : "";
    // The value of an option that takes one: glued on, or the next word.
    auto value = [&](std::string* v) {
      // Taking the next word advances the loop's own i, so that word is not parsed again. It is
      // taken even when it begins with "--".
      if (glued) {
        *v = glued_value;
      } else if (i + 1 < argc) {
        *v = argv[++i];
      } else {
        return fail(error, htextf("%s needs a value", name.c_str()));
      }
      if (v->empty()) return fail(error, htextf("%s needs a value", name.c_str()));
      return true;
    };
    std::string v;
    if (name == "--help" || name == "--version" || name == "--list" || name == "--check" ||
        name == "--strict" || name == "--no-progress") {
      if (glued) {
        ok = fail(error, htextf("%s takes no value", name.c_str()));
      } else if (name == "--strict") {
        out->strict = true;
      } else if (name == "--no-progress") {
        out->no_progress = true;
      } else if (name == "--help") {
        out->help = true;
      } else if (name == "--version") {
        out->version = true;
      } else {
        const int mode = name == "--list" ? HOST_LIST : HOST_CHECK;
        // Repeating the same mode is accepted; only switching from one to the other is a fault.
        if (out->mode != HOST_RESTORE && out->mode != mode)
          ok = fail(error, htext("--list and --check cannot be used together"));
        out->mode = mode;
      }
    } else if (name == "--report") {
      ok = value(&v);
      if (ok && seen_report) ok = fail(error, htext("--report is given twice"));
      seen_report = true;
      out->report = v;
    } else if (name == "--salvage") {
      ok = value(&v);
      // value() refuses an empty string, so a non-empty salvage is proof enough that the option
      // was seen before.
      if (ok && !out->salvage.empty()) ok = fail(error, htext("--salvage is given twice"));
      out->salvage = v;
    } else if (name == "--drive" || name == "--floppy") {
      ok = value(&v) && parse_drive(name, v, name == "--floppy", out, error);
    } else {
      ok = fail(error, htextf("unknown option '%s'; velko --help lists the options",
                              host_shown_name(name).c_str()));
    }
  }
  // Checked after the loop because the two options may come in either order.
  if (ok && out->mode == HOST_LIST && !out->salvage.empty())
    ok = fail(error, htext("--salvage cannot be used with --list"));
  return ok ? 0 : 2;
}

std::string host_option_hints(const HostOptions& options) {
  std::string out;
  bool files = false;
  bool dos_value = false;
  for (const std::string& word : options.dos_words) {
    if (files) break;   // file specifications: DOS names, never meant for the host
    const char letter = dos_value ? 0 : dos_option_letter(word);
    const bool value = dos_value;
    dos_value = letter == 'C' || letter == 'R' || letter == 'D';
    if (letter == 'F') files = true;
    if (word == "-h" || word == "-H") {
      out += "velko: " +
             htextf("%s is read as the DOS option /H; for the host's help: velko --help",
                    word.c_str()) + "\n";
      continue;
    }
    // A word such as "e:" is a drive to DOS even if a host file has that name, so it is passed
    // over along with options and their values.
    if (letter != 0 || value || drive_word(word)) continue;
    struct stat st;
    // A word that cannot be examined for whatever reason simply gets no hint; this function never
    // fails the run.
    if (stat(word.c_str(), &st) != 0) continue;
    const std::string shown = host_shown_name(word);
    if (S_ISDIR(st.st_mode))
      out += "velko: " +
             htextf("%1$s is read as a DOS word; for a folder of disks: --floppy E=%1$s",
                    shown.c_str()) + "\n";
    else
      out += "velko: " +
             htextf("%1$s is read as a DOS word; for a disk image or device: --floppy E=%1$s",
                    shown.c_str()) + "\n";
  }
  return out;
}
