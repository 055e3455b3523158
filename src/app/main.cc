// The host program `velko`: takes its host options out of the command line
// (answering --help and --version itself), loads the machine with the
// drives the options add, converts what is left to DOS argument words and
// runs VELKO on them. VELKO never returns: its run ends through the DOS
// exit, and the end-of-run hooks write the report and the summary line.
#include <cstdio>
#include <ctime>
#include <string>

#include "app/endrun.h"
#include "app/host_help.h"
#include "app/velko.h"
#include "core/run.h"
#include "platform/boot/boot.h"
#include "platform/boot/hostopts.h"

int main(int argc, char** argv) {
  HostOptions options;
  std::string error;
  if (host_options_parse(argc, argv, &options, &error) != 0) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(host_help_text(), stdout);
    return 0;
  }
  if (options.version) {
    std::fputs(host_version_text(), stdout);
    return 0;
  }
  DosCommandLine line;
  if (platform_boot_host(options, std::time(nullptr), &line) != 0) return 2;
  run_mode = options.mode == HOST_LIST ? RUN_LIST : options.mode == HOST_CHECK ? RUN_CHECK : RUN_RESTORE;
  endrun_register();
  velko_main(line.argc(), line.argv.data());
}
