/*
 * Turns an opened disk image into a FAT12 or FAT16 volume and answers look-ups, listings and reads
 * from it. Mounting takes the layout from the boot sector or from a table of known geometries,
 * then copies the allocation table into the volume; the other calls need that done first and leave
 * the volume as it is. A look-up lists one directory per path component, and the entry it gives is
 * what a read takes. File data and sub-directories are found through one cluster-chain walker,
 * while the root directory is a fixed run of sectors.
 */
#include "platform/disk/fat.h"

#include <algorithm>
#include <cstring>

#include "platform/base/sjis.h"
#include "platform/disk/bytes.h"

namespace {

// Besides noting the reason, this empties the table and sets cluster_count to 0, so walk_start
// refuses every cluster number on a volume that failed to mount.
int mount_fail(FatVolume* v, const std::string& why) {
  v->reason = why;
  v->fat.clear();
  v->fat_bad.clear();
  v->fat_bits = 0;
  v->cluster_count = 0;
  return FAT_NO_FILE_SYSTEM;
}

// The layout of the boot sector's parameter block, when it is one.
bool layout_from_bpb(FatVolume* v, const uint8_t* boot) {
  uint32_t bps = le16(boot + 11), spc = boot[13];
  // A 16-bit sector count of 0 means that the count is in the 32-bit field at offset 32.
  uint32_t total = le16(boot + 19) ? le16(boot + 19) : le32(boot + 32);
  // The sector size must equal the image's, because file system sectors are used directly as image
  // sector numbers. Nothing is written to the volume until all fields pass, so a refused block
  // leaves no half-set layout for layout_from_geometry.
  bool usable = bps == v->image.geometry.sector_size && spc != 0 && (spc & (spc - 1)) == 0 &&
                le16(boot + 14) >= 1 && boot[16] >= 1 && boot[16] <= 4 && le16(boot + 17) >= 1 &&
                total >= 1 && boot[21] >= 0xF0 && le16(boot + 22) >= 1;
  if (!usable) return false;
  v->bytes_per_sector = bps;
  v->sectors_per_cluster = spc;
  v->reserved_sectors = le16(boot + 14);
  v->fat_count = boot[16];
  v->root_entries = le16(boot + 17);
  v->total_sectors = total;
  v->media = boot[21];
  v->sectors_per_fat = le16(boot + 22);
  return true;
}

// Disks without a parameter block (early PC-98 DOS): the layout that belongs
// to the geometry, when the FAT's first bytes carry its media byte.
bool layout_from_geometry(FatVolume* v) {
  static const struct {
    uint32_t sector_size, sectors, heads;
    uint8_t media;
    uint32_t spc, reserved, fats, spf, root, total;
  } kLayouts[] = {
      {1024, 8, 2, 0xFE, 1, 1, 2, 2, 192, 1232},   // PC-98 2HD
      {512, 18, 2, 0xF0, 1, 1, 2, 9, 224, 2880},   // 1.44 MB
      {512, 15, 2, 0xF9, 1, 1, 2, 7, 224, 2400},   // 2HC 1.2 MB
      {512, 9, 2, 0xF9, 2, 1, 2, 3, 112, 1440},    // 720 KB
  };
  const ImageGeometry& g = v->image.geometry;
  for (const auto& l : kLayouts) {
    if (l.sector_size != g.sector_size || l.sectors != g.sectors || l.heads != g.heads) continue;
    const uint8_t* fat;
    // The FAT starts right after the reserved sectors. On a 2HD disk that is sector 1, which must
    // begin FE FF FF; the geometry alone is not enough, since an unformatted disk can have it too.
    if (image_read_sector(&v->image, l.reserved, &fat) != IMAGE_OK) return false;
    if (fat[0] != l.media || fat[1] != 0xFF || fat[2] != 0xFF) return false;
    v->bytes_per_sector = l.sector_size;
    v->sectors_per_cluster = l.spc;
    v->reserved_sectors = l.reserved;
    v->fat_count = l.fats;
    v->sectors_per_fat = l.spf;
    v->root_entries = l.root;
    v->total_sectors = l.total;
    v->media = l.media;
    return true;
  }
  return false;
}

uint8_t upper(uint8_t b) { return b >= 'a' && b <= 'z' ? uint8_t(b - 32) : b; }

// The 11 name bytes with ASCII letters upper-cased, trail bytes left alone.
void upper_83(const uint8_t* in, uint8_t* out) {
  for (int i = 0; i < 11; i++) {
    // A lead byte in the last place of the name (7) or of the extension (10) has no partner in its
    // field, so it counts as a single byte. This also keeps the write to out[i + 1] inside the 11
    // bytes.
    bool lead = sjis_lead(in[i]) && i != 7 && i != 10;
    out[i] = upper(in[i]);
    if (lead) out[i + 1] = in[i + 1], i++;
  }
}

bool is_separator(uint8_t b) { return b == '\\' || b == '/'; }

// Walks a cluster chain one cluster at a time; a cluster met twice, a
// cluster off the disk, a free or bad mark, or an unreadable FAT sector is a
// data error.
struct ChainWalk {
  // Borrowed: the volume has to outlive the walk.
  const FatVolume* v;
  // Indexed by cluster number, hence cluster_count + 2 slots for numbers up to cluster_count + 1.
  // As no cluster is entered twice, a walk ends after at most cluster_count clusters.
  std::vector<bool> seen;
  uint32_t cluster;
};

bool in_data_area(const FatVolume* v, uint32_t c) { return c >= 2 && c <= v->cluster_count + 1; }

// A first cluster of 0 is an error here, so callers deal with empty files and the root directory
// before they start a walk.
int walk_start(ChainWalk* w, const FatVolume* v, uint32_t first) {
  w->v = v;
  w->seen.assign(v->cluster_count + 2, false);
  w->cluster = first;
  if (!in_data_area(v, first)) return FAT_DATA_ERROR;
  w->seen[first] = true;
  return FAT_OK;
}

// FAT_OK on the next cluster, 1 at the chain's end mark, or FAT_DATA_ERROR.
int walk_next(ChainWalk* w) {
  const FatVolume* v = w->v;
  uint32_t c = w->cluster, next;
  if (v->fat_bits == 12) {
    // Two FAT12 entries share three bytes. Cluster 5 starts at byte 5 + 2 = 7 and takes the upper
    // 12 bits of the pair at 7 and 8; an even cluster takes the lower 12. The pair may straddle
    // two sectors of the table, so both are checked for being unreadable.
    uint32_t at = c + c / 2;
    if (at + 1 >= v->fat.size() || v->fat_bad[at / v->bytes_per_sector] ||
        v->fat_bad[(at + 1) / v->bytes_per_sector]) {
      return FAT_DATA_ERROR;
    }
    uint32_t pair = le16(&v->fat[at]);
    next = c & 1 ? pair >> 4 : pair & 0xFFF;
    if (next >= 0xFF8) return 1;
  } else {
    uint32_t at = c * 2;
    if (at + 1 >= v->fat.size() || v->fat_bad[at / v->bytes_per_sector]) return FAT_DATA_ERROR;
    next = le16(&v->fat[at]);
    if (next >= 0xFFF8) return 1;
  }
  // Free (0) and bad (FF7h, FFF7h) marks need no test of their own: 0 is below 2, and the cluster
  // limits set in fat_mount keep the highest valid number under the bad mark. The range test has
  // to come first, as it guards the index into seen.
  if (!in_data_area(v, next) || w->seen[next]) return FAT_DATA_ERROR;
  w->seen[next] = true;
  w->cluster = next;
  return FAT_OK;
}

// The data area begins with cluster 2. With data_start 11 and one sector per cluster, cluster 4 is
// sector 13.
uint32_t cluster_sector(const FatVolume* v, uint32_t c) {
  return v->data_start + (c - 2) * v->sectors_per_cluster;
}

// The logical sectors that hold bytes [offset, end) of a file, in order:
// FAT_OK, or FAT_DATA_ERROR when the chain breaks before it reaches them
// (*out then holds those before the break).
int range_sectors(const FatVolume* v, const FatEntry* file, uint32_t offset, uint32_t end,
                  std::vector<uint32_t>* out) {
  out->clear();
  ChainWalk w;
  if (walk_start(&w, v, file->cluster) != FAT_OK) return FAT_DATA_ERROR;
  // The range must not be empty, or end - 1 could fall before offset. With 1024-byte sectors,
  // offset 1020 and end 1030 give sectors 0 to 1 of the file.
  uint32_t first = offset / v->bytes_per_sector, last = (end - 1) / v->bytes_per_sector;
  // Links run forward only, so each call walks from the file's first cluster. It stops at the last
  // cluster needed, which lets a range before a break in the chain still be read.
  for (uint32_t c = 0; c <= last / v->sectors_per_cluster; c++) {
    // The end mark counts as a failure here too: the file's size promises more clusters than its
    // chain has.
    if (c > 0 && walk_next(&w) != FAT_OK) return FAT_DATA_ERROR;
    for (uint32_t k = 0; k < v->sectors_per_cluster; k++) {
      uint32_t n = c * v->sectors_per_cluster + k;
      if (n >= first && n <= last) out->push_back(cluster_sector(v, w.cluster) + k);
    }
  }
  return FAT_OK;
}

// Appends one directory sector; true when it holds the end mark.
bool take_dir_sector(const uint8_t* s, uint32_t size, std::vector<uint8_t>* raw) {
  // The whole sector is appended, with whatever follows the end mark; fat_list stops at the mark.
  raw->insert(raw->end(), s, s + size);
  for (uint32_t i = 0; i < size; i += 32) {
    if (s[i] == 0) return true;
  }
  return false;
}

// The raw 32-byte entries of a directory, up to the sector with its end mark.
int read_dir(const FatVolume* v, const FatEntry* dir, std::vector<uint8_t>* raw) {
  raw->clear();
  const uint8_t* s;
  uint32_t bps = v->bytes_per_sector;
  // Cluster 0 stands for the root, as in the ".." entry of a first-level directory. The root has
  // no chain to follow.
  if (dir->is_root || dir->cluster == 0) {
    for (uint32_t i = 0; i < v->root_sectors; i++) {
      if (image_read_sector(&v->image, v->root_start + i, &s) != IMAGE_OK) return FAT_DATA_ERROR;
      if (take_dir_sector(s, bps, raw)) break;
    }
    // The root's entries may not fill its last sector. With 40 entries and 1024-byte sectors, 2048
    // bytes are read and cut to 1280.
    if (raw->size() > v->root_entries * 32u) raw->resize(v->root_entries * 32u);
    return FAT_OK;
  }
  ChainWalk w;
  if (walk_start(&w, v, dir->cluster) != FAT_OK) return FAT_DATA_ERROR;
  for (;;) {
    for (uint32_t k = 0; k < v->sectors_per_cluster; k++) {
      if (image_read_sector(&v->image, cluster_sector(v, w.cluster) + k, &s) != IMAGE_OK) return FAT_DATA_ERROR;
      if (take_dir_sector(s, bps, raw)) return FAT_OK;
    }
    int r = walk_next(&w);
    // A directory that fills its clusters exactly has no end mark, so the end of the chain is a
    // normal finish.
    if (r == 1) return FAT_OK;
    if (r != FAT_OK) return r;
  }
}

}  // namespace

int fat_open(const char* host_path, FatVolume* volume) { return fat_open_disk(host_path, 0, volume); }

// Starts from a blank volume, so nothing of a disk opened earlier in the same object is left.
int fat_open_disk(const char* host_path, uint32_t index, FatVolume* volume) {
  *volume = FatVolume();
  if (image_open_disk(host_path, index, &volume->image) != IMAGE_OK) return mount_fail(volume, volume->image.reason);
  return fat_mount(volume);
}

int fat_mount(FatVolume* v) {
  v->reason.clear();
  v->from_bpb = false;
  if (v->image.kind == IMAGE_KIND_NONE) {
    return mount_fail(v, v->image.reason.empty() ? "no disk" : v->image.reason);
  }
  const uint8_t* boot;
  if (image_read_sector(&v->image, 0, &boot) != IMAGE_OK) return mount_fail(v, "the boot sector cannot be read");
  if (layout_from_bpb(v, boot)) {
    v->from_bpb = true;
  } else if (!layout_from_geometry(v)) {
    return mount_fail(v, "no FAT file system (no parameter block, no FAT for the geometry)");
  }
  uint32_t bps = v->bytes_per_sector, sectors = image_sector_count(&v->image);
  // For the 2HD layout the root starts at 1 + 2 x 2 = 5, takes 192 x 32 / 1024 = 6 sectors, and
  // the data starts at 11.
  uint64_t root_start = uint64_t(v->reserved_sectors) + uint64_t(v->fat_count) * v->sectors_per_fat;
  uint64_t root_sectors = (uint64_t(v->root_entries) * 32 + bps - 1) / bps;
  uint64_t data_start = root_start + root_sectors;
  if (data_start > sectors) return mount_fail(v, "the FAT or the root directory lies past the end of the disk");
  // Has to come before the unsigned subtraction below, which would wrap if the total were smaller
  // than data_start.
  if (v->total_sectors <= data_start) return mount_fail(v, "the parameter block leaves no data area");
  v->root_start = uint32_t(root_start);
  v->root_sectors = uint32_t(root_sectors);
  v->data_start = uint32_t(data_start);
  uint32_t clusters = (v->total_sectors - v->data_start) / v->sectors_per_cluster;
  if (clusters == 0) return mount_fail(v, "the parameter block leaves no data area");
  if (clusters >= 65525) return mount_fail(v, "FAT32 is no floppy file system");
  // The cluster count alone decides the entry width: 4084 clusters are FAT12, 4085 are FAT16. It
  // is taken before the cap further down, so a short table does not change the width.
  v->fat_bits = clusters < 4085 ? 12 : 16;

  // One copy of the table, each sector from the first copy that reads.
  v->fat.assign(size_t(v->sectors_per_fat) * bps, 0);
  v->fat_bad.assign(v->sectors_per_fat, false);
  for (uint32_t i = 0; i < v->sectors_per_fat; i++) {
    const uint8_t* s = nullptr;
    // s stays null until a copy reads, so sectors may come from different copies. A sector lost in
    // all of them is flagged and the mount goes on; only chains with an entry in it fail later.
    for (uint32_t copy = 0; copy < v->fat_count && !s; copy++) {
      if (image_read_sector(&v->image, v->reserved_sectors + copy * v->sectors_per_fat + i, &s) != IMAGE_OK) s = nullptr;
    }
    if (s) {
      memcpy(&v->fat[size_t(i) * bps], s, bps);
    } else {
      v->fat_bad[i] = true;
    }
  }
  // Clusters past the table's last entry cannot be followed.
  uint64_t entries = uint64_t(v->fat.size()) * 8 / v->fat_bits;
  // Entries 0 and 1 belong to no cluster, so three is the least useful table, and entries - 2
  // cannot wrap.
  if (entries < 3) return mount_fail(v, "the FAT is too small");
  // A 2HD table of 2048 bytes has 1365 entries, room for 1363 clusters, so the 1221 on the disk
  // stand.
  v->cluster_count = uint32_t(std::min<uint64_t>(clusters, entries - 2));
  return FAT_OK;
}

int fat_list(const FatVolume* v, const FatEntry* dir, std::vector<FatEntry>* out) {
  out->clear();
  if (!dir->is_root && !(dir->attr & 0x10)) return FAT_NOT_A_FILE;
  std::vector<uint8_t> raw;
  // The result is held back until the entries are decoded, so a directory that breaks off still
  // yields those before the break.
  int r = read_dir(v, dir, &raw);
  for (size_t i = 0; i + 32 <= raw.size(); i += 32) {
    const uint8_t* d = &raw[i];
    if (d[0] == 0x00) break;
    uint8_t attr = d[11];
    // The deleted mark is tested on the raw byte, before 05h becomes E5h below; the other way
    // round, a name that really begins with E5h would be dropped as deleted.
    if (d[0] == 0xE5 || (attr & 0x3F) == 0x0F || (attr & 0x08)) continue;
    FatEntry e;
    memcpy(e.name, d, 11);
    if (e.name[0] == 0x05) e.name[0] = 0xE5;
    e.attr = attr;
    e.time = le16(d + 22);
    e.date = le16(d + 24);
    e.cluster = le16(d + 26);
    e.size = attr & 0x10 ? 0 : le32(d + 28);
    out->push_back(e);
  }
  return r;
}

int fat_lookup(const FatVolume* v, const char* path, size_t length, FatEntry* entry) {
  FatEntry root;
  root.is_root = true;
  root.attr = 0x10;
  std::vector<FatEntry> chain;   // the directories from the root down to the current one
  std::vector<FatEntry> list;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(path);
  // One leading separator is skipped. A second one makes an empty component, which is refused.
  size_t pos = length > 0 && is_separator(p[0]) ? 1 : 0, start, len;
  while (fat_path_component(path, length, &pos, &start, &len)) {
    // pos reaches length with or without a final separator, so start + len tells them apart:
    // "DATA\" has length 5 but its component ends at 4.
    bool trailing = pos == length && start + len < length;   // "DIR\": must name a directory
    bool last = pos == length;
    const FatEntry& here = chain.empty() ? root : chain.back();
    if (len == 0) return FAT_PATH_NOT_FOUND;
    // Dot names are settled before fat_make_83, which refuses a leading dot. They need no entry on
    // the disk.
    if (len == 1 && p[start] == '.') continue;
    if (len == 2 && p[start] == '.' && p[start + 1] == '.') {
      if (!chain.empty()) chain.pop_back();
      continue;
    }
    bool file_allowed = last && !trailing;
    uint8_t want[11];
    if (fat_make_83(path + start, len, want) != 0) return file_allowed ? FAT_NOT_FOUND : FAT_PATH_NOT_FOUND;
    int r = fat_list(v, &here, &list);
    const FatEntry* found = nullptr;
    for (const FatEntry& e : list) {
      uint8_t have[11];
      // The name on the disk is upper-cased as well, so an entry stored in lower case can be
      // matched.
      upper_83(e.name, have);
      if (memcmp(have, want, 11) == 0) {
        found = &e;
        break;
      }
    }
    // A name found before the directory broke off is good. When it was not found, the unread rest
    // might hold it, so the error is passed on instead of "not found".
    if (!found && r != FAT_OK) return r;
    if (!found) return file_allowed ? FAT_NOT_FOUND : FAT_PATH_NOT_FOUND;
    if (!file_allowed && !(found->attr & 0x10)) return FAT_PATH_NOT_FOUND;
    if (found->attr & 0x10 && found->cluster == 0) {
      chain.clear();   // a directory entry of cluster 0 is the root (as ".." is)
    } else {
      chain.push_back(*found);
    }
  }
  *entry = chain.empty() ? root : chain.back();
  return FAT_OK;
}

bool fat_path_component(const char* path, size_t length, size_t* pos, size_t* start, size_t* len) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(path);
  // A double-byte character is stepped over whole, so in 95h 5Ch 5Ch the first 5Ch belongs to the
  // character and the second separates. A lead byte at the very end counts as one byte, so the
  // scan does not pass length.
  size_t i = *pos;
  if (i >= length) return false;
  *start = i;
  while (i < length && !is_separator(p[i])) i += sjis_lead(p[i]) && i + 1 < length ? 2 : 1;
  *len = i - *start;
  *pos = i < length ? i + 1 : length;
  return true;
}

int fat_read(const FatVolume* v, const FatEntry* file, uint32_t offset, void* buf, uint32_t count,
             uint32_t* done) {
  *done = 0;
  if (file->is_root || (file->attr & 0x10)) return FAT_NOT_A_FILE;
  // Reading at or past the end succeeds with 0 bytes. This also keeps empty files, whose first
  // cluster is 0, away from the chain walk.
  if (offset >= file->size || count == 0) return FAT_OK;
  // The count is clipped before it is added, so the sum cannot overflow: offset 4999, count 10 and
  // size 5000 give end 5000.
  uint32_t end = offset + std::min(count, file->size - offset);
  uint32_t bps = v->bytes_per_sector;
  // Every sector of the range is found first, so that a bad one fails the whole read.
  std::vector<uint32_t> lbas;
  if (range_sectors(v, file, offset, end, &lbas) != FAT_OK) return FAT_DATA_ERROR;
  // Pointers from image_read_sector are kept while further sectors are read, so they must stay
  // valid across those calls.
  std::vector<const uint8_t*> sectors(lbas.size());
  for (size_t k = 0; k < lbas.size(); k++) {
    if (image_read_sector(&v->image, lbas[k], &sectors[k]) != IMAGE_OK) return FAT_DATA_ERROR;
  }
  uint8_t* out = static_cast<uint8_t*>(buf);
  for (uint32_t pos = offset; pos < end;) {
    // With 1024-byte sectors, 10 bytes from offset 1020 are copied as 4 from the first sector and
    // 6 from the second.
    uint32_t n = pos / bps, at = pos % bps, take = std::min(bps - at, end - pos);
    memcpy(out + (pos - offset), sectors[n - offset / bps] + at, take);
    pos += take;
  }
  *done = end - offset;
  return FAT_OK;
}

int fat_sector_of(const FatVolume* v, const FatEntry* file, uint32_t offset, uint32_t* lba) {
  if (file->is_root || (file->attr & 0x10)) return FAT_NOT_A_FILE;
  std::vector<uint32_t> lbas;
  // A range of one byte yields exactly one sector, so lbas[0] exists on success.
  if (offset >= file->size || range_sectors(v, file, offset, offset + 1, &lbas) != FAT_OK) return FAT_DATA_ERROR;
  *lba = lbas[0];
  return FAT_OK;
}

int fat_unreadable_in(const FatVolume* v, const FatEntry* file, uint32_t offset, uint32_t count,
                      uint32_t* lba) {
  if (file->is_root || (file->attr & 0x10) || offset >= file->size || count == 0) return FAT_DATA_ERROR;
  std::vector<uint32_t> lbas;
  // The result is ignored on purpose: when the chain breaks, the sectors before the break are
  // still tried.
  range_sectors(v, file, offset, offset + std::min(count, file->size - offset), &lbas);
  for (uint32_t n : lbas) {
    const uint8_t* s;
    if (image_read_sector(&v->image, n, &s) != IMAGE_OK) return *lba = n, FAT_OK;
  }
  return FAT_DATA_ERROR;
}

uint64_t fat_free_bytes(const FatVolume*) { return 0; }

uint64_t fat_total_bytes(const FatVolume* v) {
  return uint64_t(v->cluster_count) * v->sectors_per_cluster * v->bytes_per_sector;
}

void fat_entry_name(const FatEntry* e, char out[13]) {
  int n = 0;
  // Blanks are trimmed from the end of each field only, so one inside a name stays. The longest
  // result is 8 + 1 + 3 bytes and the zero, 13 in all.
  int name_end = 8, ext_end = 11;
  while (name_end > 0 && e->name[name_end - 1] == ' ') name_end--;
  while (ext_end > 8 && e->name[ext_end - 1] == ' ') ext_end--;
  for (int i = 0; i < name_end; i++) out[n++] = char(e->name[i]);
  if (ext_end > 8) out[n++] = '.';
  for (int i = 8; i < ext_end; i++) out[n++] = char(e->name[i]);
  out[n] = 0;
}

int fat_make_83(const char* component, size_t length, uint8_t out[11]) {
  memset(out, ' ', 11);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(component);
  size_t pos = 0, limit = 8, base = 0;
  bool cut = false, dot = false;
  if (length == 0 || p[0] == '.') return -1;
  for (size_t i = 0; i < length;) {
    if (p[i] == '.') {
      if (dot) return -1;
      // The dot moves writing to the extension field and lifts the cut, so an over-long name still
      // gets its extension.
      dot = true, cut = false, pos = 0, limit = 3, base = 8;
      i++;
      continue;
    }
    size_t w = sjis_lead(p[i]) && i + 1 < length ? 2 : 1;
    // Once a character does not fit, the rest of the field is dropped, even a narrower one that
    // would: after seven letters and a double-byte character, a further letter does not take the
    // eighth place.
    if (!cut && pos + w <= limit) {
      out[base + pos] = w == 2 ? p[i] : upper(p[i]);
      if (w == 2) out[base + pos + 1] = p[i + 1];
      pos += w;
    } else {
      cut = true;   // DOS cuts an over-long name; a character never in half
    }
    i += w;
  }
  return 0;
}
