// Writes the seed corpus of the flux fuzz target into the folder named by
// its argument: small disks from the tests' track synthesizer in each
// container (the first byte of each file choosing how the target reads it),
// short tracks so that the seeds stay small.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/disk/testutil_flux.h"

namespace {

bool save(const std::string& dir, const std::string& name, uint8_t as, const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> out(1, as);
  out.insert(out.end(), bytes.begin(), bytes.end());
  std::string path = dir + "/" + name;
  FILE* f = fopen(path.c_str(), "wb");
  bool ok = f && fwrite(out.data(), 1, out.size(), f) == out.size();
  if (f) ok = fclose(f) == 0 && ok;
  if (!ok) fprintf(stderr, "flux_seeds: cannot write %s\n", path.c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: flux_seeds FOLDER\n");
    return 2;
  }
  std::string dir = argv[1];
  // One cylinder of three 256-byte sectors, the track cut after them.
  SynthDisk s = synth_disk(1, 3, 1, 1);
  s.format.rev_ns = 0;
  s.format.gap3 = 20;
  s.tracks[1].sectors[1].state = {SYNTH_BAD_DATA, SYNTH_GOOD};
  SynthRead read;
  read.revs = 2;
  read.jitter = 0.05;
  auto flux = synth_read(s, read);
  bool ok = save(dir, "scp", 0, synth_scp(flux, true)) && save(dir, "scp-not-cued", 0, synth_scp(flux, false)) &&
            save(dir, "hfe1", 0, synth_hfe(s, false)) && save(dir, "hfe3", 0, synth_hfe(s, true));
  std::vector<uint8_t> kf;
  for (const auto& stream : synth_kryoflux(flux, 24027428.5714285)) kf.insert(kf.end(), stream.begin(), stream.end());
  ok = ok && save(dir, "kryoflux", 1, kf);
  std::vector<uint8_t> raw;
  for (uint32_t v : flux[0][0]) raw.push_back(uint8_t(v / 10 >> 8)), raw.push_back(uint8_t(v / 10));
  ok = ok && save(dir, "revolution", 2, raw);
  return ok ? 0 : 1;
}
