/*
 * Keeps each folder's name table in two copies, one in the parent's memory and one in a memory
 * file, and lets a child look names up in the file through a read-only mapping. The parent makes a
 * table, appends a record for each key that changed and repoints its slot, then publishes the
 * descriptors in a list and withdraws them afterwards. The child opens that list once, at its
 * first query, and maps each table it can. Both sides must agree on the hash, the probe order and
 * the byte layout, because a lookup trusts nothing else to find a key.
 */
#include "platform/dos/dirshare.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "platform/base/fdwrite.h"
#include "platform/base/resets.h"

const char kDirShareVariable[] = "VELKO_DIRINDEX";

struct DirShareFolder {
  int fd = -1;                       // the memory file of the table
  uint32_t slots = 0;
  // Mirrors the slots in the file, so probing for a free slot needs no reading. 0 can mean free
  // because offset 0 holds the slot count and no record starts there.
  std::vector<uint32_t> slot;        // the table as written: record offsets
  std::unordered_map<std::string, uint32_t> slot_of;   // key -> its slot
  uint64_t end = 0;                  // the file's length
  // Compared with end to tell how much of the file is superseded records.
  uint64_t live = 0;                 // bytes of the records still pointed at
  std::unordered_map<std::string, uint32_t> record_len;   // key -> length of its record
};

namespace {

int g_list = -1;                          // the parent: the list of the last hand-over
// Borrowed, not owned: dirshare_folder_free closes them. A table must outlive dirshare_unpublish,
// which still changes the flags of these descriptors.
std::vector<int> g_handed;                //   the tables' descriptors handed with it
bool g_opened = false;                    // the child: VELKO_DIRINDEX looked at
struct Mapped {
  const uint8_t* map = nullptr;
  size_t len = 0;
};
std::unordered_map<std::string, Mapped> g_tables;   // folder -> its mapped table

// 32-bit FNV-1a. The parent places keys by it and the child searches by it, so a change here must
// reach both.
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

// Key "A.TXT" with the one entry "a.txt" gives 2+5+2+1+2+5 = 17 bytes. With no entries the record
// ends after a zero count, which marks the name as gone.
std::string record_of(const std::string& key, const std::vector<DirShareEntry>& entries) {
  std::string r;
  put_u16(&r, uint32_t(key.size()));
  r += key;
  put_u16(&r, uint32_t(entries.size()));
  for (const DirShareEntry& e : entries) {
    r.push_back(char(e.type));
    put_u16(&r, uint32_t(e.name.size()));
    r += e.name;
  }
  return r;
}

// A short write is continued from where it stopped; a failure may leave part of the bytes in the
// file.
bool write_at(int fd, const std::string& bytes, uint64_t at) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done, off_t(at + done));
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

// The slot a key takes: its own, or the first free one on its probe.
uint32_t slot_for(DirShareFolder* f, const std::string& key) {
  auto it = f->slot_of.find(key);
  if (it != f->slot_of.end()) return it->second;
  // The mask acts as a modulo because slots is a power of two. The probe ends only if a slot is
  // free, which the sizing in dirshare_folder_new and the limit in dirshare_folder_update ensure.
  uint32_t s = fnv(key) & (f->slots - 1);
  while (f->slot[s] != 0) s = (s + 1) & (f->slots - 1);
  f->slot_of[key] = s;
  return s;
}

// Reads of a mapped table, bounds checked: false past its end.
bool get_u32(const Mapped& m, size_t at, uint32_t* v) {
  if (at + 4 > m.len) return false;
  *v = uint32_t(m.map[at]) | uint32_t(m.map[at + 1]) << 8 | uint32_t(m.map[at + 2]) << 16 |
       uint32_t(m.map[at + 3]) << 24;
  return true;
}
bool get_u16(const Mapped& m, size_t at, uint32_t* v) {
  if (at + 2 > m.len) return false;
  *v = uint32_t(m.map[at]) | uint32_t(m.map[at + 1]) << 8;
  return true;
}

// A null map means failure. The mapping outlives the descriptor, so callers close it at once.
Mapped map_fd(int fd) {
  Mapped m;
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_size < 4) return m;
  void* p = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  if (p == MAP_FAILED) return m;
  m.map = static_cast<const uint8_t*>(p);
  m.len = size_t(st.st_size);
  return m;
}

// The child: the list, and each table it names mapped.
void open_list() {
  if (g_opened) return;
  // Set before anything can fail, so a missing or malformed list is not tried again at each
  // lookup.
  g_opened = true;
  const char* path = std::getenv(kDirShareVariable);
  if (!path || !*path) return;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  const Mapped list = map_fd(fd);
  close(fd);
  uint32_t folders = 0;
  if (!list.map || list.len < 8 || std::memcmp(list.map, "VDIX", 4) != 0 || !get_u32(list, 4, &folders)) {
    if (list.map) munmap(const_cast<uint8_t*>(list.map), list.len);
    return;
  }
  size_t at = 8;
  for (uint32_t i = 0; i < folders; i++) {
    uint32_t len = 0, table_fd = 0;
    if (!get_u32(list, at, &len) || at + 4 + len + 4 > list.len) break;
    const std::string folder(reinterpret_cast<const char*>(list.map + at + 4), len);
    if (!get_u32(list, at + 4 + len, &table_fd)) break;
    at += 8 + len;
    // Opening through /proc gives a descriptor of its own to close, and leaves the inherited one
    // as it was.
    const int tfd = open(("/proc/self/fd/" + std::to_string(table_fd)).c_str(), O_RDONLY | O_CLOEXEC);
    if (tfd < 0) continue;
    const Mapped m = map_fd(tfd);
    close(tfd);
    if (m.map) g_tables[folder] = m;
  }
  munmap(const_cast<uint8_t*>(list.map), list.len);
}

void set_inherited(int fd, bool on) {
  const int flags = fcntl(fd, F_GETFD);
  if (flags >= 0) fcntl(fd, F_SETFD, on ? flags & ~FD_CLOEXEC : flags | FD_CLOEXEC);
}

}  // namespace

DirShareFolder* dirshare_folder_new(const std::vector<DirShareKey>& keys) {
  DirShareFolder* f = new DirShareFolder;
  // At least three slots per key, and never under 16: 100 keys get 512, since 256 is less than
  // 300.
  f->slots = 16;
  while (f->slots < keys.size() * 3) f->slots *= 2;
  f->slot.assign(f->slots, 0);
  f->fd = memfd_create("velko-dirindex", MFD_CLOEXEC);
  if (f->fd < 0) {
    delete f;
    return nullptr;
  }
  std::string b;
  // Records follow the slot array, so with 16 slots the first stands at offset 4 + 64 = 68.
  const size_t table = 4 + size_t(f->slots) * 4;
  for (const DirShareKey& k : keys) {
    const std::string r = record_of(*k.key, *k.entries);
    f->slot[slot_for(f, *k.key)] = uint32_t(table + b.size());
    f->record_len[*k.key] = uint32_t(r.size());
    b += r;
  }
  std::string head;
  put_u32(&head, f->slots);
  for (uint32_t s : f->slot) put_u32(&head, s);
  f->end = head.size() + b.size();
  f->live = b.size();
  if (!fd_write_all(f->fd, head + b)) {
    dirshare_folder_free(f);
    return nullptr;
  }
  return f;
}

// Appends the new record before repointing the slot, so the slot never names a record not fully
// written. A key that is gone keeps its slot, with an empty record: zeroing it would cut the probe
// path of keys placed beyond it.
bool dirshare_folder_update(DirShareFolder* f, const std::string& key,
                            const std::vector<DirShareEntry>& entries) {
  const bool known = f->slot_of.count(key) != 0;
  // At most half the slots are used, counting keys that are gone: 512 slots take 256 keys, and the
  // 257th asks for a new table.
  if (!known && (f->slot_of.size() + 1) * 2 > f->slots) return false;
  // Records no longer pointed at outgrow those that are: made anew.
  if (f->end > 4 * (f->live + 4096) + 4 + uint64_t(f->slots) * 4) return false;
  const std::string r = record_of(key, entries);
  const uint32_t s = slot_for(f, key);
  if (f->end + r.size() > 0xFFFFFFFFu || !write_at(f->fd, r, f->end)) return false;
  std::string at;
  put_u32(&at, uint32_t(f->end));
  if (!write_at(f->fd, at, 4 + uint64_t(s) * 4)) return false;
  f->slot[s] = uint32_t(f->end);
  // The key's former record stays in the file but no longer counts as live.
  f->live -= known ? f->record_len[key] : 0;
  f->live += r.size();
  f->record_len[key] = uint32_t(r.size());
  f->end += r.size();
  return true;
}

void dirshare_folder_free(DirShareFolder* f) {
  if (!f) return;
  if (f->fd >= 0) close(f->fd);
  delete f;
}

std::string dirshare_publish(const std::vector<std::pair<std::string, DirShareFolder*>>& folders) {
  // Only one hand-over stands at a time; the previous one is withdrawn first.
  dirshare_unpublish();
  std::string b = "VDIX";
  put_u32(&b, uint32_t(folders.size()));
  for (const auto& [folder, f] : folders) {
    put_u32(&b, uint32_t(folder.size()));
    b += folder;
    put_u32(&b, uint32_t(f->fd));
    set_inherited(f->fd, true);
    g_handed.push_back(f->fd);
  }
  // Not closed on exec: the child inherits it.
  const int fd = memfd_create("velko-dirindex-list", 0);
  if (fd < 0 || !fd_write_all(fd, b)) {
    if (fd >= 0) close(fd);
    // Takes back the inheritance already switched on for the tables above.
    dirshare_unpublish();
    return "";
  }
  g_list = fd;
  return std::string(kDirShareVariable) + "=/proc/self/fd/" + std::to_string(fd);
}

void dirshare_unpublish() {
  if (g_list >= 0) close(g_list);
  g_list = -1;
  for (int fd : g_handed) set_inherited(fd, false);
  g_handed.clear();
}

bool dirshare_has(const std::string& folder) {
  open_list();
  return g_tables.count(folder) != 0;
}

// An empty result means either that the key has no slot or that its record says the name is gone.
// A record running past the mapping ends the search, keeping the entries read before it.
void dirshare_lookup(const std::string& folder, const std::string& key, std::vector<DirShareEntry>* out) {
  out->clear();
  open_list();
  auto t = g_tables.find(folder);
  if (t == g_tables.end()) return;
  const Mapped& m = t->second;
  uint32_t slots = 0;
  if (!get_u32(m, 0, &slots) || slots == 0 || (slots & (slots - 1)) != 0) return;
  uint32_t slot = fnv(key) & (slots - 1);
  // Counting the probes ends the search even in a table without a free slot.
  for (uint32_t probes = 0; probes < slots; probes++, slot = (slot + 1) & (slots - 1)) {
    uint32_t record = 0, len = 0, count = 0;
    if (!get_u32(m, 4 + size_t(slot) * 4, &record) || record == 0) return;
    if (!get_u16(m, record, &len) || record + 2 + len > m.len) return;
    if (len != key.size() || std::memcmp(m.map + record + 2, key.data(), len) != 0) continue;
    size_t at = record + 2 + len;
    if (!get_u16(m, at, &count)) return;
    at += 2;
    for (uint32_t i = 0; i < count; i++) {
      uint32_t n = 0;
      if (at + 1 > m.len || !get_u16(m, at + 1, &n) || at + 3 + n > m.len) return;
      DirShareEntry e;
      e.type = m.map[at];
      e.name.assign(reinterpret_cast<const char*>(m.map + at + 3), n);
      out->push_back(e);
      at += 3 + n;
    }
    return;
  }
}

// The folder stays dropped until dirshare_reset_state, because open_list does its work only once.
void dirshare_give_up(const std::string& folder) {
  auto t = g_tables.find(folder);
  if (t == g_tables.end()) return;
  munmap(const_cast<uint8_t*>(t->second.map), t->second.len);
  g_tables.erase(t);
}

void dirshare_reset_state() {
  dirshare_unpublish();
  for (auto& [folder, m] : g_tables) munmap(const_cast<uint8_t*>(m.map), m.len);
  g_tables.clear();
  // Lets the next query read the environment variable again.
  g_opened = false;
}

RESET_REGISTER(dirshare_reset_state, RESET_STAGE_MACHINE);
