#include "platform/dos/dirshare.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "platform/base/fdwrite.h"

const char kDirShareVariable[] = "VELKO_DIRINDEX";

namespace {

int g_published = -1;                 // the parent: the memory file of the last snapshot
bool g_opened = false;                // the child: VELKO_DIRINDEX looked at
const uint8_t* g_map = nullptr;       //   the mapped snapshot
size_t g_map_len = 0;
std::unordered_map<std::string, uint32_t> g_tables;   // folder -> offset of its table

uint32_t fnv(const std::string& s) {
  uint32_t h = 2166136261u;
  for (unsigned char c : s) h = (h ^ c) * 16777619u;
  return h;
}

void put_u32(std::string* b, uint32_t v) {
  for (int i = 0; i < 4; i++) b->push_back(char((v >> (8 * i)) & 0xFF));
}
void put_u16(std::string* b, uint32_t v) {
  b->push_back(char(v & 0xFF));
  b->push_back(char((v >> 8) & 0xFF));
}
void set_u32(std::string* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) (*b)[at + i] = char((v >> (8 * i)) & 0xFF);
}

// Reads of the mapped file, bounds checked: false past its end.
bool get_u32(size_t at, uint32_t* v) {
  if (at + 4 > g_map_len) return false;
  *v = uint32_t(g_map[at]) | uint32_t(g_map[at + 1]) << 8 | uint32_t(g_map[at + 2]) << 16 |
       uint32_t(g_map[at + 3]) << 24;
  return true;
}
bool get_u16(size_t at, uint32_t* v) {
  if (at + 2 > g_map_len) return false;
  *v = uint32_t(g_map[at]) | uint32_t(g_map[at + 1]) << 8;
  return true;
}

void open_snapshot() {
  if (g_opened) return;
  g_opened = true;
  const char* path = std::getenv(kDirShareVariable);
  if (!path || !*path) return;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st;
  if (fstat(fd, &st) == 0 && st.st_size >= 8) {
    void* m = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (m != MAP_FAILED) {
      g_map = static_cast<const uint8_t*>(m);
      g_map_len = size_t(st.st_size);
    }
  }
  close(fd);
  uint32_t folders = 0;
  if (!g_map || std::memcmp(g_map, "VDIX", 4) != 0 || !get_u32(4, &folders)) return;
  size_t at = 8;
  for (uint32_t i = 0; i < folders; i++) {
    uint32_t len = 0, table = 0;
    if (!get_u32(at, &len) || at + 4 + len + 4 > g_map_len) return;
    const std::string folder(reinterpret_cast<const char*>(g_map + at + 4), len);
    if (!get_u32(at + 4 + len, &table)) return;
    g_tables[folder] = table;
    at += 8 + len;
  }
}

}  // namespace

std::string dirshare_publish(const std::vector<std::pair<std::string, std::vector<DirShareKey>>>& folders) {
  dirshare_unpublish();
  std::string b = "VDIX";
  put_u32(&b, uint32_t(folders.size()));
  std::vector<size_t> table_at;
  for (const auto& f : folders) {
    put_u32(&b, uint32_t(f.first.size()));
    b += f.first;
    table_at.push_back(b.size());
    put_u32(&b, 0);
  }
  for (size_t i = 0; i < folders.size(); i++) {
    const std::vector<DirShareKey>& keys = folders[i].second;
    uint32_t slots = 16;
    while (slots < keys.size() * 2) slots *= 2;
    const size_t table = b.size();
    set_u32(&b, table_at[i], uint32_t(table));
    put_u32(&b, slots);
    b.append(size_t(slots) * 4, '\0');
    for (const DirShareKey& k : keys) {
      const size_t record = b.size();
      put_u16(&b, uint32_t(k.key->size()));
      b += *k.key;
      put_u16(&b, uint32_t(k.entries->size()));
      for (const DirShareEntry& e : *k.entries) {
        b.push_back(char(e.type));
        put_u16(&b, uint32_t(e.name.size()));
        b += e.name;
      }
      uint32_t slot = fnv(*k.key) & (slots - 1);
      while (b[table + 4 + slot * 4] || b[table + 5 + slot * 4] || b[table + 6 + slot * 4] ||
             b[table + 7 + slot * 4])
        slot = (slot + 1) & (slots - 1);
      set_u32(&b, table + 4 + size_t(slot) * 4, uint32_t(record));
    }
  }
  // Not closed on exec: the child inherits it.
  const int fd = memfd_create("velko-dirindex", 0);
  if (fd < 0) return "";
  if (!fd_write_all(fd, b)) {
    close(fd);
    return "";
  }
  g_published = fd;
  return std::string(kDirShareVariable) + "=/proc/self/fd/" + std::to_string(fd);
}

void dirshare_unpublish() {
  if (g_published >= 0) close(g_published);
  g_published = -1;
}

bool dirshare_has(const std::string& folder) {
  open_snapshot();
  return g_tables.count(folder) != 0;
}

void dirshare_lookup(const std::string& folder, const std::string& key, std::vector<DirShareEntry>* out) {
  out->clear();
  open_snapshot();
  auto t = g_tables.find(folder);
  if (t == g_tables.end()) return;
  uint32_t slots = 0;
  if (!get_u32(t->second, &slots) || slots == 0 || (slots & (slots - 1)) != 0) return;
  uint32_t slot = fnv(key) & (slots - 1);
  for (uint32_t probes = 0; probes < slots; probes++, slot = (slot + 1) & (slots - 1)) {
    uint32_t record = 0, len = 0, count = 0;
    if (!get_u32(t->second + 4 + size_t(slot) * 4, &record) || record == 0) return;
    if (!get_u16(record, &len) || record + 2 + len > g_map_len) return;
    if (len != key.size() || std::memcmp(g_map + record + 2, key.data(), len) != 0) continue;
    size_t at = record + 2 + len;
    if (!get_u16(at, &count)) return;
    at += 2;
    for (uint32_t i = 0; i < count; i++) {
      uint32_t n = 0;
      if (at + 1 > g_map_len || !get_u16(at + 1, &n) || at + 3 + n > g_map_len) return;
      DirShareEntry e;
      e.type = g_map[at];
      e.name.assign(reinterpret_cast<const char*>(g_map + at + 3), n);
      out->push_back(e);
      at += 3 + n;
    }
    return;
  }
}

void dirshare_give_up(const std::string& folder) { g_tables.erase(folder); }

void dirshare_reset_state() {
  dirshare_unpublish();
  if (g_map) munmap(const_cast<uint8_t*>(g_map), g_map_len);
  g_map = nullptr;
  g_map_len = 0;
  g_tables.clear();
  g_opened = false;
}
