// The host program's own options: words that begin with "--", for the Linux
// user, taken out of the command line before VELKO reads it.
//
//   --help, --version    answered by the host program
//   --list               catalogue the set (the listing on stdout)
//   --check              verify the set: test every archive, read every copy
//   --report FILE        where the restore report goes
//   --salvage DIR        what can be trusted of a damaged file goes below DIR
//   --drive X=PATH       a fixed drive X: on the host folder PATH
//   --floppy X=PATH      a floppy drive X: over a folder of disks, an image or a device
//   --strict             a restore that lost files ends with status 1
//   --no-progress        no progress line on a terminal's standard error
//
// A value may also be glued on with '=' (--report=FILE). Host options stand
// anywhere before VELKO's /F: every word after /F (or -F) is a file
// specification and stays VELKO's, as does every DOS option written with a
// single '-'. A lone "--" ends the host options and is dropped.
#pragma once
#include <string>
#include <vector>

enum HostMode {
  HOST_RESTORE = 0,   // the restore as VELKO does it
  HOST_LIST = 1,      // --list
  HOST_CHECK = 2,     // --check
};

struct HostDrive {
  char letter = 0;       // 'A'-'Y'
  bool floppy = false;   // --floppy (else --drive)
  std::string path;      // as given (UTF-8, relative to the working folder)
};

struct HostOptions {
  bool help = false;
  bool version = false;
  int mode = HOST_RESTORE;
  std::string report;                  // --report FILE, "" when not given
  std::string salvage;                 // --salvage DIR, "" when not given
  bool strict = false;                 // --strict
  bool no_progress = false;            // --no-progress
  std::vector<HostDrive> drives;       // in command-line order
  std::vector<std::string> dos_words;  // what is left for VELKO, in order (argv[1]...)
};

// Takes the host options out of argv[1..argc-1]. 0, or 2 with *error set to
// one line ("velko: unknown option '--lst'; velko --help lists the options"):
// an unknown option, a missing or malformed value, a value given to an
// option that takes none, an option given twice, --list with --check,
// --salvage with --list.
int host_options_parse(int argc, char** argv, HostOptions* out, std::string* error);

// The hints for words that VELKO will read as DOS words but that look meant
// for the host: "-h" (VELKO's /H, not --help), and a word that is no DOS
// option but names an existing host folder or file ("disks/", "fd01.d88":
// a floppy drive over it was meant). One line each, "" when none; the run
// goes on as VELKO reads the words.
std::string host_option_hints(const HostOptions& options);
