// The disk images in the machine's slots handed to a child of the machine's
// LHA (run once per archive), so that the child's mount of the disk in its
// drive does not read the image file again: the bytes the parent's mount
// read of each image in a slot are put into a sealed memory file, once for
// as long as that disk stays in the slot, which the child inherits and maps
// in place of reading the file. It then pays only for the pages its reads
// touch, and sees exactly the bytes the parent's mount saw: nobody can
// shrink, grow or write a sealed memory file, whatever becomes of the image
// file meanwhile.
//
// The child takes a handed image for the disk it mounts when its host path
// and its disk in the file are the handed ones and the file is still what
// it was when the parent read it (device, inode, size, modification time);
// otherwise it reads the file itself, as it always did.
//
// VELKO_DISKIMAGE in the child's environment names them: one word per
// image, words separated by one blank, each
//   FD,DISK,DEV,INO,SIZE,MTIME,MTIME_NS,PATH
// (the inherited descriptor, the disk in the file from 0, the file's stat
// fields when it was read, in decimal; PATH in the %XX form of state_text.h).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/disk/image.h"

extern const char kImageShareVariable[];   // "VELKO_DISKIMAGE"

// One image of a slot: its host path, its disk in the file, and the file's
// bytes as its mount read them (DiskImage::file_bytes).
struct ImageShareDisk {
  std::string path;
  uint32_t disk_in_file = 0;
  std::shared_ptr<const ImageFileBytes> bytes;
};

// The parent, before a child of the machine's LHA starts: the environment
// word that hands these images ("" when none can be handed: an image whose
// file changed while it was read is not). The memory file of the same bytes
// is made once and handed to every child until its disk leaves the slot.
// imageshare_unpublish once the child has ended (the memory files are no
// child's again).
std::string imageshare_publish(const std::vector<ImageShareDisk>& disks);
void imageshare_unpublish();

// The child: disk `index` of the image file at `path` from the image
// handed for it, when one was and the file is as it was then: true with
// *image opened from it (IMAGE_OK, or IMAGE_NO_DISK with the reason reading
// the file would have given: the bytes are the same); false when there is
// none, and the caller reads the file.
bool imageshare_open(const std::string& path, uint32_t index, DiskImage* image);

void imageshare_reset_state();
