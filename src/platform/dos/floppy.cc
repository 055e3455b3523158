// Floppy slots and the disk changer. A disk is a subdirectory of the drive's
// set folder or an image file in it (or the one image of a single-image
// drive); the slot holds the index of one of them or -1. An image disk is
// mounted (imagedrive.h) when it goes into the slot.
#include "platform/dos/floppy.h"

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "platform/base/hostlang.h"
#include "platform/base/names.h"
#include "platform/base/resets.h"
#include "platform/bios/keyboard.h"
#include "platform/dos/dos.h"
#include "platform/disk/flux.h"
#include "platform/dos/archivedisk.h"
#include "platform/dos/copies.h"
#include "platform/dos/dirindex.h"
#include "platform/dos/imagedrive.h"
#include "platform/dos/watchready.h"
#include "platform/machine/machine.h"

namespace {

int g_slot[26];
uint64_t g_slot_stamp[26];   // changes with every insert, eject and change seen in the slot's disk
uint64_t g_insert_stamp[26]; // the slot's stamp when its disk went in
uint64_t g_stamps = 0;       // the last stamp given

// What the auto changer knows of a drive's disks: each disk's number and
// whether it holds the list, as their files said when they were last read.
// It is kept while nothing changes in the set's folder and the disks' root
// folders (inotify watches on them); any change, and the files are read
// again at the next call. An image disk's summary is its probe's; an image
// file is an entry of the set's folder, so its watch reports every write,
// replacement or new date of it, and the summary is kept as a folder's is.
// Where the watches cannot be had, and for a disk that is a symlink or
// whose files are (their targets may lie in folders not watched), the files
// are read at every call (an image's probe then stats the file).
struct ChangerCache {
  std::string folder;            // the set folder it is for ("" none)
  int fd = -1;                   // the inotify instance, -1 none
  bool valid = false;            // the disks below were read and nothing changed since
  std::vector<int> number;       // per disk: its number, INT_MIN for none
  std::vector<bool> list;        // per disk: it holds a readable KOLMA.LST
  std::vector<bool> kept;        // per disk: what it said may be kept
  std::vector<bool> image;       // per disk: an image file (as last read)
  // When the watches were read last: the DOS file services and the keys
  // taken by then. Nothing since, and the slot's disk is as they left it.
  uint64_t read_at_activity = 0;
  uint64_t read_at_keys = 0;
  bool read_once = false;
};
ChangerCache g_changer[26];

// The configuration of a floppy drive, or nullptr.
const DriveConfig* floppy_config(char drive, int* index = nullptr) {
  int i = std::toupper(static_cast<unsigned char>(drive)) - 'A';
  if (i < 0 || i >= 26 || machine.drives[i].kind != DRIVE_FLOPPY) return nullptr;
  if (index) *index = i;
  return &machine.drives[i];
}

// Where a disk lies when it is no host entry of its own (a disk of an
// archive, an entry that is no disk), else nullptr.
const DiskSource* archived(const DriveConfig& d, int disk) {
  if (size_t(disk) >= d.sources.size()) return nullptr;
  const DiskSource& s = d.sources[size_t(disk)];
  return s.archive.empty() && s.no_disk.empty() ? nullptr : &s;
}

// The host path of a disk: its folder, or its image file (of a file of
// several disks, the file; "" for a disk of an archive: it has none).
std::string disk_dir(const DriveConfig& d, int disk) {
  if (archived(d, disk)) return "";
  return machine_disk_path(d, disk);
}

// A disk of a set folder is a folder or an image file (diskscan.h lists
// nothing else), a folder of KryoFlux streams a flux image; a single-image
// drive's one disk is its image. *link is set when the disk's entry is a
// symlink, *folder when it is a folder (nullptr: not asked).
bool disk_is_image(const DriveConfig& d, int disk, bool* link = nullptr, bool* folder = nullptr) {
  if (d.single_image) return true;
  if (const DiskSource* s = archived(d, disk)) return !s->folder;
  struct stat st;
  const std::string path = disk_dir(d, disk);
  if (lstat(path.c_str(), &st) != 0) return false;
  if (link && S_ISLNK(st.st_mode)) *link = true;
  if (folder && S_ISDIR(st.st_mode)) *folder = true;
  return !S_ISDIR(st.st_mode) || flux_is_stream_folder(path.c_str());
}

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
// A symlink that leads out of the disk counts as no file; *link is set for
// a symlink (nullptr: not asked).
std::string root_file(const std::string& dir, const char* dos_name, bool* link = nullptr) {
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
    if (link && lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) *link = true;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "";
    if (!inside(dir, path)) return "";
    return path;
  }
  return "";
}

// The disk number of an ID file as the program reads it: the first line
// into an 80-byte buffer, then the decimal field from column 1 on (leading
// blanks, optional sign, digits; no digits give 0), a 16-bit integer.
// `head` holds the file's first bytes. False when its first line is empty.
bool disk_number_of(const std::string& head, int* number) {
  std::string line;
  for (size_t k = 0; line.size() < 79 && k < head.size(); k++) {
    char c = head[k];
    if (c == 0x1A) break;               // end of a text file
    if (c == '\r' && k + 1 < head.size() && head[k + 1] == '\n') continue;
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

// The first bytes of a host file; false when it cannot be read.
bool file_head(const std::string& path, std::string* head) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  char buf[IMAGEDRIVE_ID_HEAD];
  in.read(buf, sizeof buf);
  head->assign(buf, size_t(in.gcount()));
  return true;
}

// What the changer and the disk list know of disk k: read from the folder
// (*link set when a file of it is a symlink), or from the image's probe.
void disk_info(const DriveConfig& d, int k, FloppyDiskInfo* info, bool* link = nullptr) {
  *info = FloppyDiskInfo();
  const std::string dir = disk_dir(d, k);
  std::string head;
  bool has_id;
  if (const DiskSource* s = archived(d, k)) {
    ImageProbe probe;
    info->image = !s->folder;
    info->disk = archivedisk_probe(*s, &probe) == IMAGEDRIVE_OK;
    info->kind = info->disk ? floppy_container_text(d, k, probe.description) : "no disk";
    info->reason = probe.reason;
    info->has_list = probe.has_list;
    has_id = probe.has_id;
    head = probe.id_head;
  } else if (disk_is_image(d, k, link)) {
    ImageProbe probe;
    info->image = true;
    info->disk = imagedrive_probe(dir, &probe, machine_disk_in_file(d, k)) == IMAGEDRIVE_OK;
    info->kind = info->disk ? floppy_container_text(d, k, probe.description) : "no disk";
    info->reason = probe.reason;
    info->has_list = probe.has_list;
    has_id = probe.has_id;
    head = probe.id_head;
  } else {
    info->kind = "folder";
    std::string list = root_file(dir, "KOLMA.LST", link);
    info->has_list = !list.empty() && std::ifstream(list, std::ios::binary).is_open();
    std::string id = root_file(dir, "KMADSKNO.TXT", link);
    has_id = !id.empty() && file_head(id, &head);
  }
  info->has_number = has_id && disk_number_of(head, &info->number);
}

void close_changer(ChangerCache* c) {
  if (c->fd >= 0) {
    watchready_forget(c->fd);
    close(c->fd);
  }
  *c = ChangerCache();
}

// True when the watches saw a change since the last call (or cannot watch).
bool changed_since(ChangerCache* c) {
  if (c->fd < 0) return true;
  // Nothing queued since the last read took all there was.
  if (!watchready_pending(c->fd)) return false;
  bool changed = false;
  alignas(struct inotify_event) char buf[4096];
  for (;;) {
    const ssize_t n = read(c->fd, buf, sizeof buf);
    if (n > 0) {
      changed = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return changed;
    // The instance broke: no more watching.
    watchready_forget(c->fd);
    close(c->fd);
    c->fd = -1;
    return true;
  }
}

// Takes in what the watches of drive i saw: any change, and what the disks
// said is read again, and the slot's disk is no longer the one known.
void take_changes(int i, ChangerCache* c) {
  c->read_once = true;
  c->read_at_activity = dos_file_activity();
  c->read_at_keys = keyboard_taken();
  if (!changed_since(c)) return;
  c->valid = false;
  g_slot_stamp[i] = ++g_stamps;
}

// The changer's view of a drive's disks, read again where it must be.
ChangerCache& changer_view(int i, const DriveConfig& d) {
  ChangerCache& c = g_changer[i];
  if (c.folder != d.floppy || c.number.size() != d.disks.size()) {
    close_changer(&c);
    c.folder = d.floppy;
    c.number.assign(d.disks.size(), INT_MIN);
    c.list.assign(d.disks.size(), false);
    c.kept.assign(d.disks.size(), false);
    c.image.assign(d.disks.size(), false);
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    const uint32_t mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY |
                          IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
    bool watching = fd >= 0 && dirindex_can_watch(d.floppy) &&
                    inotify_add_watch(fd, d.floppy.c_str(), mask) >= 0;
    // An image file is watched as an entry of its folder: the set's, or its
    // folder of disks; an archive's disks as the archive, an entry of the
    // set's folder.
    for (size_t k = 0; watching && k < d.disks.size(); k++) {
      const size_t slash = d.disks[k].find('/');
      if (archived(d, int(k))) continue;
      if (!disk_is_image(d, int(k)))
        watching = inotify_add_watch(fd, disk_dir(d, int(k)).c_str(), mask) >= 0;
      else if (!d.single_image && slash != std::string::npos)
        watching = inotify_add_watch(fd, (d.floppy + "/" + d.disks[k].substr(0, slash)).c_str(), mask) >= 0;
    }
    if (watching) {
      c.fd = fd;
    } else if (fd >= 0) {
      close(fd);
    }
  }
  // The changes are taken first, so one made while the files are read
  // shows at the next call.
  take_changes(i, &c);
  for (size_t k = 0; k < d.disks.size(); k++) {
    if (c.valid && c.kept[k]) continue;
    FloppyDiskInfo info;
    bool link = false;
    disk_info(d, int(k), &info, &link);
    c.list[k] = info.has_list;
    c.number[k] = info.has_number ? info.number : INT_MIN;
    c.image[k] = info.image;
    // A single image (a device, a file named on its own) has no set folder
    // whose watch would report its changes, nor has a folder of flux
    // streams (no watch of its own: its files change unseen).
    bool folder = false;
    if (info.image) disk_is_image(d, int(k), nullptr, &folder);
    c.kept[k] = c.fd >= 0 && !link && !d.single_image && !folder;
  }
  c.valid = true;
  return c;
}

// The disk in the slot is known as it was while the watches report no
// change: the stamp of the slot, or 0 when it cannot be kept.
uint64_t slot_stamp(int i, const DriveConfig& d) {
  if (d.changer != CHANGER_AUTO || g_slot[i] < 0 || !d.damaged.empty()) return 0;
  ChangerCache& c = g_changer[i];
  if (c.fd < 0 || c.folder != d.floppy || size_t(g_slot[i]) >= c.kept.size()) return 0;
  // One look at the disk for a sequence of DOS calls: the watches were read
  // with no file service called and no key answered since (the changer's
  // look at a disk prompt, then the prompt's reads of the ID file).
  if (!c.read_once || c.read_at_activity != dos_file_activity() || c.read_at_keys != keyboard_taken())
    take_changes(i, &c);
  if (!c.valid || !c.kept[size_t(g_slot[i])]) return 0;
  return g_slot_stamp[i];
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

namespace {

// An image disk goes in with the spare images of its copies, whose good
// sectors stand in for its unreadable ones.
int mount_image(char drive, const DriveConfig& d, int index) {
  std::vector<ImageSpare> spares;
  // What the changer knows already says whether any other disk has its
  // number; only then are the copies looked for.
  const ChangerCache& c = g_changer[std::toupper(static_cast<unsigned char>(drive)) - 'A'];
  bool alone = c.valid && c.number.size() == d.disks.size() && size_t(index) < c.number.size();
  for (size_t k = 0; alone && k < c.number.size(); k++)
    if (int(k) != index && c.number[k] == c.number[size_t(index)]) alone = false;
  for (int k : alone ? std::vector<int>() : floppy_copies_of(drive, index))
    if (disk_is_image(d, k) && !archived(d, k)) spares.push_back({disk_dir(d, k), machine_disk_in_file(d, k)});
  return imagedrive_mount_with_spares(drive, disk_dir(d, index), machine_disk_in_file(d, index), spares,
                                      nullptr);
}

}  // namespace

int floppy_insert_index(char drive, int index) {
  int i;
  const DriveConfig* d = floppy_config(drive, &i);
  if (!d || index < 0 || index >= int(d->disks.size())) return -1;
  // An image is read and mounted as it goes in (a device may hold another
  // medium by now), as is a disk of an archive.
  if (const DiskSource* s = archived(*d, index)) {
    if (archivedisk_mount(drive, *s, nullptr) != IMAGEDRIVE_OK) return -2;
  } else if (!disk_is_image(*d, index)) {
    imagedrive_unmount(drive);
    archivedisk_unmount(drive);
  } else if (mount_image(drive, *d, index) != IMAGEDRIVE_OK) {
    return -2;
  } else {
    archivedisk_unmount(drive);
  }
  g_slot[i] = index;
  g_slot_stamp[i] = g_insert_stamp[i] = ++g_stamps;
  return 0;
}

void floppy_eject(char drive) {
  int i;
  if (!floppy_config(drive, &i)) return;
  g_slot[i] = -1;
  g_slot_stamp[i] = ++g_stamps;
  imagedrive_unmount(drive);
  archivedisk_unmount(drive);
}

int floppy_disk_info(char drive, int index, FloppyDiskInfo* info) {
  const DriveConfig* d = floppy_config(drive);
  if (!d || index < 0 || index >= int(d->disks.size())) return -1;
  disk_info(*d, index, info);
  return 0;
}

int floppy_wanted(char drive, int n) {
  int i;
  const DriveConfig* d = floppy_config(drive, &i);
  if (!d || d->changer != CHANGER_AUTO || n < 0) return -1;
  const ChangerCache& c = changer_view(i, *d);
  std::vector<int> matches;
  for (size_t k = 0; k < d->disks.size(); k++)
    if (n == 0 ? bool(c.list[k]) : c.number[k] == n) matches.push_back(int(k));
  if (matches.empty()) return -1;
  // Several disks fit: copies of one disk are that disk, the first of them;
  // disks of different sets are the user's choice.
  const int found = matches.size() == 1 ? matches[0] : floppy_copies_choice(drive, matches);
  if (found < 0) return -1;
  // The disk already in the slot stays in, unread.
  // An image that changed since it went in is read and mounted anew, as is
  // a disk of an archive that changed.
  const bool as_it_went_in = g_slot_stamp[i] == g_insert_stamp[i];
  const bool held = archived(*d, found)
                        ? (imagedrive_mounted(drive) || archivedisk_mounted(drive)) && as_it_went_in
                        : !c.image[size_t(found)] || (imagedrive_mounted(drive) && as_it_went_in);
  if (g_slot[i] == found && held)
    return 0;
  return floppy_insert_index(drive, found) == 0 ? 0 : -1;
}

char floppy_first_drive() {
  for (int i = 0; i < 26; i++)
    if (machine.drives[i].kind == DRIVE_FLOPPY) return char('A' + i);
  return 0;
}

bool floppy_write_protected(char drive) {
  const DriveConfig* d = floppy_config(drive);
  return d && (d->readonly || imagedrive_mounted(drive) || archivedisk_mounted(drive));
}

std::vector<uint64_t> floppy_damaged_spots_on(char drive, int disk, const std::string& disk_path) {
  std::vector<uint64_t> spots;
  const DriveConfig* d = floppy_config(drive);
  if (!d || d->damaged.empty()) return spots;
  std::string path = disk_path;
  for (char& c : path)
    if (c == '/') c = '\\';      // '/' is never a trail byte
  size_t start = path.find_first_not_of('\\');
  path = dos_fold_case(start == std::string::npos ? std::string() : path.substr(start));
  for (const DamagedSpot& spot : d->damaged) {
    if (spot.dos_path != path) continue;
    // A spot named with its disk is on that disk alone.
    if (!spot.disk.empty() && (disk < 0 || disk >= int(d->disks.size()) || d->disks[disk] != spot.disk))
      continue;
    spots.push_back(spot.offset);
  }
  return spots;
}

std::vector<uint64_t> floppy_damaged_spots(const std::string& dos_path) {
  if (dos_path.size() < 2 || dos_path[1] != ':') return {};
  int i;
  if (!floppy_config(dos_path[0], &i)) return {};
  return floppy_damaged_spots_on(dos_path[0], g_slot[i], dos_path.substr(2));
}

std::string floppy_disk_dir(char drive, int index) {
  const DriveConfig* d = floppy_config(drive);
  if (!d || index < 0 || index >= int(d->disks.size())) return "";
  return disk_dir(*d, index);
}

uint64_t floppy_slot_stamp(char drive) {
  int i;
  const DriveConfig* d = floppy_config(drive, &i);
  return d ? slot_stamp(i, *d) : 0;
}

std::vector<std::string> floppy_unreadable_lines() {
  std::vector<std::string> lines;
  for (int i = 0; i < 26; i++) {
    const DriveConfig& d = machine.drives[i];
    if (d.kind != DRIVE_FLOPPY) continue;
    for (int k = 0; k < int(d.disks.size()); k++) {
      std::vector<std::string> sectors;
      if (!imagedrive_flux_unreadable(disk_dir(d, k), &sectors) || sectors.empty()) continue;
      std::string list;
      const size_t shown = 16;   // a whole dead track or more: the first ones, and how many more
      for (size_t s = 0; s < sectors.size() && s < shown; s++) list += (s ? ", " : "") + sectors[s];
      if (sectors.size() > shown) list += htextf(", and %zu more", sectors.size() - shown);
      const std::string name = host_shown_name(d.disks[k]);
      lines.push_back(sectors.size() == 1
                          ? htextf("%s: 1 sector unreadable: %s", name.c_str(), list.c_str())
                          : htextf("%s: %zu sectors unreadable: %s", name.c_str(), sectors.size(), list.c_str()));
    }
  }
  return lines;
}

void floppy_reset_state() {
  for (int& s : g_slot) s = -1;
  for (uint64_t& s : g_slot_stamp) s = 0;
  for (uint64_t& s : g_insert_stamp) s = 0;
  g_stamps = 0;
  for (ChangerCache& c : g_changer) close_changer(&c);
  for (int i = 0; i < 26; i++) {
    imagedrive_unmount(char('A' + i));
    archivedisk_unmount(char('A' + i));
  }
}

RESET_REGISTER(floppy_reset_state, RESET_STAGE_MACHINE);
