// The salvage folder (velko --salvage DIR): what can be trusted of a file
// that could not be restored whole, kept on the host beside the run. The
// machine reads a damaged stored file itself, outside the DOS services (no
// critical error is raised, nothing of VELKO's run changes), and writes
// what it read to DIR/X/PATH: X the drive letter of the file's listed path,
// PATH the listed path below it by the machine's name mapping (UTF-8, '/'
// between names), through the containment routine, so that no listed path
// leaves DIR.
//
// A stored file is read in units of the disk's sector (the image's own
// sector size; 1024 bytes, a 2HD sector, on a folder disk): a unit that
// holds a `damaged =` spot or an unreadable sector, or whose host read
// fails, is an unreadable range, its bytes zeros in the salvage file.
// Ranges are byte offsets, 0-based, both ends inclusive; neighbouring
// units make one range.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The environment variable that names velko-lha's salvage folder (made by
// the spawn for one run of the machine's LHA when salvage is on).
extern const char kLhaSalvageVariable[];   // "VELKO_LHA_SALVAGE"

struct SalvageRange {
  uint64_t first = 0;
  uint64_t last = 0;   // inclusive
};

// What can be trusted of a file: its bytes (zeros in each unreadable range)
// and the ranges.
struct SalvageData {
  std::string bytes;
  std::vector<SalvageRange> unreadable;
  bool crc_wrong = false;   // every byte read, but the archiver's CRC is wrong
};

// The salvage folder as the user gave it (made absolute from the working
// folder); "" turns salvage off.
void salvage_set_folder(const std::string& folder);
const std::string& salvage_folder();
bool salvage_on();
// Makes the salvage folder (and its parents) when it is missing: 0, or -1
// with *error one line ("velko: cannot make the salvage folder DIR: why";
// also for a folder that cannot be written).
int salvage_make_folder(std::string* error);

enum {
  SALVAGE_READ_WHOLE = 0,      // every unit read: nothing is damaged
  SALVAGE_READ_DAMAGED = 1,    // at least one unreadable range
  SALVAGE_READ_NO_FILE = -1,   // the file cannot be found or opened (an empty slot, a missing file)
};
// Reads a file of a DOS drive (absolute DOS path, "E:\DATA\BU000001.KMA")
// unit by unit. SALVAGE_READ_WHOLE, SALVAGE_READ_DAMAGED or
// SALVAGE_READ_NO_FILE.
int salvage_read_file(const char* dos_path, SalvageData* out);

// Adds a range at the end of the ranges (merged with the last one when
// they touch).
void salvage_add_range(std::vector<SalvageRange>* ranges, uint64_t first, uint64_t last);
// "16384-17407, 20480-21503".
std::string salvage_ranges_text(const std::vector<SalvageRange>& ranges);
// What a detail says of the data: "bytes 16384-17407 unreadable", or
// "CRC wrong, content unverified".
std::string salvage_what(const SalvageData& data);

// Writes the data to DIR/X/PATH for the listed path (Shift-JIS, "C:\DOC\A.TXT";
// without a drive letter `drive` stands for it), with the DOS date and time
// words and the DOS attributes; an earlier salvage file of that name is
// replaced. 0 with *host_path the file written, or -1 with *error (a path
// that would leave the folder, a host error).
int salvage_write(const std::string& listed_path, char drive, const SalvageData& data,
                  uint16_t dos_date, uint16_t dos_time, uint8_t attributes,
                  std::string* host_path, std::string* error);

// velko-lha's salvage folder for one run: made (empty) under $TMPDIR when
// salvage is on; "" when off or when it cannot be made. After the child
// ended, salvage_lha_collect takes the files it left there into memory and
// removes them and the folder, so the folder lives only while the child
// runs; salvage_lha_take then hands out a file by the name the results
// file gives (no separator in it): true and its bytes, once.
std::string salvage_lha_begin();
void salvage_lha_collect();
bool salvage_lha_take(const std::string& name, std::string* bytes);

// velko-lha's side: true when VELKO_LHA_SALVAGE names its salvage folder;
// salvage_lha_put writes the bytes to a new file there: 0 and *name (a
// plain file name), or -1.
bool salvage_lha_asked();
int salvage_lha_put(const std::string& bytes, std::string* name);

void salvage_reset_state();
