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

// Writes bytes to a host file (created or truncated): 0 or -1.
int image_save(const char* host_path, const std::vector<uint8_t>& bytes);
