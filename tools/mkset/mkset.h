// mkset: writes a backup set as the backup tool would, from a manifest (TOML,
// described in tools/mkset/README.md): per disk a folder with the ID file
// KMADSKNO.TXT, the list KOLMA.LST on the list disk, the archives (format 0:
// several files per BU%06ld.LZH in the root; format 1: one per file in DATA),
// the stored files (format 2: DATA\BU%06ld.KMA) and the volumes of split
// files (.LDV pieces of the file's archive, .KMV pieces of the file itself),
// in S%03d\ subdirectories on disks that use them. A host tool for tests and
// the demo; VELKO never runs it. A disk is written as a folder, or as one
// disk image file named after its folder (tools/mkset/setimage.h).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/mkset/fluxwrite.h"
#include "tools/mkset/setimage.h"

// Result codes, also mkset's exit status.
enum {
  MKSET_OK = 0,            // done
  MKSET_USAGE = 1,         // bad command line
  MKSET_BAD_MANIFEST = 2,  // the manifest cannot be read, parsed or holds a wrong value
  MKSET_HOST_ERROR = 3,    // a folder or file of the set cannot be written (or exists already)
  MKSET_ARCHIVER = 4,      // an archive cannot be made (jlha missing or failing, a name too long)
  MKSET_DISK_FULL = 5,     // a disk's files do not fit its image; nothing written
};

struct MksetDisk {
  std::string folder;       // host folder name below the output folder
  int number = 1;           // disk number written in the ID line
  bool subdirs = false;     // 'D' in column 12: archives in S%03d\ of the root
  bool id = true;           // write KMADSKNO.TXT
  bool has_id_line = false; // id_line replaces the whole line
  std::string id_line;      // Shift-JIS
  std::string version;      // from column 29 on ("2.00")
  char id_mark = '#';       // column 0 of the ID line
  bool list = false;        // this disk holds KOLMA.LST
  int image = -1;           // SETIMAGE_FOLDER, _RAW, ...; -1: the set's default (MksetManifest::image)
  int layout = -1;          // SETIMAGE_2HD or _1440; -1: the set's default
};

struct MksetVolume {
  int disk = 0;             // disk number (list column 8); where the piece is written
  std::string folder;       // the disk folder written to ("" = the first disk of that number)
  int32_t archive = 0;      // volume file number (BU%06ld.LDV / .KMV)
  bool has_size = false;
  uint64_t size = 0;        // bytes of the piece (without: an even share of the rest)
  bool listed = true;       // write the volume record
  bool store = true;        // write the volume file
  int index = 0;            // volume_index in the record (default its position, from 1)
  int count = 0;            // volume_count in the record (default the number of volumes)
  std::string path;         // path in the record (default the file's path), Shift-JIS
};

struct MksetFile {
  bool raw = false;         // a list line given verbatim (`line`); nothing else applies
  std::string line;         // Shift-JIS
  std::string path;         // DOS path, Shift-JIS
  std::string content;
  int32_t archive = 0;      // archive number (split files: the record's column 7, default 0)
  int disk = 1;
  std::string folder;       // the disk folder written to ("" = the first disk of that number)
  int32_t date = 960101;    // YYMMDD as listed
  int32_t time = 120000;    // HHMMSS as listed
  int attr = 0x20;          // DOS attribute byte
  char mark = '#';          // column 0 of the record
  std::string stored;       // name inside the archive (default: path without drive and root)
  bool listed = true;       // write the list record(s)
  bool store = true;        // write the file into its archive / its KMA file
  int method = 0;           // 0 stored by mkset, 5/6/7 compressed by jlha
  int level = 1;            // LZH header level, 0 or 1
  bool bad_crc = false;     // a wrong CRC in the LZH header
  bool split = false;       // stored as volumes
  std::vector<MksetVolume> volumes;
  std::vector<int> volume_order;   // the order of the volume records (positions from 1)
  bool volumes_first = false;      // volume records before the split-file record
  int source_line = 0;      // manifest line, for messages
};

// A damaged sector of the flux images (mkset's --weak, --dead, --missing,
// --conflict): "[DISK:]PATH@OFFSET", the sector under that byte of a file,
// or "[DISK:]C/H/R"; DISK the disk's folder name (without it: every flux
// disk, a path on those that hold it).
struct MksetFluxSpot {
  int what = FLUXW_DEAD;    // FLUXW_WEAK, ...
  std::string text;         // as given, for messages
  std::string disk;
  std::string path;         // Shift-JIS; "" for C/H/R
  uint32_t offset = 0;
  uint32_t c = 0, h = 0, r = 0;
};
// Parses a spot: true, or false when it is neither form.
bool mkset_flux_spot(const std::string& text, int what, MksetFluxSpot* spot);

struct MksetManifest {
  std::string source;       // the manifest file as given
  int format = 0;           // 0, 1, 2
  std::vector<MksetDisk> disks;
  std::vector<MksetFile> files;
  bool final_newline = true;        // the list's last line ends with CR LF
  std::string volume_fill = "VOLUME:";   // columns 1-7 of a volume record
  int32_t date = 960101;    // the top-level date (YYMMDD) and time (HHMMSS): the set's own files
  int32_t time = 120000;    // carry them on the disks when they are a real date and time
  int image = SETIMAGE_FOLDER;   // how disks that name none are written (mkset's --image)
  int layout = SETIMAGE_2HD;     // their layout (--image-layout)
  FluxWriteOptions flux;         // revolutions, jitter, 300 rpm of the flux images (--revs, ...)
  std::vector<MksetFluxSpot> flux_spots;
};

// Parses manifest text; `path` is used in messages and gives the folder that
// host content files are relative to (they are read here). MKSET_OK, or
// MKSET_BAD_MANIFEST with `error` one line "PATH:LINE:COLUMN: text".
int mkset_parse(const std::string& text, const std::string& path, MksetManifest* m,
                std::string* error);
// Reads and parses a manifest file. MKSET_OK or MKSET_BAD_MANIFEST.
int mkset_load(const std::string& path, MksetManifest* m, std::string* error);
// Writes the set below `outdir` (made when missing): one folder or image
// file per disk (mkset_disk_name), none of which may exist yet. Every file
// and directory of the set carries the set's date and time (mkset_set_stamp),
// every file the attribute 20h: as the host mtime and user.DOSATTRIB in a
// folder (where the file system keeps extended attributes), in the directory
// entry on an image. Every image is made before anything is written.
// MKSET_OK, MKSET_HOST_ERROR, MKSET_ARCHIVER, MKSET_DISK_FULL, or
// MKSET_BAD_MANIFEST (two disks would get one name) with `error` set.
int mkset_write(const MksetManifest& m, const std::string& outdir, std::string* error);

// The kind and layout a disk is written with (its own, else the set's).
int mkset_disk_image(const MksetManifest& m, const MksetDisk& d);
int mkset_disk_layout(const MksetManifest& m, const MksetDisk& d);
// The name a disk is written under in the output folder: its folder, or for
// an image the folder plus the extension ("disk1.d88").
std::string mkset_disk_name(const MksetManifest& m, const MksetDisk& d);
// The DOS date and time words the set's own files carry: the set's date and
// time (odd seconds down to even), or 1996-01-01 12:00:00 when they are no
// real date and time.
void mkset_set_stamp(const MksetManifest& m, uint16_t* date, uint16_t* time);

// The ID line of a disk for a set format (without line end).
std::string mkset_id_line(const MksetDisk& d, int format);
// The list record of a file (without line end): mark, disk (or 'D' for a
// split file) from column 1, archive from 7, date from 14, time from 21,
// attributes at 37 as two hex digits, path from 40.
std::string mkset_file_record(const MksetFile& f);
// A volume record (without line end): 'D', the fill in columns 1-7, disk from
// 8, volume file number from 14, index from 21, count from 27, path from 33.
std::string mkset_volume_record(const std::string& fill, int disk, int32_t archive, int index,
                                int count, const std::string& path);
// The name a file is stored under in its archive: `stored`, else the path
// without its drive and leading '\'.
std::string mkset_stored_name(const MksetFile& f);
// The volume file name for a set format, number and subdirectory flag, as a
// relative host path ("DATA/S001/BU001234.KMV").
std::string mkset_volume_name(int format, int32_t number, bool subdirs);

void mkset_reset_state();
