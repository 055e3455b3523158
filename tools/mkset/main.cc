// mkset [--image KIND] [--image-layout LAYOUT] [flux options] MANIFEST OUTDIR:
// writes the backup set that the manifest describes, one folder or disk
// image per disk below OUTDIR. Exit status: the MKSET_ codes of mkset.h.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/mkset/mkset.h"

namespace {

const char usage[] =
    "usage: mkset [--image KIND] [--image-layout 2hd|1440] [--revs N] [--jitter PERCENT]\n"
    "             [--rpm300] [--weak SPOT] [--dead SPOT] [--missing SPOT] [--conflict SPOT]\n"
    "             MANIFEST OUTDIR\n"
    "Writes the backup set of MANIFEST (TOML, see tools/mkset/README.md) below OUTDIR,\n"
    "one folder per disk, or with --image one disk image file per disk (the folder name\n"
    "plus .hdm/.img, .fdi, .d88, .nfd, .fdd, .dcp, .dim, .scp or .hfe; kryoflux: a folder\n"
    "of stream files) for the disks that do not name their own `image`; KIND is raw, fdi,\n"
    "d88, nfd (r0), nfd1, fdd, dcp, dim, d88multi (every disk in one set.d88), scp, hfe or\n"
    "kryoflux; the layout is the PC-98 2HD (1232 KB, the default) or 1.44 MB.\n"
    "Flux images: N revolutions (default 2), each interval off by up to PERCENT at\n"
    "random, 1.2 times longer with --rpm300; a SPOT ([DISK:]PATH@OFFSET or\n"
    "[DISK:]C/H/R) is a sector wrong in every revolution but the last (weak), in all\n"
    "(dead), not found (missing), or read right twice with different data (conflict).\n"
    "None of the disk folders or images may exist yet.\n";

// "--name VALUE" or "--name=VALUE" at argv[*i]: true with *value set (and *i
// past the value); false when argv[*i] is another argument.
bool option(int argc, char** argv, int* i, const char* name, const char** value, bool* missing) {
  // Comparing only the first n bytes is not enough to accept an option: "--image" is also a prefix
  // of "--image-layout". The byte after the prefix decides, and there it is '-', neither '=' nor
  // the end, so the argument is left for a later call.
  const size_t n = std::strlen(name);
  if (std::strncmp(argv[*i], name, n) != 0) return false;
  if (argv[*i][n] == '=') {
    *value = argv[*i] + n + 1;
    return true;
  }
  if (argv[*i][n] != '\0') return false;
  // The option is the last argument. It still counts as recognised, but *value stays as the caller
  // set it (null in main), so callers must test *missing before they touch the value.
  if (*i + 1 >= argc) return *missing = true, true;
  *value = argv[++*i];
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(usage, stdout);
    return MKSET_OK;
  }
  int image = SETIMAGE_FOLDER, layout = SETIMAGE_2HD;
  std::vector<const char*> paths;
  FluxWriteOptions flux;
  std::vector<MksetFluxSpot> spots;
  static const struct {
    const char* name;
    int what;
  } kSpots[] = {{"--weak", FLUXW_WEAK}, {"--dead", FLUXW_DEAD}, {"--missing", FLUXW_MISSING},
                {"--conflict", FLUXW_CONFLICT}};
  // option() moves i onto the value when it stands in its own argument, so the loop's i++ then
  // steps past both.
  for (int i = 1; i < argc; i++) {
    const char* value = nullptr;
    bool missing = false;
    if (option(argc, argv, &i, "--image", &value, &missing)) {
      if (missing || !setimage_kind(value, &image)) {
        std::fprintf(stderr, "mkset: --image takes raw, fdi, d88, nfd, nfd1, fdd, dcp, dim, d88multi, scp, hfe, kryoflux or folder\n%s", usage);
        return MKSET_USAGE;
      }
    } else if (option(argc, argv, &i, "--image-layout", &value, &missing)) {
      if (missing || !setimage_layout(value, &layout)) {
        std::fprintf(stderr, "mkset: --image-layout takes 2hd or 1440\n%s", usage);
        return MKSET_USAGE;
      }
    } else if (option(argc, argv, &i, "--revs", &value, &missing)) {
      char* end = nullptr;
      long n = missing ? 0 : std::strtol(value, &end, 10);
      // The order of the tests matters: with no value, end is still null and must not be read. An
      // empty "--revs=" gives 0 and fails the range test.
      if (missing || *end || n < 1 || n > 10) {
        std::fprintf(stderr, "mkset: --revs takes 1 to 10\n%s", usage);
        return MKSET_USAGE;
      }
      flux.revs = uint32_t(n);
    } else if (option(argc, argv, &i, "--jitter", &value, &missing)) {
      char* end = nullptr;
      double p = missing ? -1 : std::strtod(value, &end);
      // Written as a negated range so that NaN, which strtod accepts and which fails every
      // comparison, is refused too.
      if (missing || *end || !(p >= 0 && p <= 20)) {
        std::fprintf(stderr, "mkset: --jitter takes a percentage from 0 to 20\n%s", usage);
        return MKSET_USAGE;
      }
      // The option is a percentage, the field a fraction: 5 becomes 0.05.
      flux.jitter = p / 100;
    } else if (std::strcmp(argv[i], "--rpm300") == 0) {
      flux.rpm300 = true;
    } else if (std::any_of(std::begin(kSpots), std::end(kSpots), [&](const auto& s) {
                 // option() has to come first in the && chain, so that a spot is appended only for
                 // the name that matched. The chain then yields true, which ends any_of, and the
                 // new spot stays at the back of the vector for the parsing below.
                 return option(argc, argv, &i, s.name, &value, &missing) &&
                        (spots.emplace_back(), spots.back().what = s.what, true);
               })) {
      // The kind is passed by value and the same spot is the output: mkset_flux_spot clears the
      // spot first and then stores the kind again.
      if (missing || !mkset_flux_spot(value, spots.back().what, &spots.back())) {
        std::fprintf(stderr, "mkset: a damaged sector is [DISK:]PATH@OFFSET or [DISK:]C/H/R\n%s", usage);
        return MKSET_USAGE;
      }
    } else if (argv[i][0] == '-' && argv[i][1] == '-') {
      std::fprintf(stderr, "mkset: unknown option %s\n%s", argv[i], usage);
      return MKSET_USAGE;
    } else {
      paths.push_back(argv[i]);
    }
  }
  if (paths.size() != 2) {
    std::fputs(usage, stderr);
    return MKSET_USAGE;
  }
  MksetManifest m;
  std::string error;
  int rc = mkset_load(paths[0], &m, &error);
  // The command line goes in after loading because mkset_parse starts by resetting the whole
  // manifest; set any earlier, these four fields would be lost. On a failed load they are set but
  // not used.
  m.image = image;
  m.layout = layout;
  m.flux = flux;
  m.flux_spots = spots;
  if (rc == MKSET_OK) rc = mkset_write(m, paths[1], &error);
  if (rc != MKSET_OK) {
    std::fprintf(stderr, "mkset: %s\n", error.c_str());
    return rc;
  }
  return MKSET_OK;
}
