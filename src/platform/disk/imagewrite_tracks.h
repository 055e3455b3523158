// Inside the container writers: what they share. Not for use outside disk/.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/disk/image.h"

// The size code N of a sector size (128 << N), or -1.
int imagewrite_size_code(uint32_t sector_size);
// True when a flat image of `size` bytes holds exactly the geometry.
bool imagewrite_fits(size_t size, const ImageGeometry& geometry);
