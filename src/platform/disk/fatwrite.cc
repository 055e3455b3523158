/*
 * Builds a FAT12 or FAT16 volume in memory as one flat byte vector and adds directories and files
 * to it. Formatting has to come first, as it fixes the layout, FAT width and region starts that
 * the byte offsets are computed from. A new path is resolved to its parent directory, checked for
 * a duplicate and given a free slot; then clusters are chained in the FAT, and the entry is
 * written last. Positions are passed as offsets into the image, with cluster 0 standing for the
 * root directory.
 */
#include "platform/disk/fatwrite.h"

#include <algorithm>
#include <cstring>

#include "platform/disk/bytes.h"

#include "platform/disk/fat.h"

const FatLayout FAT_LAYOUT_2HD = {1024, 1, 1, 2, 2, 192, 1232, 0xFE, 8, 2};
const FatLayout FAT_LAYOUT_1440 = {512, 1, 1, 2, 9, 224, 2880, 0xF0, 18, 2};

namespace {

constexpr size_t NO_SLOT = size_t(-1);

bool pow2(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

uint32_t root_sectors(const FatLayout& l) { return (l.root_entries * 32 + l.bytes_per_sector - 1) / l.bytes_per_sector; }

// What is left after the reserved sectors, FAT copies and root directory, or 0 when those already
// fill the disk, so the subtraction can't wrap. The 2HD layout gives 1232 - (1 + 2 * 2 + 6) =
// 1221.
uint32_t data_clusters(const FatLayout& l, uint32_t spf) {
  uint64_t data = uint64_t(l.reserved_sectors) + uint64_t(l.fat_count) * spf + root_sectors(l);
  return l.total_sectors > data ? uint32_t((l.total_sectors - data) / l.sectors_per_cluster) : 0;
}

uint32_t end_mark(const FatWriter* w) { return w->fat_bits == 12 ? 0xFFF : 0xFFFF; }

uint32_t fat_get(const FatWriter* w, uint32_t c) {
  const uint8_t* fat = &w->image[w->layout.reserved_sectors * w->layout.bytes_per_sector];
  if (w->fat_bits == 16) return fat[2 * c] | fat[2 * c + 1] << 8;
  // A FAT12 entry takes one and a half bytes, so entry c starts at byte c + c / 2: entry 2 is the
  // lower 12 bits of the pair at byte 3, entry 3 the upper 12 bits of the pair at byte 4.
  uint32_t pair = fat[c + c / 2] | fat[c + c / 2 + 1] << 8;
  return c & 1 ? pair >> 4 : pair & 0xFFF;
}

void fat_set(FatWriter* w, uint32_t c, uint32_t v) {
  const FatLayout& l = w->layout;
  for (uint32_t copy = 0; copy < l.fat_count; copy++) {
    uint8_t* fat = &w->image[(l.reserved_sectors + copy * l.sectors_per_fat) * l.bytes_per_sector];
    if (w->fat_bits == 16) {
      put16(fat + 2 * c, v);
      continue;
    }
    uint8_t* p = fat + c + c / 2;
    if (c & 1) {
      p[0] = uint8_t((p[0] & 0x0F) | (v << 4));
      p[1] = uint8_t(v >> 4);
    } else {
      p[0] = uint8_t(v);
      p[1] = uint8_t((p[1] & 0xF0) | ((v >> 8) & 0x0F));
    }
  }
}

uint32_t cluster_bytes(const FatWriter* w) { return w->layout.sectors_per_cluster * w->layout.bytes_per_sector; }

size_t cluster_offset(const FatWriter* w, uint32_t c) {
  return (size_t(w->data_start) + size_t(c - 2) * w->layout.sectors_per_cluster) * w->layout.bytes_per_sector;
}

// Takes `count` free clusters, lowest first, and chains them: 0, or
// FATW_DISK_FULL with nothing taken.
int alloc(FatWriter* w, uint32_t count, uint32_t* first) {
  std::vector<uint32_t> got;
  // Candidates are only collected here; the FAT is written once there are enough. A count of 0
  // collects nothing and yields first cluster 0.
  for (uint32_t c = 2; c < w->cluster_count + 2 && got.size() < count; c++) {
    if (fat_get(w, c) == 0) got.push_back(c);
  }
  if (got.size() < count) return FATW_DISK_FULL;
  for (size_t i = 0; i < got.size(); i++) fat_set(w, got[i], i + 1 < got.size() ? got[i + 1] : end_mark(w));
  *first = got.empty() ? 0 : got[0];
  return FATW_OK;
}

// The byte offsets of a directory's entry slots (cluster 0: the root).
std::vector<size_t> dir_slots(const FatWriter* w, uint32_t dir) {
  std::vector<size_t> slots;
  if (dir == 0) {
    for (uint32_t i = 0; i < w->layout.root_entries; i++) {
      slots.push_back(size_t(w->root_start) * w->layout.bytes_per_sector + i * 32);
    }
    return slots;
  }
  // Besides the range check, the step count bounds the walk, so a chain that loops back can't run
  // forever.
  for (uint32_t c = dir, steps = 0; c >= 2 && c < w->cluster_count + 2 && steps < w->cluster_count; steps++) {
    for (uint32_t i = 0; i < cluster_bytes(w); i += 32) slots.push_back(cluster_offset(w, c) + i);
    c = fat_get(w, c);
  }
  return slots;
}

size_t find(const FatWriter* w, uint32_t dir, const uint8_t name[11]) {
  for (size_t at : dir_slots(w, dir)) {
    const uint8_t* e = &w->image[at];
    // A first byte of 0 ends the used entries. That holds because free_slot hands out the first
    // free slot and grows directories by zeroed clusters.
    if (e[0] == 0) break;
    // E5h in the image means a deleted entry, so a name that really starts with E5h is compared
    // through its stored form 05h.
    uint8_t first = e[0] == 0x05 ? 0xE5 : e[0];
    if (e[0] != 0xE5 && first == name[0] && memcmp(e + 1, name + 1, 10) == 0) return at;
  }
  return NO_SLOT;
}

void put_entry(FatWriter* w, size_t at, const uint8_t name[11], uint8_t attr, uint16_t date, uint16_t time,
               uint32_t cluster, uint32_t size) {
  uint8_t* e = &w->image[at];
  memset(e, 0, 32);
  memcpy(e, name, 11);
  if (e[0] == 0xE5) e[0] = 0x05;
  e[11] = attr;
  put16(e + 22, time);
  put16(e + 24, date);
  put16(e + 26, cluster);
  put32(e + 28, size);
}

// A free entry of the directory; a full sub-directory grows by a cluster.
int free_slot(FatWriter* w, uint32_t dir, size_t* at) {
  std::vector<size_t> slots = dir_slots(w, dir);
  for (size_t s : slots) {
    if (w->image[s] == 0 || w->image[s] == 0xE5) return *at = s, FATW_OK;
  }
  if (dir == 0) return FATW_DIR_FULL;
  uint32_t c;
  if (alloc(w, 1, &c) != FATW_OK) return FATW_DISK_FULL;
  memset(&w->image[cluster_offset(w, c)], 0, cluster_bytes(w));
  // Follows the chain to its last cluster: values from FF8h (FAT12) or FFF8h (FAT16) up are end
  // marks, hence end_mark - 7.
  uint32_t tail = dir;
  while (fat_get(w, tail) < end_mark(w) - 7) tail = fat_get(w, tail);
  fat_set(w, tail, c);
  *at = cluster_offset(w, c);
  return FATW_OK;
}

// The directory that holds the path's last component, and that component in 8.3 form.
int parent_of(const FatWriter* w, const char* path, uint32_t* dir, uint8_t name[11]) {
  size_t length = strlen(path), pos = length > 0 && (path[0] == '\\' || path[0] == '/') ? 1 : 0, start, len;
  *dir = 0;
  bool any = false;
  // Each round first enters the directory named by the round before, then converts its own
  // component. The last component is therefore not looked up here and is left in name.
  while (fat_path_component(path, length, &pos, &start, &len)) {
    if (any) {
      size_t at = find(w, *dir, name);
      if (at == NO_SLOT || !(w->image[at + 11] & 0x10)) return FATW_NO_PARENT;
      *dir = w->image[at + 26] | w->image[at + 27] << 8;
    }
    if (fat_make_83(path + start, len, name) != 0) return FATW_BAD_NAME;
    any = true;
  }
  return any ? FATW_OK : FATW_BAD_NAME;
}

// The directory, the 8.3 name and a free entry for a new path.
int new_entry(FatWriter* w, const char* path, uint32_t* dir, uint8_t name[11], size_t* at) {
  int r = parent_of(w, path, dir, name);
  if (r != FATW_OK) return r;
  if (find(w, *dir, name) != NO_SLOT) return FATW_EXISTS;
  // The slot is found but not marked as used; the caller fills it with put_entry once its clusters
  // are secured.
  return free_slot(w, *dir, at);
}

}  // namespace

int fatw_format(FatWriter* w, const FatLayout& layout) {
  *w = FatWriter();
  FatLayout l = layout;
  // The boot fields written below reach byte 61, so they fit the smallest sector allowed. Whole
  // tracks are required because fatw_geometry divides the sector count into cylinders.
  bool ok = pow2(l.bytes_per_sector) && l.bytes_per_sector >= 128 && l.bytes_per_sector <= 4096 &&
            pow2(l.sectors_per_cluster) && l.sectors_per_cluster <= 128 && l.reserved_sectors >= 1 &&
            l.fat_count >= 1 && l.fat_count <= 2 && l.root_entries >= 1 && l.root_entries <= 4096 &&
            l.sectors_per_track >= 1 && l.heads >= 1 && l.total_sectors % (l.sectors_per_track * l.heads) == 0 &&
            uint64_t(l.total_sectors) * l.bytes_per_sector <= IMAGE_MAX_BYTES;
  if (!ok) return FATW_BAD_LAYOUT;
  uint32_t clusters = 0;
  // A larger FAT leaves fewer clusters, so the size is searched upwards when it is given as 0.
  // With the 1.44 MB numbers, 8 sectors hold 2730 entries for 2849 + 2, and 9 hold 3072 for 2847 +
  // 2. A given size ends the loop at once and is checked afterwards.
  for (uint32_t spf = l.sectors_per_fat ? l.sectors_per_fat : 1; spf < 65536; spf++) {
    clusters = data_clusters(l, spf);
    int bits = clusters < 4085 ? 12 : 16;
    if (l.sectors_per_fat || uint64_t(spf) * l.bytes_per_sector * 8 / bits >= clusters + 2) {
      l.sectors_per_fat = spf;
      break;
    }
  }
  if (clusters == 0 || clusters >= 65525 || l.sectors_per_fat == 0) return FATW_BAD_LAYOUT;
  w->fat_bits = clusters < 4085 ? 12 : 16;
  uint64_t entries = uint64_t(l.sectors_per_fat) * l.bytes_per_sector * 8 / w->fat_bits;
  if (entries < clusters + 2) return FATW_BAD_LAYOUT;
  w->layout = l;
  w->cluster_count = clusters;
  w->root_start = l.reserved_sectors + l.fat_count * l.sectors_per_fat;
  w->data_start = w->root_start + root_sectors(l);
  w->image.assign(size_t(l.total_sectors) * l.bytes_per_sector, 0);

  uint8_t* b = w->image.data();
  // A short jump over the parameter block (EB 3C 90), then the OEM name.
  const uint8_t jump[3] = {0xEB, 0x3C, 0x90};
  memcpy(b, jump, 3);
  memcpy(b + 3, "VELKO   ", 8);
  put16(b + 11, l.bytes_per_sector);
  b[13] = uint8_t(l.sectors_per_cluster);
  put16(b + 14, l.reserved_sectors);
  b[16] = uint8_t(l.fat_count);
  put16(b + 17, l.root_entries);
  if (l.total_sectors < 65536) {
    put16(b + 19, l.total_sectors);
  } else {
    put32(b + 32, l.total_sectors);
  }
  b[21] = l.media;
  put16(b + 22, l.sectors_per_fat);
  put16(b + 24, l.sectors_per_track);
  put16(b + 26, l.heads);
  b[38] = 0x29;   // extended block: serial, label, file system name
  put32(b + 39, 0x19960315);
  memcpy(b + 43, "NO NAME    ", 11);
  memcpy(b + 54, w->fat_bits == 12 ? "FAT12   " : "FAT16   ", 8);
  if (l.bytes_per_sector >= 512) b[510] = 0x55, b[511] = 0xAA;
  // Entries 0 and 1 stand for no cluster. With media FEh on FAT12 the table begins FE FF FF.
  fat_set(w, 0, (w->fat_bits == 12 ? 0xF00 : 0xFF00) | l.media);
  fat_set(w, 1, end_mark(w));
  return FATW_OK;
}

int fatw_mkdir(FatWriter* w, const char* path, uint16_t date, uint16_t time) {
  uint32_t dir, c;
  uint8_t name[11];
  size_t at;
  int r = new_entry(w, path, &dir, name, &at);
  if (r != FATW_OK) return r;
  if (alloc(w, 1, &c) != FATW_OK) return FATW_DISK_FULL;
  size_t d = cluster_offset(w, c);
  memset(&w->image[d], 0, cluster_bytes(w));
  put_entry(w, d, reinterpret_cast<const uint8_t*>(".          "), 0x10, date, time, c, 0);
  put_entry(w, d + 32, reinterpret_cast<const uint8_t*>("..         "), 0x10, date, time, dir, 0);
  put_entry(w, at, name, 0x10, date, time, c, 0);
  return FATW_OK;
}

int fatw_add_file(FatWriter* w, const char* path, const void* data, uint32_t size, uint16_t date,
                  uint16_t time, uint8_t attr) {
  uint32_t dir, first = 0;
  uint8_t name[11];
  size_t at;
  int r = new_entry(w, path, &dir, name, &at);
  if (r != FATW_OK) return r;
  // Rounds up to whole clusters. An empty file needs none, keeps first cluster 0 and doesn't touch
  // data, which may then be null.
  uint32_t cb = cluster_bytes(w), count = (size + cb - 1) / cb;
  if (alloc(w, count, &first) != FATW_OK) return FATW_DISK_FULL;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (uint32_t c = first, done = 0; done < size; c = fat_get(w, c)) {
    uint32_t take = std::min(cb, size - done);
    memcpy(&w->image[cluster_offset(w, c)], p + done, take);
    done += take;
  }
  // The mask keeps read-only, hidden, system and archive; the volume label and directory bits are
  // dropped, so a file can't be entered as a directory.
  put_entry(w, at, name, uint8_t(attr & 0x27), date, time, first, size);
  return FATW_OK;
}

// Clears bytes 11 to 61; the jump, the OEM name and the signature at 510 stay.
void fatw_blank_parameter_block(FatWriter* w) { memset(w->image.data() + 11, 0, 62 - 11); }

ImageGeometry fatw_geometry(const FatWriter* w) {
  const FatLayout& l = w->layout;
  return {l.total_sectors / (l.sectors_per_track * l.heads), l.heads, l.sectors_per_track, l.bytes_per_sector};
}

uint16_t fatw_date(int year, int month, int day) { return uint16_t((year - 1980) << 9 | month << 5 | day); }
// Seconds are stored in units of two, so an odd one is rounded down: 23, 15, 2 gives 23 << 11 | 15
// << 5 | 1 = B9E1h.
uint16_t fatw_time(int hour, int minute, int second) { return uint16_t(hour << 11 | minute << 5 | second / 2); }
