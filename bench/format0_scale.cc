// How the format-0 pass grows with the list: the pass over work lists of
// 1,000, 10,000 and 100,000 archives (or the sizes given) of 5 files each,
// every file left by the decision (an /F specification that matches
// nothing), so that no disk is asked for and no archiver runs: what is
// measured is the walk over the archive numbers, the gathering and the
// decisions. Prints each time and the ratio of each size to the one before;
// exits with 1 when a ratio is 1.5 times the ratio of the sizes or more (the
// pass is meant to grow in proportion to the list: 10 times the archives,
// about 10 times the time).
//
//   format0_scale [RUNS [SIZES...]]   RUNS timed passes per size (default 5), median taken
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/archiver.h"
#include "console/console.h"
#include "core/counts.h"
#include "core/paths.h"
#include "core/settings.h"
#include "media/listload.h"
#include "platform/bios/text.h"
#include "platform/boot/platform.h"
#include "platform/dos/dos.h"
#include "platform/machine/machine.h"
#include "restore/decide.h"
#include "restore/format0.h"
#include "restore/pass.h"
#include "restore/select.h"

namespace fs = std::filesystem;

namespace {

void to_console(int, const char* bytes, uint32_t count) { console_driver_write(bytes, count); }

// The work list of `archives` archives of 5 files each on 5 disks.
std::string work_list(int archives) {
  std::string text;
  char line[128];
  for (int n = 1; n <= archives; n++)
    for (int f = 0; f < 5; f++) {
      std::snprintf(line, sizeof line, "#%-5d %-6d 960315 120000          20 C:\\DIR%05d\\FILE%d.TXT\r\n",
                    1 + (n - 1) * 5 / archives, n, n, f);
      text += line;
    }
  return text;
}

// One timed pass over a list of `archives` archives, in seconds.
double time_pass(const std::string& root, int archives) {
  platform_reset_state();
  const std::string toml = "[environment]\nTMP = 'C:\\'\n[drive.C]\ndir = 'c'\n";
  std::string error;
  if (machine_parse(toml, root + "/velko.toml", &error) != 0) {
    std::fprintf(stderr, "format0_scale: %s\n", error.c_str());
    std::exit(2);
  }
  machine_start();
  dos_set_output_sink(to_console);
  settings_reset_state();
  console_reset_state();
  paths_reset_state();
  decide_reset_state();
  counts_reset_state();
  format0_reset_state();
  std::strcpy(work_list_path, "C:\\kolma$$$.bup");
  std::strcpy(archiver_path, "lha");
  std::strcpy(archiver_switch_n, "n1");
  // /F NOMATCH.XYZ: a name that no listed file has.
  std::strcpy(file_specs[0].pattern, "NOMATCH.XYZ");
  file_specs[0].is_file_spec = 1;
  file_specs[0].with_subdirs = 1;
  file_spec_count = 1;
  archive_count = archives;
  disk_count = 5;
  hash_line_count = archives * 5;

  const auto start = std::chrono::steady_clock::now();
  const int16_t r = restore_format0();
  const auto end = std::chrono::steady_clock::now();
  if (r != PASS_DONE || archives_done != archives || files_done != 0) {
    std::fprintf(stderr, "format0_scale: the pass ended with %d after %ld archives\n", r,
                 static_cast<long>(archives_done));
    std::exit(2);
  }
  return std::chrono::duration<double>(end - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::vector<int> sizes;
  for (int i = 2; i < argc; i++) sizes.push_back(std::max(1, std::atoi(argv[i])));
  if (sizes.empty()) sizes = {1000, 10000, 100000};
  std::string tmpl = (fs::temp_directory_path() / "velko-bench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) {
    std::perror("format0_scale: mkdtemp");
    return 2;
  }
  const std::string root = tmpl;
  fs::create_directories(root + "/c");

  std::vector<double> seconds;
  for (int size : sizes) {
    std::ofstream(root + "/c/kolma$$$.bup", std::ios::binary) << work_list(size);
    std::vector<double> t;
    for (int k = 0; k < runs; k++) t.push_back(time_pass(root, size));
    seconds.push_back(median(t));
  }
  platform_reset_state();
  std::error_code ec;
  fs::remove_all(root, ec);

  std::printf("format-0 pass, 5 files an archive, all left (median of %d):\n", runs);
  bool in_proportion = true;
  for (size_t i = 0; i < sizes.size(); i++) {
    std::printf("  %6d archives: %9.3f ms", sizes[i], seconds[i] * 1e3);
    if (i > 0) {
      const double ratio = seconds[i] / seconds[i - 1];
      const double expected = double(sizes[i]) / sizes[i - 1];
      std::printf("   ratio %.2f (below %.1f expected)", ratio, 1.5 * expected);
      if (ratio >= 1.5 * expected) in_proportion = false;
    }
    std::printf("\n");
  }
  return in_proportion ? 0 : 1;
}
