// The host program `velko`: loads the machine, converts the command line and
// runs VELKO on it.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/machine.h"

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
  std::string error;
  if (machine_load(&error) != 0) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  std::vector<std::string> words;
  if (!machine_dos_arguments(argc, argv, &words, &error)) {
    std::fprintf(stderr, "velko: %s\n", error.c_str());
    return 2;
  }
  machine_start();
  return 0;
}
