// Spare copies of one disk at the sector level: the sectors that a disk's
// image cannot read, taken from another image of the same disk that reads
// them good.
#pragma once
#include <cstdint>

#include "platform/disk/image.h"

// Fills every sector of `disk` that is not good (marked bad, missing,
// filler, CRC error, conflict) with the same sector of `spare` when that one
// reads good: the same C/H/R/N at the same logical place (a sector missing
// from `disk` has no address of its own, so the place alone counts). The
// sector's data is added to disk->bytes and it reads good from then on.
// Returns how many sectors were filled.
uint32_t image_fill_from_spare(DiskImage* disk, const DiskImage& spare);
