// The host program `velko`: answers --help and --version itself, else loads
// the machine, converts the command line to DOS argument words and runs VELKO
// on them. VELKO never returns: its run ends through the DOS exit.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/velko.h"
#include "platform/display.h"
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
  display_open();
  std::vector<char*> dos_argv;
  for (std::string& word : words) dos_argv.push_back(word.data());
  dos_argv.push_back(nullptr);
  velko_main(static_cast<int>(words.size()), dos_argv.data());
}
