// The host program `velko`: answers --help and --version itself, else loads
// the machine, converts the command line to DOS argument words and runs VELKO
// on them. VELKO never returns: its run ends through the DOS exit.
#include <cstdio>
#include <cstring>

#include "app/velko.h"
#include "platform/boot/boot.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("velko %s\n", VELKO_VERSION);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::printf(
        "usage: velko [DOS arguments...]\n"
        "Restores files from a KOLMA floppy backup set on an emulated PC-98.\n"
        "The machine (drives, disks, DOS environment) comes from $VELKO_MACHINE,\n"
        "./velko.toml or ~/.config/velko/velko.toml; see the README.\n");
    return 0;
  }
  DosCommandLine line;
  if (platform_boot(argc, argv, "velko", &line) != 0) return 2;
  velko_main(line.argc(), line.argv.data());
}
