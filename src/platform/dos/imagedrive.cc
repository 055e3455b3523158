// Image disks behind the DOS services: the slot's mounted FAT volume, the
// path look-up on it and its reads, and the probe summaries of image files.
#include "platform/dos/imagedrive.h"

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <map>

#include "platform/base/doserror.h"
#include "platform/base/hostlang.h"
#include "platform/base/names.h"
#include "platform/base/resets.h"
#include "platform/disk/flux.h"
#include "platform/disk/image_spare.h"
#include "platform/dos/dos.h"
#include "platform/dos/floppy.h"
#include "platform/dos/hostpath.h"
#include "platform/dos/imageshare.h"

namespace {

struct Slot {
  std::shared_ptr<const FatVolume> volume;
  int64_t mtime = -1;   // of the image file
  ImageStamp stamp;      // of the image file when it was mounted
  std::string path;     // the image file mounted ("" : from memory)
  uint32_t disk_in_file = 0;
};

struct Probed {
  ImageStamp stamp;
  int rc = IMAGEDRIVE_NO_DISK;
  ImageProbe probe;
};

// A flux image's volume, kept for the run with what it has decoded.
struct FluxVolume {
  ImageStamp stamp;
  std::shared_ptr<FatVolume> volume;
  bool inserted = false;   // it went into a slot (not only probed by the changer)
};

Slot g_slots[26];
std::map<std::pair<std::string, uint32_t>, Probed> g_probes;   // (host path, disk in the file) -> its summary
std::map<std::string, FluxVolume> g_flux; // host path -> its flux volume
std::string g_last_unreadable;            // the sector the last failed read met

int slot_index(char drive) {
  int i = std::toupper(static_cast<unsigned char>(drive)) - 'A';
  return i >= 0 && i < 26 ? i : -1;
}

const FatVolume* slot_volume(char drive) {
  int i = slot_index(drive);
  return i < 0 ? nullptr : g_slots[i].volume.get();
}

int dos_code(int fat_rc) {
  switch (fat_rc) {
    case FAT_OK: return DOSERR_NONE;
    case FAT_NOT_FOUND: return DOSERR_FILE_NOT_FOUND;
    case FAT_DATA_ERROR: return DOSERR_CRC;
    default: return DOSERR_PATH_NOT_FOUND;
  }
}

// The path of a resolved DOS path below its drive ("E:\DATA\X" -> "DATA\X").
std::string disk_path(const HostPath& hp) {
  return hp.dos_path.size() > 3 ? hp.dos_path.substr(3) : std::string();
}

bool is_dir(const FatEntry& e) { return e.is_root || (e.attr & 0x10); }

// A root file of the volume: true when it is there as a file.
bool root_file(const FatVolume* v, const char* name, FatEntry* e) {
  return fat_lookup(v, name, std::char_traits<char>::length(name), e) == FAT_OK && !is_dir(*e);
}

// Opens and mounts the image at host_path, or takes its flux volume from
// the run's own when the file is the same: FAT_OK or the open's code.
// `slot`: the disk goes into a slot: its bytes are those a parent handed
// when it handed this image (imageshare.h), else the file's.
int open_volume(const std::string& host_path, uint32_t disk_in_file, std::shared_ptr<FatVolume>* out,
                bool slot = false) {
  ImageStamp stamp;
  bool stamped = imagedrive_stamp(host_path, &stamp);
  auto it = g_flux.find(host_path);
  if (stamped && disk_in_file == 0 && it != g_flux.end() && it->second.stamp == stamp) {
    *out = it->second.volume;
    return FAT_OK;
  }
  auto volume = std::make_shared<FatVolume>();
  int rc;
  if (slot && imageshare_open(host_path, disk_in_file, &volume->image)) {
    rc = fat_mount(volume.get());   // an image that failed to open: its reason
  } else {
    rc = fat_open_disk(host_path.c_str(), disk_in_file, volume.get());
  }
  if (rc == FAT_OK && volume->image.flux && stamped) g_flux[host_path] = {stamp, volume};
  *out = std::move(volume);
  return rc;
}

// True when the volume is in a slot.
bool imagedrive_mounted_volume(const FatVolume* v) {
  for (const Slot& s : g_slots) {
    if (s.volume.get() == v) return true;
  }
  return false;
}

// " (conflict)" after a flux sector read right twice with different data.
std::string conflict_mark(const DiskImage* image, uint32_t lba) {
  return image_sector_status(image, lba) == IMAGE_SECTOR_CONFLICT ? " (conflict)" : "";
}

}  // namespace

void imagedrive_probe_volume(const FatVolume* v, ImageProbe* p) {
  p->disk = true;
  p->description = image_description(&v->image);
  FatEntry e;
  p->has_list = root_file(v, "KOLMA.LST", &e);
  if (root_file(v, "KMADSKNO.TXT", &e)) {
    char head[IMAGEDRIVE_ID_HEAD];
    uint32_t done = 0;
    if (fat_read(v, &e, 0, head, sizeof head, &done) == FAT_OK) {
      p->has_id = true;
      p->id_head.assign(head, done);
    }
  }
}

bool imagedrive_stamp(const std::string& host_path, ImageStamp* s) {
  struct stat st;
  if (stat(host_path.c_str(), &st) != 0) return false;
  s->dev = st.st_dev;
  s->ino = st.st_ino;
  s->size = st.st_size;
  s->sec = st.st_mtim.tv_sec;
  s->nsec = st.st_mtim.tv_nsec;
  if (S_ISDIR(st.st_mode)) {
    // A KryoFlux folder: its stream files' sizes and latest time as well,
    // so that a stream written again is seen.
    DIR* d = opendir(host_path.c_str());
    uint32_t track;
    while (dirent* e = d ? readdir(d) : nullptr) {
      if (flux_stream_track(e->d_name, &track) != 0) continue;
      struct stat f;
      if (stat((host_path + "/" + e->d_name).c_str(), &f) != 0) continue;
      s->size += f.st_size;
      if (f.st_mtim.tv_sec > s->sec || (f.st_mtim.tv_sec == s->sec && f.st_mtim.tv_nsec > s->nsec)) {
        s->sec = f.st_mtim.tv_sec;
        s->nsec = f.st_mtim.tv_nsec;
      }
    }
    if (d) closedir(d);
  }
  return !S_ISBLK(st.st_mode) && !S_ISCHR(st.st_mode);
}

int imagedrive_mount(char drive, const std::string& host_path, std::string* reason, uint32_t disk_in_file) {
  return imagedrive_mount_with_spares(drive, host_path, disk_in_file, {}, reason);
}

int imagedrive_mount_with_spares(char drive, const std::string& host_path, uint32_t disk_in_file,
                                 const std::function<std::vector<ImageSpare>()>& spares_of,
                                 std::string* reason) {
  int i = slot_index(drive);
  if (i < 0) return IMAGEDRIVE_NO_DISK;
  // The status first: a file replaced while it is read shows as changed.
  ImageStamp stamp;
  imagedrive_stamp(host_path, &stamp);
  std::shared_ptr<FatVolume> volume;
  int rc = open_volume(host_path, disk_in_file, &volume, true);
  // The sectors it cannot read, from the spares that read them good (a
  // flux disk decodes its sectors as they are read, and stays as it is).
  const std::vector<ImageSpare> spares =
      rc == FAT_OK && spares_of && !volume->image.flux && !image_unreadable_sectors(&volume->image).empty()
          ? spares_of()
          : std::vector<ImageSpare>();
  if (!spares.empty()) {
    auto merged = std::make_shared<FatVolume>();
    merged->image = volume->image;
    uint32_t filled = 0;
    for (const ImageSpare& spare : spares) {
      DiskImage other;
      if (image_open_disk(spare.host_path.c_str(), spare.disk_in_file, &other) == 0 && !other.flux)
        filled += image_fill_from_spare(&merged->image, other);
      if (image_unreadable_sectors(&merged->image).empty()) break;
    }
    if (filled > 0 && fat_mount(merged.get()) == FAT_OK) volume = std::move(merged);
  }
  if (rc != FAT_OK) {
    if (reason) *reason = volume->reason;
    return IMAGEDRIVE_NO_DISK;
  }
  g_slots[i].mtime = stamp.sec ? stamp.sec : -1;
  g_slots[i].stamp = stamp;
  g_slots[i].path = host_path;
  g_slots[i].disk_in_file = disk_in_file;
  auto flux = g_flux.find(host_path);
  if (flux != g_flux.end() && flux->second.volume == volume) flux->second.inserted = true;
  g_slots[i].volume = std::move(volume);
  return IMAGEDRIVE_OK;
}

std::string imagedrive_share() {
  std::vector<ImageShareDisk> disks;
  for (const Slot& s : g_slots)
    if (s.volume && !s.path.empty() && s.volume->image.file_bytes)
      disks.push_back({s.path, s.disk_in_file, s.volume->image.file_bytes});
  return imageshare_publish(disks);
}

void imagedrive_mount_volume(char drive, std::shared_ptr<const FatVolume> volume, int64_t mtime) {
  int i = slot_index(drive);
  if (i < 0) return;
  g_slots[i] = Slot();
  g_slots[i].mtime = mtime;
  g_slots[i].volume = std::move(volume);
}

bool imagedrive_changed_since_mount(char drive, const std::string& host_path) {
  const int i = slot_index(drive);
  if (i < 0 || !g_slots[i].volume || g_slots[i].path != host_path) return false;
  ImageStamp now;
  return !imagedrive_stamp(host_path, &now) || !(now == g_slots[i].stamp);
}

void imagedrive_unmount(char drive) {
  int i = slot_index(drive);
  if (i < 0) return;
  // A flux disk keeps what it decoded, not its buffers.
  if (g_slots[i].volume && g_slots[i].volume->image.flux) flux_release_buffers(g_slots[i].volume->image.flux.get());
  g_slots[i] = Slot();
}

bool imagedrive_mounted(char drive) { return slot_volume(drive) != nullptr; }

uint32_t imagedrive_sector_size(char drive) {
  const FatVolume* v = slot_volume(drive);
  return v ? v->bytes_per_sector : 0;
}

int imagedrive_walk(char drive, const std::vector<std::string>& parts, bool wildcard,
                    const ImageLookUp& look_up, HostPath* out) {
  out->drive = char(std::toupper(static_cast<unsigned char>(drive)));
  out->host_path.clear();
  out->drive_root.clear();
  std::string given, shown = std::string(1, out->drive) + ":\\";
  if (parts.empty()) {
    out->dos_path = shown;
    out->exists = out->is_dir = out->is_root = true;
    return DOSERR_NONE;
  }
  // Each directory on the way is looked up as it stands on the disk, so the
  // resolved path carries the disk's own names.
  for (size_t k = 0; k < parts.size(); k++) {
    const bool last = k + 1 == parts.size();
    if (k) {
      given += '\\';
      shown += '\\';
    }
    given += parts[k];
    if (last && wildcard) {
      out->dos_path = shown + parts[k];
      return DOSERR_FILE_NOT_FOUND;
    }
    bool dir = false;
    std::string name;
    const int rc = look_up(given, &dir, &name);
    if (rc == DOSERR_FILE_NOT_FOUND && last) {
      out->dos_path = shown + parts[k];
      return DOSERR_NONE;
    }
    if (rc != DOSERR_NONE) return rc == DOSERR_FILE_NOT_FOUND ? DOSERR_PATH_NOT_FOUND : rc;
    if (!last && !dir) return DOSERR_PATH_NOT_FOUND;
    shown += name.empty() ? parts[k] : name;
    if (last) {
      out->exists = true;
      out->is_dir = dir;
    }
  }
  out->dos_path = shown;
  return DOSERR_NONE;
}

int imagedrive_resolve(char drive, const std::vector<std::string>& parts, bool wildcard,
                       HostPath* out) {
  const FatVolume* v = slot_volume(drive);
  if (!v) return DOSERR_NOT_READY;
  return imagedrive_walk(drive, parts, wildcard,
                         [v](const std::string& given, bool* dir, std::string* name) -> int {
                           FatEntry e;
                           const int rc = fat_lookup(v, given.data(), given.size(), &e);
                           if (rc != FAT_OK) return rc == FAT_NOT_FOUND ? DOSERR_FILE_NOT_FOUND : dos_code(rc);
                           *dir = is_dir(e);
                           char shown[13];
                           fat_entry_name(&e, shown);
                           if (!e.is_root) *name = shown;
                           return DOSERR_NONE;
                         },
                         out);
}

int imagedrive_entry(const HostPath& hp, FatEntry* entry, struct stat* st) {
  const FatVolume* v = slot_volume(hp.drive);
  if (!v) return DOSERR_FILE_NOT_FOUND;
  const std::string path = disk_path(hp);
  int rc = fat_lookup(v, path.data(), path.size(), entry);
  if (rc != FAT_OK) return rc == FAT_DATA_ERROR ? DOSERR_CRC : DOSERR_FILE_NOT_FOUND;
  if (st) {
    *st = {};
    const mode_t bits = (entry->attr & 0x01) ? 0444 : 0644;
    if (is_dir(*entry)) {
      st->st_mode = S_IFDIR | bits | 0111;
    } else {
      st->st_mode = S_IFREG | bits;
      st->st_size = entry->size;
    }
    st->st_nlink = 1;
    st->st_mtime = time_t(dos_time_to_host(entry->date, entry->time));
  }
  return DOSERR_NONE;
}

int imagedrive_open(const HostPath& hp, ImageFile* file) {
  int i = slot_index(hp.drive);
  if (i < 0 || !g_slots[i].volume) return DOSERR_FILE_NOT_FOUND;
  FatEntry e;
  int rc = imagedrive_entry(hp, &e, nullptr);
  if (rc) return rc;
  if (is_dir(e)) return DOSERR_ACCESS_DENIED;
  file->volume = g_slots[i].volume;
  file->entry = e;
  const char* name = floppy_inserted(hp.drive);
  file->disk = name ? name : "";
  return DOSERR_NONE;
}

int imagedrive_read_at(const ImageFile& file, uint64_t offset, void* buf, uint32_t count,
                       uint32_t* done, bool note) {
  *done = 0;
  if (!file.volume || offset >= file.entry.size || count == 0) return IMAGEDRIVE_OK;
  int rc = fat_read(file.volume.get(), &file.entry, uint32_t(offset), buf, count, done);
  if (rc == FAT_OK) return IMAGEDRIVE_OK;
  *done = 0;
  uint32_t lba;
  if (note && fat_unreadable_in(file.volume.get(), &file.entry, uint32_t(offset), count, &lba) == FAT_OK) {
    g_last_unreadable = "unreadable sector " + image_sector_name(&file.volume->image, lba) +
                        (file.disk.empty() ? std::string() : " on " + file.disk) +
                        conflict_mark(&file.volume->image, lba);
  }
  return IMAGEDRIVE_DATA_ERROR;
}

const std::string& imagedrive_last_unreadable() { return g_last_unreadable; }
void imagedrive_clear_last_unreadable() { g_last_unreadable.clear(); }

std::string imagedrive_unreadable_sjis(const std::string& english) {
  static const char kHead[] = "unreadable sector ", kOn[] = " on ", kConflict[] = " (conflict)";
  if (english.rfind(kHead, 0) != 0) return english;
  std::string rest = english.substr(sizeof kHead - 1);
  bool conflict = rest.size() > sizeof kConflict - 1 &&
                  rest.compare(rest.size() - (sizeof kConflict - 1), std::string::npos, kConflict) == 0;
  if (conflict) rest.erase(rest.size() - (sizeof kConflict - 1));
  size_t on = rest.find(kOn);
  std::string sector = rest.substr(0, on), disk;
  if (on != std::string::npos && !utf8_to_sjis(rest.substr(on + sizeof kOn - 1), &disk)) disk = rest.substr(on + 4);
  if (on == std::string::npos) {
    return conflict ? htextf_sjis("unreadable sector %s (conflict)", sector.c_str())
                    : htextf_sjis("unreadable sector %s", sector.c_str());
  }
  return conflict ? htextf_sjis("unreadable sector %s on %s (conflict)", sector.c_str(), disk.c_str())
                  : htextf_sjis("unreadable sector %s on %s", sector.c_str(), disk.c_str());
}

bool imagedrive_flux_unreadable(const std::string& host_path, std::vector<std::string>* sectors) {
  sectors->clear();
  auto it = g_flux.find(host_path);
  if (it == g_flux.end() || !it->second.inserted) return false;
  const DiskImage& image = it->second.volume->image;
  flux_decode_all(image.flux.get());
  for (uint32_t lba = 0; lba < image_sector_count(&image); lba++) {
    if (image.flux->status[lba] != FLUX_SECTOR_GOOD) {
      const std::string name = image_sector_name(&image, lba);
      sectors->push_back(image_sector_status(&image, lba) == IMAGE_SECTOR_CONFLICT
                             ? htextf("%s (conflict)", name.c_str())
                             : name);
    }
  }
  return true;
}

uint8_t imagedrive_attr(const FatEntry& entry) {
  return uint8_t((entry.attr & 0x27) | (is_dir(entry) ? 0x10 : 0));
}

int64_t imagedrive_disk_mtime(char drive) {
  int i = slot_index(drive);
  return i >= 0 && g_slots[i].volume ? g_slots[i].mtime : -1;
}

int imagedrive_probe(const std::string& host_path, ImageProbe* probe, uint32_t disk_in_file) {
  ImageStamp stamp;
  bool stamped = imagedrive_stamp(host_path, &stamp);
  const auto key = std::make_pair(host_path, disk_in_file);
  auto it = g_probes.find(key);
  // A flux volume of the run: its description counts what has been decoded since.
  auto flux = g_flux.find(host_path);
  if (stamped && it != g_probes.end() && flux != g_flux.end() && flux->second.stamp == stamp) {
    it->second.probe.description = image_description(&flux->second.volume->image);
  }
  if (stamped && it != g_probes.end() && it->second.stamp == stamp) {
    *probe = it->second.probe;
    return it->second.rc;
  }
  Probed p;
  p.stamp = stamp;
  std::shared_ptr<FatVolume> v;
  if (open_volume(host_path, disk_in_file, &v) == FAT_OK) {
    imagedrive_probe_volume(v.get(), &p.probe);
    if (v->image.flux && !imagedrive_mounted_volume(v.get())) flux_release_buffers(v->image.flux.get());
    p.rc = IMAGEDRIVE_OK;
  } else {
    p.probe.reason = v->reason;
  }
  // A file that cannot even be looked at is asked again next time.
  if (stamped) g_probes[key] = p;
  *probe = p.probe;
  return p.rc;
}

void imagedrive_reset_state() {
  for (Slot& s : g_slots) s = Slot();
  g_probes.clear();
  g_flux.clear();
  g_last_unreadable.clear();
}

RESET_REGISTER(imagedrive_reset_state, RESET_STAGE_MACHINE);
