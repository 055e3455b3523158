// The machine file: which drives the emulated machine has, its DOS
// environment and its start state. Found as $VELKO_MACHINE, ./velko.toml,
// ${XDG_CONFIG_HOME:-~/.config}/velko/velko.toml, else the built-in default.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

enum DriveKind { DRIVE_NONE = 0, DRIVE_DIR, DRIVE_FLOPPY, DRIVE_SYSTEM };
enum ChangerKind { CHANGER_AUTO = 0, CHANGER_MANUAL };

struct DamagedSpot {
  std::string dos_path;     // path on the disk, without drive ("DATA\BU000001.KMA"), upper-cased
  uint64_t offset = 0;      // a read whose range holds this byte fails
  std::string disk;         // the disk it is on ("fd2a.d88", a disk's name as the drive lists it); "" every disk
};

// Where a disk of a floppy drive lies when it is not the host entry
// FLOPPY/NAME: a member of an archive in the floppy folder (or named as the
// drive), or an entry that is no disk for a reason the listing found.
struct DiskSource {
  std::string archive;      // the archive's host path ("" : the disk is a host folder or file)
  std::string member;       // in the archive: the image member, or the disk folder ("disk1")
  bool folder = false;      // a disk folder in the archive
  std::string no_disk;      // not "": the entry is no disk, and this says why
};

struct DriveConfig {
  DriveKind kind = DRIVE_NONE;
  std::string dir;          // DRIVE_DIR: the host folder (absolute)
  bool has_free = false;    // DRIVE_DIR: `free =` was given
  uint64_t free = 0;        //   the byte budget at start
  std::string floppy;       // DRIVE_FLOPPY: the host folder of the set, or its one image (absolute)
  bool single_image = false;       // `floppy` is one image file or device: the drive of that disk
  std::vector<std::string> disks;  // the disks of the set (host names of folders and image files, name order;
                                   // "NAME#k" for disk k of an image file of several)
  std::vector<uint32_t> disk_part; // per disk: 0, or k for disk k (from 1) of an image file of several
  std::vector<DiskSource> sources; // per disk (as `disks`): where it lies, when not FLOPPY/NAME
  int other_files = 0;      // files of the folder that are no disks and bear no image or archive name
  std::string missing;      // the default floppy folder as said ("./disks") when it does not exist
  ChangerKind changer = CHANGER_AUTO;
  int inserted = -1;        // index into disks of the disk in the slot at start, -1 none
  bool readonly = true;     // the disks are write-protected
  std::vector<DamagedSpot> damaged;
  bool added = false;       // given on the host command line (a child takes it over)
};

struct MachineConfig {
  std::string source;            // the machine file, absolute ("" for the built-in default)
  std::string program = "Z:\\VELKO.EXE";   // DOS path of the program file (Shift-JIS)
  std::string current = "C:\\";            // current drive and directory at start
  bool function_keys_shown = true;
  bool graphics = true;
  // The DOS environment in order, names upper-cased, values Shift-JIS.
  std::vector<std::pair<std::string, std::string>> environment;
  DriveConfig drives[26];        // index 0 = A:
};

extern MachineConfig machine;

// Parses machine-file text. `path` is used in error lines and gives the folder
// that relative host paths are relative to. Returns 0, or 2 with `error` set
// to one line "PATH:LINE:COLUMN: text".
int machine_parse(const std::string& text, const std::string& path, std::string* error);
// Finds the machine file by the lookup order and parses it (or takes the
// built-in default with the current directory as C:). 0, or 2 with `error`
// set. A child program sees VELKO_MACHINE set to the parent's machine file,
// or set but empty for the built-in default: it then takes the default over
// the parent's C: folder, which VELKO_STATE carries, as it carries the
// drives the parent added from its command line (machine_add_drive).
int machine_load(std::string* error);
// Makes `d` a floppy drive over the host path (absolute): a folder of disks
// (its subfolders and the entries named as disk images), or one image file
// or device, a drive of that single disk, inserted at start. Whether an
// image is a disk its content tells when it goes into the slot (a device may
// get its medium later). The one routine for every way a floppy drive is
// given. 0, or -1 with *why when there is no such folder or file.
int machine_floppy_drive(const std::string& path, DriveConfig* d, std::string* why);
// The host path of disk `index` of a floppy drive (its folder or its image
// file; the one image of a single-image drive), and which disk of that file
// it is (0 the first or only one).
std::string machine_disk_path(const DriveConfig& d, int index);
uint32_t machine_disk_in_file(const DriveConfig& d, int index);
// The built-in default for a current directory.
void machine_set_default(const std::string& cwd);
// A drive given on the host command line (--drive X=PATH, --floppy X=PATH):
// added to the machine, or put in place of its drive X:, as a [drive.X]
// table with `dir = PATH` (or `floppy = PATH`) would be; a relative PATH is
// taken from the working folder. 0, or 2 with *error set to the reason
// ("'dir' in [drive.A]: no folder /home/me/restored").
int machine_add_drive(char letter, bool floppy, const std::string& host_path, std::string* error);
// Converts the host command line (UTF-8) into DOS argument words
// (Shift-JIS); argv[0] becomes `machine.program`. False with `error` set when
// an argument does not convert.
bool machine_dos_arguments(int argc, char** argv, std::vector<std::string>* words,
                           std::string* error);
void machine_reset_state();
