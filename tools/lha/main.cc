// velko-lha: the LHA.EXE / LFD.EXE of the emulated machine. Starts the same
// machine as the program that runs it (VELKO_MACHINE, VELKO_STATE) and
// extracts through its DOS services; see lha.h.
//
// Run by the machine (VELKO_LHA_MODE is set) its arguments are DOS words
// in Shift-JIS; run from a host shell they are UTF-8 and are converted.
// Its lines are Shift-JIS when they go to the emulated screen
// (VELKO_CONSOLE=1), else UTF-8.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/hostlang.h"
#include "platform/base/names.h"
#include "platform/boot/platform.h"
#include "platform/dos/tempfiles.h"
#include "platform/machine/machine.h"
#include "tools/lha/lha.h"

int main(int argc, char** argv) {
  const char* mode_env = std::getenv("VELKO_LHA_MODE");
  const char* console_env = std::getenv("VELKO_CONSOLE");
  const int mode = mode_env && std::strcmp(mode_env, "LFD") == 0 ? LHA_MODE_LFD : LHA_MODE_LHA;
  const bool from_machine = mode_env && *mode_env;
  // A stopped run leaves no half-written file; run by the machine, it ends
  // with the program that runs it.
  temp_guard_install(from_machine);
  // From a host shell its own lines are the host's, in the user's language;
  // run by the machine they go to the emulated screen, as LHA's own do.
  if (!from_machine) host_lang_start();

  std::string error;
  if (machine_load(&error) != 0) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return LHA_EXIT_USAGE;
  }
  std::vector<std::string> words;
  for (int i = 1; i < argc; i++) {
    std::string word = argv[i];
    if (!from_machine && !utf8_to_sjis(argv[i], &word)) {
      std::fprintf(stderr, "velko-lha: %s\n",
                   htextf("argument %d '%s' has a character with no Shift-JIS form", i,
                          host_shown_name(argv[i]).c_str())
                       .c_str());
      return LHA_EXIT_USAGE;
    }
    words.push_back(word);
  }
  machine_start();
  return lha_run(words, mode, console_env && std::strcmp(console_env, "1") == 0);
}
