// A backup-set disk as one image file: its files laid out on a freshly
// formatted FAT floppy by the disk module's own writer (PC-98 2HD or 1.44 MB),
// in the container asked for (raw sector image, FDI, D88, NFD r0), and saved
// through a temporary file that is renamed into place, so that an image is
// either whole or absent. Host tool code for mkset.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Result codes of the routines below.
enum {
  SETIMAGE_OK = 0,          // done
  SETIMAGE_FULL = 1,        // the files do not fit the disk (clusters or root entries); error says which
  SETIMAGE_BAD_NAME = 2,    // a path is no DOS path the disk can hold (a component that is no 8.3 name)
  SETIMAGE_HOST_ERROR = 3,  // the image file cannot be written, or exists already
};

// How a disk of the set is written.
enum {
  SETIMAGE_FOLDER = 0,      // a folder, no image
  SETIMAGE_RAW = 1,         // the bare sectors: .hdm (2HD), .img (1.44 MB)
  SETIMAGE_FDI = 2,         // .fdi
  SETIMAGE_D88 = 3,         // .d88
  SETIMAGE_NFD = 4,         // .nfd (NFD r0)
  SETIMAGE_NFD1 = 5,        // .nfd (NFD r1)
  SETIMAGE_FDD = 6,         // .fdd (Virtual98)
  SETIMAGE_DCP = 7,         // .dcp
  SETIMAGE_DIM = 8,         // .dim
  SETIMAGE_D88_MULTI = 9,   // D88, every such disk of the set one after the other in set.d88
  // Flux images (tools/mkset/fluxwrite.h): setimage_build gives their flat
  // sectors, which fluxwrite turns into flux.
  SETIMAGE_SCP = 10,        // .scp
  SETIMAGE_HFE = 11,        // .hfe (v1)
  SETIMAGE_KRYOFLUX = 12,   // a folder of KryoFlux stream files NN.S.raw
};
// True for the flux kinds.
bool setimage_is_flux(int kind);
// The floppy the files are laid out on.
enum {
  SETIMAGE_2HD = 0,         // PC-98 2HD: 77 x 2 x 8 x 1024 bytes (1232 KB)
  SETIMAGE_1440 = 1,        // 80 x 2 x 18 x 512 bytes (1.44 MB)
};

// One file of the disk: its path below the disk root, '/' between the
// directories ("DATA/S001/BU001234.KMA"), and its bytes.
struct SetImageFile {
  std::string path;
  const std::string* bytes = nullptr;
};

// The kind or layout a name gives ("folder", "raw", "fdi", "d88", "nfd",
// "nfd1", "fdd", "dcp", "dim", "d88multi", "scp", "hfe", "kryoflux"; "2hd",
// "1440"): true, or false for any other name.
bool setimage_kind(const std::string& name, int* kind);
bool setimage_layout(const std::string& name, int* layout);
// The file name extension of an image kind and layout (".d88"); "" for a
// folder and a KryoFlux folder.
// The disks of kind d88multi are all written into one file of this name:
constexpr const char* SETIMAGE_MULTI_NAME = "set.d88";
const char* setimage_extension(int kind, int layout);

// The image of a disk: `dirs` made first (their parents included), then the
// files in order, every directory a file needs made on the way; each entry
// dated `date`/`time` (DOS words), each file given the attribute `attr`.
// `name` is the disk name a D88 header carries (cut to 16 bytes).
// SETIMAGE_OK, SETIMAGE_FULL or SETIMAGE_BAD_NAME with `error` set.
int setimage_build(int kind, int layout, const std::string& name, const std::vector<std::string>& dirs,
                   const std::vector<SetImageFile>& files, uint16_t date, uint16_t time, uint8_t attr,
                   std::vector<uint8_t>* out, std::string* error);
// Writes the bytes as the file `path`, which must not exist: into a temporary
// file beside it, then renamed to its name (never over an existing file).
// SETIMAGE_OK or SETIMAGE_HOST_ERROR with `error` set; no temporary file is
// left behind.
int setimage_save(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error);
