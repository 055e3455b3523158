// mkset MANIFEST OUTDIR: writes the backup set that the manifest describes,
// one folder per disk below OUTDIR. Exit status: the MKSET_ codes of mkset.h.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/mkset/mkset.h"

namespace {

const char usage[] =
    "usage: mkset MANIFEST OUTDIR\n"
    "Writes the backup set of MANIFEST (TOML, see tools/mkset/README.md) below OUTDIR,\n"
    "one folder per disk; none of the disk folders may exist yet.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(usage, stdout);
    return MKSET_OK;
  }
  if (argc != 3) {
    std::fputs(usage, stderr);
    return MKSET_USAGE;
  }
  MksetManifest m;
  std::string error;
  int rc = mkset_load(argv[1], &m, &error);
  if (rc == MKSET_OK) rc = mkset_write(m, argv[2], &error);
  if (rc != MKSET_OK) {
    std::fprintf(stderr, "mkset: %s\n", error.c_str());
    return rc;
  }
  return MKSET_OK;
}
