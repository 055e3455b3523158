// Floppy slots and the disk changer. A disk is a subdirectory of the drive's
// set folder; the slot holds the index of one of them or -1.
#include "platform/floppy.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sys/stat.h>
#include <vector>

#include "platform/machine.h"
#include "platform/names.h"

namespace {

int g_slot[26];

// The configuration of a floppy drive, or nullptr.
const DriveConfig* floppy_config(char drive, int* index = nullptr) {
  int i = std::toupper(static_cast<unsigned char>(drive)) - 'A';
  if (i < 0 || i >= 26 || machine.drives[i].kind != DRIVE_FLOPPY) return nullptr;
  if (index) *index = i;
  return &machine.drives[i];
}

std::string disk_dir(const DriveConfig& d, int disk) { return d.floppy + "/" + d.disks[disk]; }

// True when `path` (which exists) lies inside `root`, after symlinks.
bool inside(const std::string& root, const std::string& path) {
  char* r = realpath(root.c_str(), nullptr);
  char* p = realpath(path.c_str(), nullptr);
  bool ok = false;
  if (r && p) {
    std::string rs = r, ps = p;
    ok = ps.size() > rs.size() && ps.compare(0, rs.size(), rs) == 0 &&
         (rs == "/" || ps[rs.size()] == '/');
  }
  std::free(r);
  std::free(p);
  return ok;
}

// The host path of the regular file in the disk's root whose DOS name is
// `dos_name` ignoring case (of several, the first in byte order), or "".
// A symlink that leads out of the disk counts as no file.
std::string root_file(const std::string& dir, const char* dos_name) {
  DIR* d = opendir(dir.c_str());
  if (!d) return "";
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) names.push_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());
  std::string wanted = dos_fold_case(dos_name);
  for (const std::string& name : names) {
    std::string dos;
    if (!host_name_to_dos(name, &dos) || dos_fold_case(dos) != wanted) continue;
    std::string path = dir + "/" + name;
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "";
    if (!inside(dir, path)) return "";
    return path;
  }
  return "";
}

// The disk number of an ID file as the program reads it: the first line
// into an 80-byte buffer, then the decimal field from column 1 on (leading
// blanks, optional sign, digits; no digits give 0), a 16-bit integer.
// False when the file cannot be read or its first line is empty.
bool read_disk_number(const std::string& path, int* number) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string line;
  char c;
  while (line.size() < 79 && in.get(c)) {
    if (c == 0x1A) break;               // end of a text file
    if (c == '\r' && in.peek() == '\n') continue;
    line += c;
    if (c == '\n') break;
  }
  if (line.empty() || line == "\n") return false;
  size_t i = 1;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\n' ||
                             line[i] == '\v' || line[i] == '\f' || line[i] == '\r'))
    i++;
  bool negative = false;
  if (i < line.size() && (line[i] == '+' || line[i] == '-')) negative = line[i++] == '-';
  uint16_t value = 0;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9')
    value = uint16_t(value * 10 + (line[i++] - '0'));
  if (negative) value = uint16_t(-value);
  *number = int16_t(value);
  return true;
}

}  // namespace

const char* floppy_inserted(char drive) {
  int i;
  const DriveConfig* d = floppy_config(drive, &i);
  if (!d || g_slot[i] < 0) return nullptr;
  return d->disks[g_slot[i]].c_str();
}

std::string floppy_inserted_dir(char drive) {
  int i;
  const DriveConfig* d = floppy_config(drive, &i);
  if (!d || g_slot[i] < 0) return "";
  return disk_dir(*d, g_slot[i]);
}

int floppy_disk_count(char drive) {
  const DriveConfig* d = floppy_config(drive);
  return d ? int(d->disks.size()) : 0;
}

const char* floppy_disk_name(char drive, int index) {
  const DriveConfig* d = floppy_config(drive);
  if (!d || index < 0 || index >= int(d->disks.size())) return nullptr;
  return d->disks[index].c_str();
}

int floppy_insert(char drive, const char* name) {
  const DriveConfig* d = floppy_config(drive);
  if (!d || !name) return -1;
  for (size_t k = 0; k < d->disks.size(); k++)
    if (d->disks[k] == name) return floppy_insert_index(drive, int(k));
  return -1;
}

int floppy_insert_index(char drive, int index) {
  int i;
  const DriveConfig* d = floppy_config(drive, &i);
  if (!d || index < 0 || index >= int(d->disks.size())) return -1;
  g_slot[i] = index;
  return 0;
}

void floppy_eject(char drive) {
  int i;
  if (floppy_config(drive, &i)) g_slot[i] = -1;
}

int floppy_wanted(char drive, int n) {
  const DriveConfig* d = floppy_config(drive);
  if (!d || d->changer != CHANGER_AUTO || n < 0) return -1;
  int found = -1;
  for (size_t k = 0; k < d->disks.size(); k++) {
    std::string dir = disk_dir(*d, int(k));
    bool match;
    if (n == 0) {
      std::string list = root_file(dir, "KOLMA.LST");
      match = !list.empty() && std::ifstream(list, std::ios::binary).is_open();
    } else {
      int number;
      std::string id = root_file(dir, "KMADSKNO.TXT");
      match = !id.empty() && read_disk_number(id, &number) && number == n;
    }
    if (!match) continue;
    if (found >= 0) return -1;    // several disks fit: the user chooses
    found = int(k);
  }
  if (found < 0) return -1;
  return floppy_insert_index(drive, found);
}

char floppy_first_drive() {
  for (int i = 0; i < 26; i++)
    if (machine.drives[i].kind == DRIVE_FLOPPY) return char('A' + i);
  return 0;
}

bool floppy_write_protected(char drive) {
  const DriveConfig* d = floppy_config(drive);
  return d && d->readonly;
}

std::vector<uint64_t> floppy_damaged_spots(const std::string& dos_path) {
  std::vector<uint64_t> spots;
  if (dos_path.size() < 2 || dos_path[1] != ':') return spots;
  const DriveConfig* d = floppy_config(dos_path[0]);
  if (!d || d->damaged.empty()) return spots;
  std::string path = dos_path.substr(2);
  for (char& c : path)
    if (c == '/') c = '\\';      // '/' is never a trail byte
  size_t start = path.find_first_not_of('\\');
  path = dos_fold_case(start == std::string::npos ? std::string() : path.substr(start));
  for (const DamagedSpot& spot : d->damaged)
    if (spot.dos_path == path) spots.push_back(spot.offset);
  return spots;
}

bool floppy_read_damaged(const std::string& dos_path, uint64_t offset, uint64_t length) {
  if (length == 0) return false;
  for (uint64_t spot : floppy_damaged_spots(dos_path))
    if (spot >= offset && spot - offset < length) return true;
  return false;
}

std::string floppy_disk_dir(char drive, int index) {
  const DriveConfig* d = floppy_config(drive);
  if (!d || index < 0 || index >= int(d->disks.size())) return "";
  return disk_dir(*d, index);
}

void floppy_reset_state() {
  for (int& s : g_slot) s = -1;
}
