// Inside the container layer: the track-based containers (D88, NFD r0) and
// the helpers the container readers share. Not for use outside disk/.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/disk/bytes.h"
#include "platform/disk/image.h"

// Empties the image and keeps the reason: always IMAGE_NO_DISK.
int image_fail(DiskImage* image, const std::string& why);

// 0: "T98FDDIMAGE.R0", 1: "T98FDDIMAGE.R1", -1: no NFD signature.
int nfd_signature(const std::vector<uint8_t>& bytes);
// True when the bytes carry a D88 header whose disk size is the file's size.
bool d88_strong(const std::vector<uint8_t>& bytes);
// Parse and index image->bytes as that container: 0 or IMAGE_NO_DISK.
int open_d88(DiskImage* image);
int open_nfd0(DiskImage* image);
