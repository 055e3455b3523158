/*
 * Brings the machine up in a fixed order: load the machine file, settle everything that can be
 * refused, then start the machine, open the display and hand back the DOS words. Both entry points
 * stop at the first failure with one line on standard error and status 2, before machine_start has
 * run. The velko variant adds drives, report and salvage folder between loading and starting.
 */
#include "platform/boot/boot.h"

#include <cstdio>

#include "platform/base/hostlang.h"
#include "platform/boot/hostopts.h"
#include "platform/boot/hostout.h"
#include "platform/boot/platform.h"
#include "platform/boot/reportfile.h"
#include "platform/dos/salvage.h"
#include "platform/frontend/display.h"
#include "platform/frontend/progress.h"
#include "platform/machine/machine.h"

namespace {

// The words given to VELKO as an argv over them.
void finish_words(DosCommandLine* out) {
  // The pointers refer to the strings in out->words, so that vector must not be changed while argv
  // is in use. The closing null is not counted by argc().
  out->argv.clear();
  for (std::string& word : out->words) out->argv.push_back(word.data());
  out->argv.push_back(nullptr);
}

int fail(const std::string& line) {
  host_to_stderr(line + "\n");
  return 2;
}

// The salvage folder of --salvage: made now for a restore (so that one that
// cannot be made is refused before the run); a check writes nothing.
int salvage_setup(const HostOptions& options, std::string* error) {
  salvage_set_folder(options.salvage);
  if (options.salvage.empty() || options.mode == HOST_CHECK) return 0;
  if (salvage_make_folder(error) != 0) return 2;
  return 0;
}

}  // namespace

int platform_boot(int argc, char** argv, const char* program_name, DosCommandLine* out) {
  std::string error;
  if (machine_load(&error) != 0) return fail(error);
  if (!machine_dos_arguments(argc, argv, &out->words, &error))
    return fail(std::string(program_name) + ": " + error);
  machine_start();
  display_open();
  finish_words(out);
  return 0;
}

int platform_boot_host(const HostOptions& options, time_t start, DosCommandLine* out) {
  std::string error;
  if (machine_load(&error) != 0) return fail(error);
  for (const HostDrive& d : options.drives) {
    if (machine_add_drive(d.letter, d.floppy, d.path, &error) != 0)
      return fail(std::string("velko: ") + (d.floppy ? "--floppy " : "--drive ") + d.letter + "=" +
                  host_shown_name(d.path) + ": " + error);
  }
  // dos_words holds no program name, so one is put in front to give the argv layout the conversion
  // also gets from platform_boot. The pointers are taken only once words is complete, as growth
  // would move the strings.
  std::vector<std::string> words = {"velko"};
  words.insert(words.end(), options.dos_words.begin(), options.dos_words.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  if (!machine_dos_arguments(int(argv.size()), argv.data(), &out->words, &error))
    return fail("velko: " + error);
  if (report_file_setup(options.report, start, &error) != 0) return fail(error);
  if (salvage_setup(options, &error) != 0) return fail(error);
  machine_start();
  display_open(options.mode == HOST_LIST ? 2 : 1);
  progress_start(!options.no_progress && display_kind() == DISPLAY_HEADLESS);
  finish_words(out);
  return 0;
}
