#include "platform/boot/boot.h"

#include <cstdio>

#include "platform/boot/platform.h"
#include "platform/frontend/display.h"
#include "platform/machine/machine.h"

int platform_boot(int argc, char** argv, const char* program_name, DosCommandLine* out) {
  std::string error;
  if (machine_load(&error) != 0) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  if (!machine_dos_arguments(argc, argv, &out->words, &error)) {
    std::fprintf(stderr, "%s: %s\n", program_name, error.c_str());
    return 2;
  }
  machine_start();
  display_open();
  out->argv.clear();
  for (std::string& word : out->words) out->argv.push_back(word.data());
  out->argv.push_back(nullptr);
  return 0;
}
