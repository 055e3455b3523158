// Which entries of a floppy drive's folder are disks. Every regular file is
// looked at by its content, whatever its name: a file that bears an image
// name (disk_name_is_said) is a disk of the list, told later by its content
// whether it reads (the list then says why not); any other file is read
// here and is a disk when its content is a disk container, else it is
// counted among the other files. A folder of KryoFlux track files is one
// flux disk. Any other folder is a disk when it holds a KMADSKNO.TXT or no
// image; a folder without KMADSKNO.TXT that holds images or KryoFlux folders
// is a folder of disks, its disks named FOLDER/NAME (one level deep). An
// archive (.zip .7z .lzh .tar .tar.gz .gz) of the folder's own is opened:
// its images are disks named ARCHIVE/MEMBER (a bare .gz: the archive's name
// without .gz), its folders follow the folder rules (a folder of a disk's
// files is a disk read from the archive, ARCHIVE/FOLDER), and one folder
// that holds the whole archive is looked into as its root. An archive with
// no disk is an entry of the list that is no disk, saying why. Nothing in
// an archive is ever a host path.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/machine/machine.h"

// Flux images may be this large; a sector image is read up to IMAGE_MAX_BYTES.
constexpr uint64_t DISKSCAN_FLUX_MAX_BYTES = 256u << 20;

// What a listing of a folder looked at (so that a watch on those folders
// tells when it would list otherwise): every host folder it read, and
// whether it took an entry through a symlink (whose target may change
// unseen there).
struct DiskScanSeen {
  std::vector<std::string> folders;
  bool links = false;
};
// Fills d->disks (in byte order of the names; "NAME#k" for disk k of an
// image file of several), d->disk_part, d->sources and d->other_files from
// the folder; *seen (may be null) gets what it looked at.
void diskscan_folder(const std::string& folder, DriveConfig* d, DiskScanSeen* seen = nullptr);
// Fills the same from one archive file (a drive named as the archive).
void diskscan_archive(const std::string& archive, DriveConfig* d);
// The same for an archive in memory named `name` (the fuzz target's way in).
void diskscan_archive_bytes(const uint8_t* data, size_t size, const std::string& name, DriveConfig* d);
// Fills the same for a drive of one image file or device (of a file of
// several disks, every disk of it).
void diskscan_image(const std::string& image, DriveConfig* d);
// True when the file name ends (any case) in an image or archive extension:
// a file that is no disk is then said with its reason, not only counted.
bool disk_name_is_said(const std::string& name);
