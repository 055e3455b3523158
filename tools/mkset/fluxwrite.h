// A backup-set disk as a flux image, the way a flux-imaging device would
// have read a floppy holding it: mkset's own MFM writer (PC-98 2HD at
// 500 kbit/s and 360 rpm, 1.44 MB at 300 rpm), with the read's revolutions,
// random jitter, the 1.2 times longer intervals of a 360 rpm disk read in a
// 300 rpm drive, and damaged sectors. Host tool code for mkset.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/disk/image.h"

enum {
  FLUXW_OK = 0,          // written
  FLUXW_BAD_SPOT = 1,    // a damage spot names no sector of the disk
};

enum {
  FLUXW_SCP = 0,         // disk1.scp: index-cued, 25 ns ticks, every revolution
  FLUXW_HFE = 1,         // disk1.hfe: HFE v1, the first revolution's bit cells
  FLUXW_KRYOFLUX = 2,    // disk1/NN.S.raw: one stream per track, every revolution
};

// What is wrong with a sector in the flux.
enum {
  FLUXW_WEAK = 1,        // its data's CRC is wrong in every revolution but the last
  FLUXW_DEAD = 2,        // its data's CRC is wrong in every revolution
  FLUXW_MISSING = 3,     // its ID's CRC is wrong in every revolution: the sector is not found
  FLUXW_CONFLICT = 4,    // after the first revolution, other data with a right CRC
};

struct FluxWriteDamage {
  uint32_t lba;
  int what;              // FLUXW_WEAK, ...
};

struct FluxWriteOptions {
  int container = FLUXW_SCP;
  uint32_t revs = 2;         // revolutions (SCP, KryoFlux)
  double jitter = 0;         // each interval off by up to this fraction, at random
  bool rpm300 = false;       // every interval 1.2 times longer
  uint32_t seed = 1;
  std::vector<FluxWriteDamage> damage;
};

// The flux image of a flat sector image of geometry `g` (8 x 1024 or
// 18 x 512 sectors a track): the files to write, each a name relative to the
// disk's own name ("" for an SCP or HFE file; "00.0.raw", ... for KryoFlux)
// and its bytes. FLUXW_OK, or FLUXW_BAD_SPOT with `error` set.
int fluxwrite(const std::vector<uint8_t>& flat, const ImageGeometry& g, const FluxWriteOptions& options,
              std::vector<std::pair<std::string, std::vector<uint8_t>>>* files, std::string* error);
