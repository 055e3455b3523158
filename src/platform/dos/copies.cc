// Copies of a disk: each disk's tree and content, read when asked for, the
// groups of copies, and reads of a file from a spare copy.
#include "platform/dos/copies.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>

#include "platform/base/doserror.h"
#include "platform/base/names.h"
#include "platform/base/resets.h"
#include "platform/disk/fat.h"
#include "platform/dos/dos.h"
#include "platform/dos/floppy.h"
#include "platform/dos/hostpath.h"
#include "platform/dos/imagedrive.h"
#include "platform/dos/services.h"
#include "platform/machine/machine.h"

namespace {

// One file or directory of a disk's tree, as a copy must agree on it.
struct TreeEntry {
  uint64_t size = 0;
  uint16_t date = 0, time = 0;
  uint8_t attr = 0;
  bool operator==(const TreeEntry& o) const {
    return size == o.size && date == o.date && time == o.time && attr == o.attr;
  }
};

// A disk's tree (folded DOS paths below the root), the directories that
// could not be read whole, and a digest of its content.
struct Tree {
  bool read = false;                       // the disk could be read at all
  std::map<std::string, TreeEntry> entries;
  std::set<std::string> unreadable;        // directories whose listing failed
  uint64_t content = 0;                    // FNV-1a of every sector, or of every file's bytes
  bool content_whole = true;               // every byte of the content could be read
};

struct KeptImage {
  ImageStamp stamp;   // the image file's, so that what was read of it is kept
  Tree tree;
  std::shared_ptr<FatVolume> volume;   // for the reads from a spare; null when no disk
};

std::map<std::pair<std::string, uint32_t>, KeptImage> g_images;   // (host path, disk in the file)

void fnv(uint64_t* h, const void* data, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < n; i++) *h = (*h ^ p[i]) * 1099511628211ull;
}

bool is_dir(const FatEntry& e) { return e.is_root || (e.attr & 0x10); }

void walk_volume(const FatVolume* v, const FatEntry& dir, const std::string& prefix, Tree* t,
                 int depth) {
  std::vector<FatEntry> list;
  if (fat_list(v, &dir, &list) != FAT_OK) t->unreadable.insert(prefix);
  for (const FatEntry& e : list) {
    if (e.attr & 0x08) continue;   // the volume label
    char name[13];
    fat_entry_name(&e, name);
    if (!std::strcmp(name, ".") || !std::strcmp(name, "..")) continue;
    const std::string path = prefix.empty() ? dos_fold_case(name) : prefix + "\\" + dos_fold_case(name);
    TreeEntry te;
    te.size = is_dir(e) ? 0 : e.size;
    te.date = e.date;
    te.time = e.time;
    te.attr = uint8_t((e.attr & 0x27) | (is_dir(e) ? 0x10 : 0));
    t->entries[path] = te;
    if (is_dir(e) && depth < 32) walk_volume(v, e, path, t, depth + 1);
  }
}

KeptImage& image_of(const std::string& path, uint32_t part) {
  ImageStamp stamp;
  const bool stamped = imagedrive_stamp(path, &stamp);
  KeptImage& k = g_images[{path, part}];
  if (stamped && k.stamp == stamp && k.tree.read) return k;
  k = KeptImage();
  k.stamp = stamp;
  auto v = std::make_shared<FatVolume>();
  // A device has no stamp worth keeping: it is read afresh at every look.
  if (fat_open_disk(path.c_str(), part, v.get()) != FAT_OK) return k;
  Tree& t = k.tree;
  t.read = true;
  t.content = 1469598103934665603ull;
  // A flux disk's sectors are decoded as they are read: it is never taken
  // for the same bytes as another, so it is not decoded whole here.
  if (v->image.flux) t.content_whole = false;
  for (uint32_t lba = 0; !v->image.flux && lba < image_sector_count(&v->image); lba++) {
    const uint8_t* data = nullptr;
    const uint8_t status = uint8_t(image_sector_status(&v->image, lba));
    fnv(&t.content, &status, 1);
    if (image_read_sector(&v->image, lba, &data) == IMAGE_OK)
      fnv(&t.content, data, v->image.geometry.sector_size);
    else
      t.content_whole = false;
  }
  FatEntry root;
  if (fat_lookup(v.get(), "", 0, &root) == FAT_OK) walk_volume(v.get(), root, "", &t, 0);
  k.volume = std::move(v);
  return k;
}

// A folder disk's tree: its files and directories by their DOS names (a
// name that is none, and every symlink, is passed over), and the digest of
// every file's bytes.
void walk_folder(const std::string& dir, const std::string& prefix, Tree* t, int depth) {
  DIR* d = opendir(dir.c_str());
  if (!d) {
    t->unreadable.insert(prefix);
    return;
  }
  std::vector<std::string> names;
  while (dirent* e = readdir(d))
    if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::string dos;
    if (!host_name_to_dos(name, &dos)) continue;
    const std::string host = dir + "/" + name;
    struct stat st;
    if (lstat(host.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;
    const std::string path = prefix.empty() ? dos_fold_case(dos) : prefix + "\\" + dos_fold_case(dos);
    TreeEntry te;
    te.size = S_ISDIR(st.st_mode) ? 0 : uint64_t(st.st_size);
    dos_time_from_host(int64_t(st.st_mtime), &te.date, &te.time);
    te.attr = dossvc::read_attr(host, st);
    t->entries[path] = te;
    fnv(&t->content, path.data(), path.size());
    if (S_ISDIR(st.st_mode)) {
      if (depth < 32) walk_folder(host, path, t, depth + 1);
      continue;
    }
    std::ifstream in(host, std::ios::binary);
    char buf[65536];
    if (!in) t->content_whole = false;
    while (in) {
      in.read(buf, sizeof buf);
      fnv(&t->content, buf, size_t(in.gcount()));
    }
    if (!in.eof()) t->content_whole = false;
  }
}

const DriveConfig* floppy_of(char drive) {
  const int i = std::toupper(static_cast<unsigned char>(drive)) - 'A';
  if (i < 0 || i >= 26 || machine.drives[i].kind != DRIVE_FLOPPY) return nullptr;
  return &machine.drives[i];
}

// The tree of disk k (a folder's read afresh into *scratch).
const Tree* tree_of(char drive, int k, Tree* scratch) {
  FloppyDiskInfo info;
  if (floppy_disk_info(drive, k, &info) != 0 || !info.disk) return nullptr;
  const DriveConfig* d = floppy_of(drive);
  const std::string dir = floppy_disk_dir(drive, k);
  if (dir.empty()) return nullptr;   // a disk of an archive: no host tree to compare
  if (info.image) {
    const Tree& t = image_of(dir, machine_disk_in_file(*d, k)).tree;
    return t.read ? &t : nullptr;
  }
  *scratch = Tree();
  scratch->read = true;
  scratch->content = 1469598103934665603ull;
  walk_folder(dir, "", scratch, 0);
  return scratch;
}

// True when an entry missing from `other` lies in a directory it could not read.
bool hidden_in(const Tree& other, const std::string& path) {
  for (const std::string& dir : other.unreadable) {
    if (dir.empty()) return true;
    if (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 && path[dir.size()] == '\\')
      return true;
  }
  return false;
}

bool trees_agree(const Tree& a, const Tree& b) {
  for (int pass = 0; pass < 2; pass++) {
    const Tree& x = pass ? b : a;
    const Tree& y = pass ? a : b;
    for (const auto& [path, e] : x.entries) {
      auto it = y.entries.find(path);
      if (it == y.entries.end()) {
        if (!hidden_in(y, path)) return false;
      } else if (!(it->second == e)) {
        return false;
      }
    }
  }
  return true;
}

bool same_content(const Tree& a, const Tree& b, bool a_image, bool b_image) {
  return a_image == b_image && a.content_whole && b.content_whole && a.content == b.content;
}

struct Member {
  int index;
  bool image;
  Tree tree;   // a copy: the kept tree may move as others are read
};

// The disks of the drive with disk k's number, k's copies among them (k
// first), each with its tree.
std::vector<Member> group_of(char drive, int k) {
  std::vector<Member> group;
  FloppyDiskInfo mine;
  if (floppy_disk_info(drive, k, &mine) != 0 || !mine.disk || !mine.has_number) return group;
  // The others with its number first: most disks have none, and their
  // trees are not read then.
  std::vector<std::pair<int, bool>> others;   // index, an image
  for (int j = 0; j < floppy_disk_count(drive); j++) {
    FloppyDiskInfo info;
    if (j != k && floppy_disk_info(drive, j, &info) == 0 && info.disk && info.has_number &&
        info.number == mine.number)
      others.emplace_back(j, info.image);
  }
  if (others.empty()) return group;
  Tree scratch;
  const Tree* t = tree_of(drive, k, &scratch);
  if (!t) return group;
  group.push_back({k, mine.image, *t});
  for (const auto& [j, image] : others) {
    const Tree* u = tree_of(drive, j, &scratch);
    if (u && trees_agree(group[0].tree, *u)) group.push_back({j, image, *u});
  }
  std::sort(group.begin() + 1, group.end(),
            [](const Member& a, const Member& b) { return a.index < b.index; });
  return group;
}

int slot_of(char drive) {
  const char* in = floppy_inserted(drive);
  if (!in) return -1;
  for (int k = 0; k < floppy_disk_count(drive); k++)
    if (floppy_disk_name(drive, k) == in || !std::strcmp(floppy_disk_name(drive, k), in)) return k;
  return -1;
}

}  // namespace

std::vector<int> floppy_copies_of(char drive, int index) {
  std::vector<int> out;
  const std::vector<Member> group = group_of(drive, index);
  for (size_t i = 1; i < group.size(); i++) out.push_back(group[i].index);
  return out;
}

int floppy_copies_choice(char drive, const std::vector<int>& candidates) {
  if (candidates.empty()) return -1;
  const int first = *std::min_element(candidates.begin(), candidates.end());
  const std::vector<int> copies = floppy_copies_of(drive, first);
  for (int c : candidates)
    if (c != first && std::find(copies.begin(), copies.end(), c) == copies.end()) return -1;
  return first;
}

std::string floppy_copies_note(char drive, int index) {
  std::vector<Member> group = group_of(drive, index);
  if (group.size() < 2) return "";
  std::sort(group.begin(), group.end(),
            [](const Member& a, const Member& b) { return a.index < b.index; });
  // Each copy whose content an earlier one has is that one; the rest count.
  int distinct = 0;
  std::string same_as;
  for (size_t i = 0; i < group.size(); i++) {
    const Member* earlier = nullptr;
    for (size_t j = 0; j < i && !earlier; j++)
      if (same_content(group[j].tree, group[i].tree, group[j].image, group[i].image)) earlier = &group[j];
    if (!earlier) distinct++;
    if (group[i].index == index && earlier) same_as = floppy_disk_name(drive, earlier->index);
  }
  if (!same_as.empty()) return ", same as " + same_as;
  return distinct > 1 ? ", " + std::to_string(distinct) + " copies" : "";
}

std::vector<int> floppy_spares(char drive) {
  std::vector<int> out;
  const int slot = slot_of(drive);
  if (slot < 0) return out;
  return floppy_copies_of(drive, slot);
}

int floppy_spare_read(char drive, int disk, const std::string& disk_path, uint64_t offset,
                      void* buf, uint32_t count, uint32_t* done) {
  *done = 0;
  FloppyDiskInfo info;
  const DriveConfig* d = floppy_of(drive);
  if (!d || floppy_disk_info(drive, disk, &info) != 0 || !info.disk) return SPARE_READ_NO_SPARE;
  for (uint64_t spot : floppy_damaged_spots_on(drive, disk, disk_path))
    if (spot >= offset && spot - offset < count) return SPARE_READ_BAD;
  const std::string dir = floppy_disk_dir(drive, disk);
  if (info.image) {
    KeptImage& k = image_of(dir, machine_disk_in_file(*d, disk));
    if (!k.volume) return SPARE_READ_NO_SPARE;
    FatEntry e;
    if (fat_lookup(k.volume.get(), disk_path.data(), disk_path.size(), &e) != FAT_OK || is_dir(e))
      return SPARE_READ_NO_FILE;
    if (offset >= e.size) return SPARE_READ_OK;
    return fat_read(k.volume.get(), &e, uint32_t(offset), buf, count, done) == FAT_OK ? SPARE_READ_OK
                                                                                     : SPARE_READ_BAD;
  }
  // A folder copy: the path looked up below the copy's own folder by the
  // containment routine, as the disk in the slot is (no "..", no symlink out
  // of the folder).
  HostPath hp;
  if (host_path_resolve_below(dir, drive, disk_path, &hp) != DOSERR_NONE || !hp.exists || hp.is_dir)
    return SPARE_READ_NO_FILE;
  const std::string host = hp.host_path;
  std::ifstream in(host, std::ios::binary);
  if (!in) return SPARE_READ_NO_FILE;
  in.seekg(std::streamoff(offset));
  in.read(static_cast<char*>(buf), count);
  *done = uint32_t(in.gcount());
  return in.bad() ? SPARE_READ_BAD : SPARE_READ_OK;
}

int floppy_spare_read_first(const std::string& dos_path, uint64_t offset, void* buf, uint32_t count,
                            uint32_t* done) {
  *done = 0;
  if (dos_path.size() < 3 || dos_path[1] != ':' || !floppy_of(dos_path[0])) return SPARE_READ_BAD;
  for (int k : floppy_spares(dos_path[0]))
    if (floppy_spare_read(dos_path[0], k, dos_path.substr(3), offset, buf, count, done) == SPARE_READ_OK)
      return SPARE_READ_OK;
  return SPARE_READ_BAD;
}

void copies_reset_state() { g_images.clear(); }

RESET_REGISTER(copies_reset_state, RESET_STAGE_MACHINE);
