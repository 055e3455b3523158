// Flux images: disks kept as the magnetic flux a drive read, decoded here
// into sectors, each with its status. Three containers:
//   SCP       SuperCard Pro: one file, per track several revolutions of flux
//             intervals (16-bit big-endian words of 25 ns x (resolution+1))
//   HFE       HxC v1 "HXCPICFE" and v3 "HXCHFEV3": one file, per track the
//             MFM bit cells (LSB first), one revolution
//   KryoFlux  a folder of stream files, one per track ("NN.S.raw" or
//             "trackNN.S.raw": NN the cylinder, S the head), several
//             revolutions between index marks, sampled at 24.027428 MHz
//             unless the stream's info block says otherwise ("sck=")
// Every container becomes, per physical track, a list of revolutions, each
// a list of flux intervals in nanoseconds. The decoder recovers the bit
// clock from the flux (a PLL, so a disk written at 360 rpm and read at
// 300 rpm, a drive a few percent off speed and jittery transitions all
// decode), reads IBM MFM (FM where a track has no MFM marks), and keeps per
// C/H/R/N the first copy whose CRC is right; two right copies that differ
// make the sector unreadable (a conflict).
//
// Decoding is lazy: opening reads the container's tables and decodes the
// first cylinder (its IDs give the geometry); every other track is decoded
// the first time one of its sectors is read, and only once. A file opened
// by path is read a track at a time as decoding needs it, never whole.
// Nothing here ever writes to the file. The module keeps no global state.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/disk/image.h"

enum {
  FLUX_OK = 0,           // opened / the sector is readable
  FLUX_NO_DISK = 1,      // open: no flux image this reader knows, or no sector on its first tracks; `reason` says why
  FLUX_UNREADABLE = 2,   // sector read: see the sector's status
};

enum {
  FLUX_KIND_NONE = 0,
  FLUX_KIND_SCP = 1,
  FLUX_KIND_HFE = 2,       // v1
  FLUX_KIND_HFE3 = 3,      // v3
  FLUX_KIND_KRYOFLUX = 4,
};

// The status of one logical sector.
enum {
  FLUX_SECTOR_UNDECODED = 0,   // its track has not been decoded yet
  FLUX_SECTOR_GOOD = 1,        // a copy with a right CRC, and no right copy that differs
  FLUX_SECTOR_BAD_CRC = 2,     // its ID was found, but no data with a right CRC
  FLUX_SECTOR_MISSING = 3,     // no ID with a right CRC in any revolution
  FLUX_SECTOR_CONFLICT = 4,    // two copies with right CRCs and different data
};

constexpr uint64_t FLUX_MAX_BYTES = 256ull << 20;   // larger files (or folders) are refused

// Where a container's bytes come from: read into memory, or read from the
// file at `path` a range at a time.
struct FluxFile {
  std::string path;              // "" when the bytes are in memory
  std::vector<uint8_t> bytes;
  uint64_t size = 0;
};

// Buffers that decoding reuses from track to track (so that each track does
// not map and clear fresh memory): the revolutions, the container's bytes,
// the bit cells and the sync positions.
struct FluxScratch {
  std::vector<std::vector<uint32_t>> revs;
  std::vector<uint8_t> bytes;
  std::vector<uint64_t> cells;
  std::vector<size_t> syncs;
};

struct FluxDisk {
  int kind = FLUX_KIND_NONE;
  std::vector<FluxFile> files;        // SCP, HFE: one; KryoFlux: per physical track (size 0: none)
  uint32_t tracks = 0;                // physical tracks the container has room for (cylinder * 2 + head)
  uint32_t heads = 2;
  uint32_t revolutions = 0;           // the most revolutions a track holds
  // Container facts the track reader needs.
  double tick_ns = 0;                 // SCP: one flux tick; HFE: one bit cell
  bool drop_first = false;            // SCP: not index-cued, the first revolution is partial
  uint32_t table = 0;                 // HFE: the track list's offset
  std::vector<uint32_t> track_at;     // SCP: each track header's offset (0 = none)
  ImageGeometry geometry;
  std::vector<uint8_t> data;          // every logical sector's bytes (geometry order)
  std::vector<uint8_t> status;        // FLUX_SECTOR_* per logical sector
  std::vector<uint8_t> decoded;       // per physical track: 1 once decoded
  std::string reason;                 // why the file is no disk (open failed)
  FluxScratch scratch;
};

// Opens the flux image at host_path: a .scp or .hfe file, or a folder of
// KryoFlux stream files. 0 or FLUX_NO_DISK.
int flux_open(const char* host_path, FluxDisk* disk);
// The same for a file's bytes already in memory (SCP, HFE).
int flux_open_bytes(const uint8_t* data, size_t size, FluxDisk* disk);
// A KryoFlux set in memory: streams[t] is physical track t's stream (empty: none).
int flux_open_streams(const std::vector<std::vector<uint8_t>>& streams, FluxDisk* disk);

// True when the bytes begin as an SCP or HFE file does.
bool flux_signature(const uint8_t* data, size_t size);
// The physical track (cylinder * 2 + head) a KryoFlux stream file's name
// gives ("03.1.raw", "track03.1.raw"): 0 with *track set, or -1.
int flux_stream_track(const char* file_name, uint32_t* track);

// True when host_path is a folder that holds a KryoFlux stream file.
bool flux_is_stream_folder(const char* host_path);

// Sector `lba` (cylinder, head, sector, in the geometry): decodes its track
// when needed, then 0 with *data pointing at its bytes, or FLUX_UNREADABLE.
int flux_read_sector(FluxDisk* disk, uint32_t lba, const uint8_t** data);
uint32_t flux_sector_count(const FluxDisk* disk);
// Gives back the buffers decoding reuses (the decoded sectors stay).
void flux_release_buffers(FluxDisk* disk);
// Decodes every track not decoded yet.
void flux_decode_all(FluxDisk* disk);
// Counts of the decoded sectors: good, and decoded in all.
void flux_counts(const FluxDisk* disk, uint32_t* good, uint32_t* decoded);
// "C12 H0 R3": the sector's cylinder, head and record number.
std::string flux_sector_name(const FluxDisk* disk, uint32_t lba);
// "SCP", "HFE", "HFE v3", "KryoFlux".
const char* flux_kind_name(int kind);
// For the disk list: "SCP 2HD 3 revs, 1230 of 1232 sectors good" once every
// track is decoded, before that "SCP 2HD 3 revs, 16/1232 sectors read, all
// good".
std::string flux_description(const FluxDisk* disk);
