// The host program `velko`: takes its host options out of the command line
// (answering --help and --version itself), loads the machine with the
// drives the options add, converts what is left to DOS argument words and
// runs VELKO on them. VELKO never returns: its run ends through the DOS
// exit, and the end-of-run hooks write the report and the summary line.
#include <errno.h>

#include <cstring>
#include <ctime>
#include <string>

#include "app/endrun.h"
#include "app/host_help.h"
#include "app/velko.h"
#include "core/run.h"
#include "platform/base/hostlang.h"
#include "platform/boot/boot.h"
#include "platform/boot/hostopts.h"
#include "platform/boot/hostout.h"

namespace {

// The answer of --help or --version on stdout: 0, or 2 with one line when
// stdout refused it.
int answer(const std::string& text) {
  if (host_to_stdout(text)) return 0;
  host_to_stderr("velko: " + htextf("cannot write to standard output: %s", std::strerror(errno)) +
                 "\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  host_lang_start();
  HostOptions options;
  std::string error;
  if (host_options_parse(argc, argv, &options, &error) != 0) {
    host_to_stderr(error + "\n");
    return 2;
  }
  if (options.help) return answer(host_help_text());
  if (options.version) return answer(host_version_text());
  const std::string hints = host_option_hints(options);
  if (!hints.empty()) host_to_stderr(hints);
  DosCommandLine line;
  if (platform_boot_host(options, std::time(nullptr), &line) != 0) return 2;
  run_mode = options.mode == HOST_LIST ? RUN_LIST : options.mode == HOST_CHECK ? RUN_CHECK : RUN_RESTORE;
  endrun_set_strict(options.strict);
  endrun_register();
  velko_main(line.argc(), line.argv.data());
}
