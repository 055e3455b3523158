// Writes disk image containers around a flat sector image (cylinder, head,
// sector order; the layout image_open_flat reads), for mkset and the tests.
// Every writer returns 0, or -1 when the flat image's size does not match
// the geometry or the container cannot hold the geometry.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/disk/image.h"

// FDI: a 4096-byte header, then the flat data.
int image_write_fdi(const uint8_t* flat, size_t size, const ImageGeometry& geometry,
                    std::vector<uint8_t>* out);

struct D88Options {
  std::string name;                        // the disk name in the header (at most 16 bytes)
  const std::vector<int>* status = nullptr;   // per logical sector: its status byte, or -1 to leave it out
  bool reverse = false;                    // each track's sectors in descending order in the file
};
// D88 (two heads, at most 82 cylinders, 255 sectors per track).
int image_write_d88(const uint8_t* flat, size_t size, const ImageGeometry& geometry,
                    const D88Options& options, std::vector<uint8_t>* out);
// NFD r0 (at most 163 tracks, 26 sectors per track).
int image_write_nfd0(const uint8_t* flat, size_t size, const ImageGeometry& geometry,
                     bool reverse, std::vector<uint8_t>* out);

struct NfdOptions {
  int revision = 1;                        // 0: NFD r0, 1: NFD r1 (at most 164 tracks)
  const std::vector<int>* status = nullptr;   // per logical sector: its status byte, or -1 to leave it out
  bool reverse = false;                    // each track's sectors in descending order
  uint32_t retries = 0;                    // r1: retry copies after each sector (its bytes inverted)
  bool special_reads = false;              // r1: one special read of 64 bytes on every track
};
// NFD r0 or r1; in r1 a track whose sectors are all left out has no header
// (an unformatted track).
int image_write_nfd(const uint8_t* flat, size_t size, const ImageGeometry& geometry,
                    const NfdOptions& options, std::vector<uint8_t>* out);

struct FddOptions {
  const std::vector<int>* status = nullptr;   // per logical sector: -1 leaves it out (any other value: written)
  bool scramble = false;                   // track t's IDs in the table rows of track (tracks - 1 - t)
};
// FDD (Virtual98, "VFD1.00"; at most 160 tracks, 26 sectors per track): a
// sector whose bytes are all one value is written as a fill-byte sector
// (data offset 0, or FFFFFFFFh for every other one).
int image_write_fdd(const uint8_t* flat, size_t size, const ImageGeometry& geometry,
                    const FddOptions& options, std::vector<uint8_t>* out);
// DCP (a geometry of its media bytes): a track whose bytes are all E5h is
// left out of the map unless `all_tracks` (then the all-tracks flag is set).
int image_write_dcp(const uint8_t* flat, size_t size, const ImageGeometry& geometry,
                    bool all_tracks, std::vector<uint8_t>* out);
// DIM (8x1024, 9x1024, 15x512 or 18x512 per track): every track flagged and
// stored, or with `sparse` the tracks of E5h bytes left out and unflagged.
int image_write_dim(const uint8_t* flat, size_t size, const ImageGeometry& geometry,
                    bool sparse, std::vector<uint8_t>* out);

// Writes bytes to a host file (created or truncated): 0 or -1.
int image_save(const char* host_path, const std::vector<uint8_t>& bytes);
