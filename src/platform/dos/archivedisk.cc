// Disks read from an archive: image members mounted as image disks, disk
// folders held in memory, and the probe summaries of both.
#include "platform/dos/archivedisk.h"

#include <cctype>
#include <map>
#include <utility>

#include "platform/base/doserror.h"
#include "platform/base/names.h"
#include "platform/base/resets.h"
#include "platform/disk/archive.h"
#include "platform/dos/dos.h"
#include "platform/dos/hostpath.h"
#include "platform/machine/diskscan.h"
#include "platform/machine/machine.h"

namespace {

// A disk folder of an archive, in memory: its files and folders by their
// case-folded DOS path below the root ("DATA\BU000001.KMA").
struct MemEntry {
  std::string name;    // the last component as the disk holds it (Shift-JIS)
  FatEntry entry;      // attributes, date, time, size; 10h for a folder
  // Null for a folder. The data is shared, so a file that was opened stays readable after the disk
  // is unmounted.
  std::shared_ptr<const std::vector<uint8_t>> bytes;
};
struct MemDisk {
  std::map<std::string, MemEntry> entries;
  int64_t mtime = -1;   // the archive file's
};

// A remembered probe, failures included, valid only while the archive's stamp is unchanged.
struct Probed {
  ImageStamp stamp;
  int rc = IMAGEDRIVE_NO_DISK;
  ImageProbe probe;
};

// Indexed by drive letter, A being 0. Only disk folders live here; image members are handed to the
// image drive code instead.
std::shared_ptr<const MemDisk> g_slots[26];
std::map<std::pair<std::string, std::string>, Probed> g_probes;   // (archive, member) -> summary

int slot_index(char drive) {
  int i = std::toupper(static_cast<unsigned char>(drive)) - 'A';
  return i >= 0 && i < 26 ? i : -1;
}

const MemDisk* slot_disk(char drive) {
  int i = slot_index(drive);
  return i < 0 ? nullptr : g_slots[i].get();
}

// A member's name component as a DOS name: the host name's mapping, or the
// bytes as they stand where it is no UTF-8 (an archive written on DOS keeps
// Shift-JIS names).
std::string dos_component(const std::string& part) {
  std::string dos;
  return host_name_to_dos(part, &dos) ? dos : part;
}

// The member path below a disk folder as the folded DOS key and the shown
// last name.
std::string dos_key(const std::string& rel, std::string* last) {
  // "DATA/BU000001.KMA" is cut at the slash, each part is mapped and folded, and the parts are
  // joined with a backslash. *last is overwritten on every turn, so it ends as the final part,
  // mapped but not folded.
  std::string key;
  size_t i = 0;
  for (;;) {
    size_t j = rel.find('/', i);
    const std::string part = dos_component(rel.substr(i, j == std::string::npos ? j : j - i));
    if (!key.empty()) key += '\\';
    key += dos_fold_case(part);
    if (last) *last = part;
    if (j == std::string::npos) return key;
    i = j + 1;
  }
}

FatEntry entry_of(const ArchiveMember& m, bool dir) {
  FatEntry e;
  // Read-only is set only when a mode is recorded and has no write bit: 0444 gives 21h, while 0644
  // and a mode of 0 both give 20h.
  e.attr = dir ? 0x10 : uint8_t(0x20 | ((m.mode && !(m.mode & 0222)) ? 0x01 : 0));
  dos_time_from_host(m.mtime, &e.date, &e.time);
  e.size = dir ? 0 : uint32_t(m.bytes.size());
  return e;
}

bool below(const std::string& path, const std::string& folder) {
  // The slash test keeps "DISK10/A" from counting as below "DISK1", and the length test leaves out
  // the folder's own entry "DISK1/".
  return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 &&
         path[folder.size()] == '/';
}

// Reads the disk folder's files into memory.
int read_folder(const DiskSource& s, MemDisk* disk, std::string* reason) {
  std::vector<ArchiveMember> members;
  std::string why;
  // A disk's files in memory: no more than a flux image may take.
  uint64_t total = 0;
  bool over = false;
  const int rc = archive_members(
      s.archive,
      [&](const ArchiveMember& m) {
        if (!below(m.path, s.member)) return false;
        total += m.size;
        // Once the sum passes the limit, further members are refused. The flag is kept because
        // refusals alone would leave a disk with files silently absent; it is checked after the
        // call.
        over = over || total > DISKSCAN_FLUX_MAX_BYTES;
        return !over;
      },
      DISKSCAN_FLUX_MAX_BYTES, &members, &why);
  if (rc != ARCHIVE_OK) return *reason = why, IMAGEDRIVE_NO_DISK;
  if (over) return *reason = "its files are too large to be read (more than 256 MiB)", IMAGEDRIVE_NO_DISK;
  bool any = false;
  for (const ArchiveMember& m : members) {
    if (!below(m.path, s.member)) continue;
    if (m.too_large) return *reason = m.path + " is too large to be read", IMAGEDRIVE_NO_DISK;
    any = true;
    const std::string rel = m.path.substr(s.member.size() + 1);
    // Every folder on the way is an entry, stored or not.
    for (size_t k = rel.find('/'); k != std::string::npos; k = rel.find('/', k + 1)) {
      std::string last;
      const std::string key = dos_key(rel.substr(0, k), &last);
      // A folder met first through one of its files takes that file's date and time, and a stored
      // entry for the folder that comes later does not replace it.
      if (!disk->entries.count(key)) disk->entries[key] = {last, entry_of(m, true), nullptr};
    }
    std::string last;
    const std::string key = dos_key(rel, &last);
    MemEntry e{last, entry_of(m, m.dir), nullptr};
    if (!m.dir) e.bytes = std::make_shared<const std::vector<uint8_t>>(m.bytes);
    // Of two members of one DOS name the first stays, as on a host folder.
    if (!disk->entries.count(key)) disk->entries[key] = std::move(e);
  }
  // A folder exists only through members below it, so finding none means it is gone.
  if (!any) return *reason = "no longer in the archive", IMAGEDRIVE_NO_DISK;
  return IMAGEDRIVE_OK;
}

// Reads and mounts an image member.
int read_image(const DiskSource& s, std::shared_ptr<FatVolume>* out, std::string* reason) {
  std::vector<ArchiveMember> members;
  std::string why;
  const int rc = archive_members(
      s.archive, [&](const ArchiveMember& m) { return m.path == s.member; }, IMAGE_MAX_BYTES,
      &members, &why);
  if (rc != ARCHIVE_OK) return *reason = why, IMAGEDRIVE_NO_DISK;
  for (const ArchiveMember& m : members) {
    if (m.path != s.member) continue;
    if (m.too_large)
      return *reason = "too large (an image holds at most 16 MiB)", IMAGEDRIVE_NO_DISK;
    auto v = std::make_shared<FatVolume>();
    // Without a slash, rfind gives npos and adding 1 wraps to 0, so the whole member name is used.
    const std::string name = s.member.substr(s.member.rfind('/') + 1);
    if (image_open_bytes(m.bytes.data(), m.bytes.size(), name.c_str(), &v->image) != IMAGE_OK)
      return *reason = v->image.reason, IMAGEDRIVE_NO_DISK;
    if (fat_mount(v.get()) != FAT_OK) return *reason = v->reason, IMAGEDRIVE_NO_DISK;
    *out = std::move(v);
    return IMAGEDRIVE_OK;
  }
  return *reason = "no longer in the archive", IMAGEDRIVE_NO_DISK;
}

const MemEntry* find(const MemDisk* disk, const std::string& key) {
  auto it = disk->entries.find(key);
  return it == disk->entries.end() ? nullptr : &it->second;
}

std::string key_of(const HostPath& hp) {
  // Drops the drive, colon and backslash, so "A:\DATA" becomes the key "DATA". The root yields an
  // empty key.
  return dos_fold_case(hp.dos_path.size() > 3 ? hp.dos_path.substr(3) : std::string());
}

}  // namespace

int archivedisk_mount(char drive, const DiskSource& source, std::string* reason) {
  std::string why;
  if (!reason) reason = &why;
  const int i = slot_index(drive);
  if (i < 0) return IMAGEDRIVE_NO_DISK;
  ImageStamp stamp;
  // Taken before the archive is read, and -1 when the file gives no stamp.
  const int64_t mtime = imagedrive_stamp(source.archive, &stamp) ? stamp.sec : -1;
  if (!source.no_disk.empty()) return *reason = source.no_disk, IMAGEDRIVE_NO_DISK;
  if (!source.folder) {
    std::shared_ptr<FatVolume> v;
    // The old disk is touched only after the new one has been read, so a failed mount leaves the
    // drive as it was.
    if (read_image(source, &v, reason) != IMAGEDRIVE_OK) return IMAGEDRIVE_NO_DISK;
    g_slots[i].reset();
    imagedrive_mount_volume(drive, std::move(v), mtime);
    return IMAGEDRIVE_OK;
  }
  auto disk = std::make_shared<MemDisk>();
  if (read_folder(source, disk.get(), reason) != IMAGEDRIVE_OK) return IMAGEDRIVE_NO_DISK;
  disk->mtime = mtime;
  // A drive is either an image or a folder. Each branch clears the other kind, or both would
  // answer for the same letter.
  imagedrive_unmount(drive);
  g_slots[i] = std::move(disk);
  return IMAGEDRIVE_OK;
}

void archivedisk_unmount(char drive) {
  const int i = slot_index(drive);
  if (i >= 0) g_slots[i].reset();
}

bool archivedisk_mounted(char drive) { return slot_disk(drive) != nullptr; }

int archivedisk_probe(const DiskSource& source, ImageProbe* probe) {
  ImageStamp stamp;
  const bool stamped = imagedrive_stamp(source.archive, &stamp);
  // The added slash keeps a folder and an image member of the same path from sharing one summary.
  const auto key = std::make_pair(source.archive, source.member + (source.folder ? "/" : ""));
  auto it = g_probes.find(key);
  if (stamped && it != g_probes.end() && it->second.stamp == stamp) {
    *probe = it->second.probe;
    return it->second.rc;
  }
  Probed p;
  p.stamp = stamp;
  if (!source.no_disk.empty()) {
    p.probe.reason = source.no_disk;
  } else if (!source.folder) {
    std::shared_ptr<FatVolume> v;
    if (read_image(source, &v, &p.probe.reason) == IMAGEDRIVE_OK) {
      imagedrive_probe_volume(v.get(), &p.probe);
      p.rc = IMAGEDRIVE_OK;
    }
  } else {
    // A folder's summary needs its ID file's first bytes and whether it
    // holds the list: those two members alone are read.
    std::vector<ArchiveMember> members;
    const std::string id = dos_fold_case("KMADSKNO.TXT"), list = dos_fold_case("KOLMA.LST");
    // Gives the folded name of a member directly in the disk folder. Deeper or outside members
    // give an empty string, which matches neither name sought.
    auto root_name = [&](const ArchiveMember& m) {
      return below(m.path, source.member) && m.path.find('/', source.member.size() + 1) == std::string::npos
                 ? dos_key(m.path.substr(source.member.size() + 1), nullptr)
                 : std::string();
    };
    if (archive_members(source.archive, [&](const ArchiveMember& m) { return root_name(m) == id; },
                        IMAGEDRIVE_ID_HEAD * 64, &members, &p.probe.reason) == ARCHIVE_OK) {
      p.rc = IMAGEDRIVE_OK;
      p.probe.disk = true;
      p.probe.description = "folder";
      for (const ArchiveMember& m : members) {
        if (m.dir) continue;
        const std::string name = root_name(m);
        // The name is enough for the list, whereas the ID file counts only if its bytes were read.
        // Of several ID files the first is used.
        if (name == list) p.probe.has_list = true;
        if (name == id && m.read && !p.probe.has_id) {
          p.probe.has_id = true;
          p.probe.id_head.assign(m.bytes.begin(),
                                 m.bytes.begin() + std::min<size_t>(m.bytes.size(), IMAGEDRIVE_ID_HEAD));
        }
      }
    }
  }
  // Without a stamp a later change to the archive could not be noticed, so the summary is not
  // kept.
  if (stamped) g_probes[key] = p;
  *probe = p.probe;
  return p.rc;
}

int archivedisk_resolve(char drive, const std::vector<std::string>& parts, bool wildcard,
                        HostPath* out) {
  const MemDisk* disk = slot_disk(drive);
  if (!disk) return DOSERR_NOT_READY;
  // The walk asks this callback about one path at a time. The look-up folds case, and the answer
  // carries the name as the disk holds it.
  return imagedrive_walk(drive, parts, wildcard,
                         [disk](const std::string& given, bool* dir, std::string* name) -> int {
                           const MemEntry* e = find(disk, dos_fold_case(given));
                           if (!e) return DOSERR_FILE_NOT_FOUND;
                           *dir = e->entry.attr & 0x10;
                           *name = e->name;
                           return DOSERR_NONE;
                         },
                         out);
}

int archivedisk_entry(const HostPath& hp, FatEntry* entry, struct stat* st) {
  const MemDisk* disk = slot_disk(hp.drive);
  const MemEntry* e = disk ? find(disk, key_of(hp)) : nullptr;
  if (!e) return DOSERR_FILE_NOT_FOUND;
  *entry = e->entry;
  if (st) {
    *st = {};
    // A folder also gets the execute bits, giving 0755, or 0555 when read-only.
    const mode_t bits = (entry->attr & 0x01) ? 0444 : 0644;
    st->st_mode = (entry->attr & 0x10) ? S_IFDIR | bits | 0111 : S_IFREG | bits;
    st->st_size = entry->size;
    st->st_nlink = 1;
    // Rebuilt from the DOS date and time, so it has their two-second steps and may differ from the
    // archive's own value.
    st->st_mtime = time_t(dos_time_to_host(entry->date, entry->time));
  }
  return DOSERR_NONE;
}

int archivedisk_open(const HostPath& hp, FatEntry* entry,
                     std::shared_ptr<const std::vector<uint8_t>>* bytes) {
  const MemDisk* disk = slot_disk(hp.drive);
  const MemEntry* e = disk ? find(disk, key_of(hp)) : nullptr;
  if (!e) return DOSERR_FILE_NOT_FOUND;
  // A folder has no bytes to hand out, so it is refused before the outputs are written.
  if (e->entry.attr & 0x10) return DOSERR_ACCESS_DENIED;
  *entry = e->entry;
  *bytes = e->bytes;
  return DOSERR_NONE;
}

int64_t archivedisk_mtime(char drive) {
  const MemDisk* disk = slot_disk(drive);
  return disk ? disk->mtime : -1;
}

// Dropping the summaries as well makes the next probe read its archive again, even when the stamp
// is unchanged.
void archivedisk_reset_state() {
  for (auto& s : g_slots) s.reset();
  g_probes.clear();
}

RESET_REGISTER(archivedisk_reset_state, RESET_STAGE_MACHINE);
