/*
 * Opens a disk recorded as magnetic flux, from an SCP or HFE file, a folder of KryoFlux streams or
 * bytes in memory, and serves it as logical sectors. Each way of opening fills in the kind and the
 * files; then the container is opened and the geometry worked out from the sector IDs of the first
 * two tracks. Later tracks are decoded when one of their sectors is first read, and the outcome is
 * kept in the disk's data, status and decoded arrays. A failed open leaves an empty disk that
 * holds only the reason.
 */
#include "platform/disk/flux.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "platform/disk/flux_container.h"

namespace {

const FluxContainer* container_of(int kind) {
  switch (kind) {
    case FLUX_KIND_SCP: return &FLUX_SCP;
    case FLUX_KIND_HFE:
    case FLUX_KIND_HFE3: return &FLUX_HFE;
    case FLUX_KIND_KRYOFLUX: return &FLUX_KRYOFLUX;
    default: return nullptr;
  }
}

// Replaces the whole disk, so nothing of an earlier or half-finished open survives, and returns
// the code for the caller to pass on.
int fail(FluxDisk* disk, const std::string& why) {
  FluxDisk empty;
  empty.reason = why;
  *disk = std::move(empty);
  return FLUX_NO_DISK;
}

// The disk shapes whose IDs tell the geometry: size code, sectors, cylinders.
struct Shape {
  uint8_t n;
  uint32_t sectors, cylinders;
  const char* name;
};
// Within one size code the sector counts must rise, as find_geometry takes the first shape that is
// large enough: a highest record of 10 with 512-byte sectors gives the 15-sector shape.
const Shape kShapes[] = {
    {3, 8, 77, "2HD"}, {2, 8, 80, "2DD"}, {2, 9, 80, "2DD"},
    {2, 15, 80, "2HC"}, {2, 18, 80, "1.44 MB"},
};

constexpr uint64_t kTrackFluxCap = 4000000;
// The most a track's sectors may hold (a 2.88 MB floppy's track holds 18 KB).
constexpr uint32_t kTrackBytesCap = 32768;

const char* shape_name(const ImageGeometry& g) {
  for (const Shape& s : kShapes) {
    if (g.sector_size == 128u << s.n && g.sectors == s.sectors) return s.name;
  }
  return nullptr;
}

// The sectors one physical track's revolutions hold, merged: per C/H/R/N
// the first copy with a right CRC; a later right copy that differs makes it
// a conflict.
struct Merged {
  uint8_t status = FLUX_SECTOR_MISSING;
  std::vector<uint8_t> data;
};
using TrackSectors = std::map<uint32_t, Merged>;   // key: C << 24 | H << 16 | R << 8 | N

void decode_track(FluxDisk* disk, uint32_t t, TrackSectors* out) {
  out->clear();
  FluxScratch* s = &disk->scratch;
  // When the container can't deliver the track, the map stays empty and place_track marks its
  // sectors missing.
  if (t >= disk->tracks || container_of(disk->kind)->track(disk, t, s) != 0) return;
  std::vector<FluxSector> found;
  uint64_t taken = 0;
  for (const FluxRevolution& rev : s->revs) {
    // A track's revolutions are read up to this many intervals (ten
    // revolutions of a 2HD track are about 700,000): a hostile file whose
    // tracks all point at one long run of flux cannot make decoding endless.
    taken += rev.size();
    if (taken > kTrackFluxCap) break;
    found.clear();
    flux_decode_revolution(rev, s, &found);
    for (FluxSector& s : found) {
      Merged& m = (*out)[uint32_t(s.c) << 24 | s.h << 16 | s.r << 8 | s.n];
      // A status only moves forward: missing, bad CRC, good, conflict. A bad copy doesn't spoil a
      // good one, and a conflict is final; the first good data stays in the map, but place_track
      // doesn't copy it.
      if (!s.data_ok) {
        if (m.status == FLUX_SECTOR_MISSING) m.status = FLUX_SECTOR_BAD_CRC;
      } else if (m.status == FLUX_SECTOR_GOOD) {
        if (m.data != s.data) m.status = FLUX_SECTOR_CONFLICT;
      } else if (m.status != FLUX_SECTOR_CONFLICT) {
        m.status = FLUX_SECTOR_GOOD;
        m.data = std::move(s.data);
      }
    }
  }
}

// Fills physical track t's logical sectors from its decoded IDs.
void place_track(FluxDisk* disk, uint32_t t, const TrackSectors& found) {
  const ImageGeometry& g = disk->geometry;
  // Physical tracks count two per cylinder even on a one-sided disk, while logical ones count only
  // the heads in use. Track 4 is cylinder 2, head 0: with 8 sectors per track it starts at sector
  // 4 * 8 = 32 with two heads, at 2 * 8 = 16 with one.
  uint32_t c = t / 2, h = t % 2;
  if (h >= g.heads || c >= g.cylinders) return;
  uint32_t n = 0;
  while ((128u << n) < g.sector_size) n++;
  uint32_t first = (c * g.heads + h) * g.sectors;
  for (uint32_t r = 1; r <= g.sectors; r++) {
    // A sector counts only if its ID names this cylinder, head and size. Where there is no good
    // copy, data keeps the zeros set by find_geometry and only the status tells.
    auto it = found.find(c << 24 | h << 16 | r << 8 | n);
    uint8_t st = it == found.end() ? uint8_t(FLUX_SECTOR_MISSING) : it->second.status;
    disk->status[first + r - 1] = st;
    if (st == FLUX_SECTOR_GOOD) {
      std::copy(it->second.data.begin(), it->second.data.end(),
                disk->data.begin() + size_t(first + r - 1) * g.sector_size);
    }
  }
}

void ensure_track(FluxDisk* disk, uint32_t t) {
  if (t >= disk->decoded.size() || disk->decoded[t]) return;
  TrackSectors found;
  decode_track(disk, t, &found);
  place_track(disk, t, found);
  // Set even when nothing was found, so an unreadable track is decoded once and not on each read.
  disk->decoded[t] = 1;
}

// The geometry from the IDs of the first cylinder: the size code most of
// them carry, the highest record number of that size, matched to the known
// shapes (the smallest that holds it); the cylinders of the shape, as far
// as the container has tracks.
int find_geometry(FluxDisk* disk) {
  std::map<uint8_t, uint32_t> per_n, top_r;
  TrackSectors first[2];
  for (uint32_t t = 0; t < 2 && t < disk->tracks; t++) {
    decode_track(disk, t, &first[t]);
    for (const auto& kv : first[t]) {
      uint8_t n = uint8_t(kv.first), r = uint8_t(kv.first >> 8);
      // Records are numbered from 1 in place_track, so R 0 could not be placed. IDs whose data has
      // a bad CRC still count, as only the ID matters here.
      if (n > 6 || r == 0) continue;
      per_n[n]++;
      top_r[n] = std::max(top_r[n], uint32_t(r));
    }
  }
  if (per_n.empty()) return fail(disk, "no sector found on its first tracks");
  uint8_t n = std::max_element(per_n.begin(), per_n.end(),
                               [](const auto& a, const auto& b) { return a.second < b.second; })->first;
  // Rounds up so that a container ending on head 0 keeps its last cylinder. If no shape matches,
  // as with 26 sectors of 256 bytes, both values stand as they are.
  uint32_t sectors = top_r[n], cylinders = (disk->tracks + 1) / 2;
  for (const Shape& s : kShapes) {
    if (s.n == n && s.sectors >= sectors) {
      sectors = s.sectors;
      cylinders = std::min(cylinders, s.cylinders);
      break;
    }
  }
  if (sectors * (128u << n) > kTrackBytesCap) {
    return fail(disk, "the IDs of its first tracks give no floppy's geometry (" + std::to_string(sectors) +
                          " sectors of " + std::to_string(128u << n) + " bytes)");
  }
  disk->geometry = {cylinders, disk->heads, sectors, 128u << n};
  size_t count = size_t(cylinders) * disk->heads * sectors;
  disk->data.assign(count * disk->geometry.sector_size, 0);
  disk->status.assign(count, FLUX_SECTOR_UNDECODED);
  // Two flags per cylinder whatever the head count, to match the c * 2 + h index.
  disk->decoded.assign(size_t(cylinders) * 2, 0);
  for (uint32_t t = 0; t < 2 && t < disk->decoded.size(); t++) {
    place_track(disk, t, first[t]);
    disk->decoded[t] = 1;
  }
  return FLUX_OK;
}

int finish_open(FluxDisk* disk) {
  std::string why;
  const FluxContainer* c = container_of(disk->kind);
  // Has to come before find_geometry, which reads the disk's tracks and heads.
  if (c->open(disk, &why) != 0) return fail(disk, why);
  return find_geometry(disk);
}

// Checks the length before the bytes, so short input is simply no match. KryoFlux streams are
// recognised by file name and are not reported from here.
int kind_of(const uint8_t* p, size_t n) {
  if (n >= 3 && memcmp(p, "SCP", 3) == 0) return FLUX_KIND_SCP;
  if (n >= 8 && memcmp(p, "HXCPICFE", 8) == 0) return FLUX_KIND_HFE;
  if (n >= 8 && memcmp(p, "HXCHFEV3", 8) == 0) return FLUX_KIND_HFE3;
  return FLUX_KIND_NONE;
}

std::string errno_text(const char* what) { return std::string(what) + " (" + strerror(errno) + ")"; }

int open_folder(const char* path, FluxDisk* disk) {
  DIR* d = opendir(path);
  if (!d) return fail(disk, errno_text("cannot be opened"));
  std::vector<FluxFile> files;
  uint64_t total = 0;
  while (dirent* e = readdir(d)) {
    uint32_t t;
    if (flux_stream_track(e->d_name, &t) != 0) continue;
    std::string p = std::string(path) + "/" + e->d_name;
    struct stat st;
    if (stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // The index is the physical track number, and a gap stays an entry of size 0. Size 0 also
    // marks a free place, so an empty file doesn't block another one for the same track.
    if (files.size() <= t) files.resize(t + 1);
    if (files[t].size != 0) continue;   // "03.1.raw" and "track03.1.raw": the first one read
    files[t].path = p;
    files[t].size = uint64_t(st.st_size);
    total += uint64_t(st.st_size);
  }
  closedir(d);
  if (files.empty()) return fail(disk, "holds no KryoFlux stream files");
  if (total > FLUX_MAX_BYTES) return fail(disk, "too large (" + std::to_string(total) + " bytes of streams; at most 256 MiB)");
  *disk = FluxDisk();
  disk->kind = FLUX_KIND_KRYOFLUX;
  disk->files = std::move(files);
  return finish_open(disk);
}

}  // namespace

int flux_file_read(const FluxFile& f, uint64_t off, uint64_t len, std::vector<uint8_t>* out) {
  // Two comparisons instead of off + len, which could wrap: for size 100, offset 90 and length 20,
  // the second one refuses because 20 > 10.
  if (off > f.size || len > f.size - off) return -1;
  if (f.path.empty()) {
    out->assign(f.bytes.begin() + off, f.bytes.begin() + off + len);
    return 0;
  }
  out->resize(len);
  int fd = open(f.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  uint64_t have = 0;
  // pread may deliver less than asked, so it is repeated from where it stopped. End of file breaks
  // the loop and gives -1, as when the file shrank after its size was taken.
  while (have < len) {
    ssize_t got = pread(fd, out->data() + have, len - have, off_t(off + have));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    have += uint64_t(got);
  }
  close(fd);
  return have == len ? 0 : -1;
}

bool flux_signature(const uint8_t* data, size_t size) { return kind_of(data, size) != FLUX_KIND_NONE; }

int flux_stream_track(const char* name, uint32_t* track) {
  const char* p = name;
  if (strncmp(p, "track", 5) == 0) p += 5;
  // Tested left to right, so a short name stops the test before anything past its end is read.
  // track03.1.raw gives 3 * 2 + 1 = 7.
  if (!(p[0] >= '0' && p[0] <= '9' && p[1] >= '0' && p[1] <= '9' && p[2] == '.' &&
        (p[3] == '0' || p[3] == '1') && strcmp(p + 4, ".raw") == 0)) {
    return -1;
  }
  *track = uint32_t((p[0] - '0') * 10 + (p[1] - '0')) * 2 + uint32_t(p[3] - '0');
  return 0;
}

bool flux_is_stream_folder(const char* host_path) {
  DIR* d = opendir(host_path);
  if (!d) return false;
  bool found = false;
  uint32_t t;
  while (dirent* e = readdir(d)) {
    if (flux_stream_track(e->d_name, &t) == 0) {
      found = true;
      break;
    }
  }
  closedir(d);
  return found;
}

int flux_open(const char* host_path, FluxDisk* disk) {
  struct stat st;
  if (stat(host_path, &st) != 0) return fail(disk, errno_text("cannot be opened"));
  if (S_ISDIR(st.st_mode)) return open_folder(host_path, disk);
  if (!S_ISREG(st.st_mode)) return fail(disk, "is not a file");
  if (uint64_t(st.st_size) > FLUX_MAX_BYTES) {
    return fail(disk, "too large (" + std::to_string(st.st_size) + " bytes; a flux image holds at most 256 MiB)");
  }
  FluxFile f;
  // Only the path is kept, and flux_file_read opens it again for each read, so the file has to
  // stay in place while tracks are still to be decoded.
  f.path = host_path;
  f.size = uint64_t(st.st_size);
  std::vector<uint8_t> head;
  if (flux_file_read(f, 0, std::min<uint64_t>(f.size, 8), &head) != 0) return fail(disk, errno_text("cannot be read"));
  int kind = kind_of(head.data(), head.size());
  if (kind == FLUX_KIND_NONE) return fail(disk, "no SCP or HFE signature");
  *disk = FluxDisk();
  disk->kind = kind;
  disk->files.push_back(std::move(f));
  return finish_open(disk);
}

int flux_open_bytes(const uint8_t* data, size_t size, FluxDisk* disk) {
  if (size > FLUX_MAX_BYTES) return fail(disk, "too large (" + std::to_string(size) + " bytes; a flux image holds at most 256 MiB)");
  int kind = kind_of(data, size);
  if (kind == FLUX_KIND_NONE) return fail(disk, "no SCP or HFE signature");
  *disk = FluxDisk();
  disk->kind = kind;
  disk->files.emplace_back();
  disk->files[0].bytes.assign(data, data + size);
  disk->files[0].size = size;
  return finish_open(disk);
}

int flux_open_streams(const std::vector<std::vector<uint8_t>>& streams, FluxDisk* disk) {
  uint64_t total = 0;
  for (const auto& s : streams) total += s.size();
  if (total > FLUX_MAX_BYTES) return fail(disk, "too large (" + std::to_string(total) + " bytes of streams; at most 256 MiB)");
  *disk = FluxDisk();
  disk->kind = FLUX_KIND_KRYOFLUX;
  // The position in the list takes the place of the file name: stream i is cylinder i / 2, head i
  // % 2.
  for (const auto& s : streams) {
    disk->files.emplace_back();
    disk->files.back().bytes = s;
    disk->files.back().size = s.size();
  }
  return finish_open(disk);
}

int flux_read_sector(FluxDisk* disk, uint32_t lba, const uint8_t** data) {
  const ImageGeometry& g = disk->geometry;
  // Comes before the divisions: an empty disk has no status entries, and its geometry could not be
  // divided by.
  if (lba >= disk->status.size()) return FLUX_UNREADABLE;
  uint32_t track_sectors = g.sectors, c = lba / (g.heads * track_sectors);
  uint32_t h = lba / track_sectors % g.heads;
  ensure_track(disk, c * 2 + h);
  // A conflict counts as unreadable too. On success the pointer is into disk->data, so it lasts
  // only until the disk is opened anew; on failure it is not set.
  if (disk->status[lba] != FLUX_SECTOR_GOOD) return FLUX_UNREADABLE;
  *data = disk->data.data() + size_t(lba) * g.sector_size;
  return FLUX_OK;
}

uint32_t flux_sector_count(const FluxDisk* disk) { return uint32_t(disk->status.size()); }

void flux_release_buffers(FluxDisk* disk) { disk->scratch = FluxScratch(); }

void flux_decode_all(FluxDisk* disk) {
  const ImageGeometry& g = disk->geometry;
  for (uint32_t c = 0; c < g.cylinders; c++) {
    for (uint32_t h = 0; h < g.heads; h++) ensure_track(disk, c * 2 + h);
  }
}

void flux_counts(const FluxDisk* disk, uint32_t* good, uint32_t* decoded) {
  *good = *decoded = 0;
  for (uint8_t s : disk->status) {
    // Missing, bad and conflicting sectors count as decoded too, since their track has been tried.
    if (s != FLUX_SECTOR_UNDECODED) ++*decoded;
    if (s == FLUX_SECTOR_GOOD) ++*good;
  }
}

std::string flux_sector_name(const FluxDisk* disk, uint32_t lba) {
  const ImageGeometry& g = disk->geometry;
  if (g.sectors == 0 || g.heads == 0) return "?";
  // With 2 heads and 8 sectors per track, sector 45 is C2 H1 R6.
  return "C" + std::to_string(lba / (g.heads * g.sectors)) + " H" + std::to_string(lba / g.sectors % g.heads) +
         " R" + std::to_string(lba % g.sectors + 1);
}

const char* flux_kind_name(int kind) {
  switch (kind) {
    case FLUX_KIND_SCP: return "SCP";
    case FLUX_KIND_HFE: return "HFE";
    case FLUX_KIND_HFE3: return "HFE v3";
    case FLUX_KIND_KRYOFLUX: return "KryoFlux";
    default: return "none";
  }
}

std::string flux_description(const FluxDisk* disk) {
  const ImageGeometry& g = disk->geometry;
  const char* shape = shape_name(g);
  std::string s = flux_kind_name(disk->kind);
  s += " ";
  s += shape ? std::string(shape)
             : std::to_string(g.cylinders) + "x" + std::to_string(g.heads) + "x" + std::to_string(g.sectors) +
                   "x" + std::to_string(g.sector_size);
  s += " " + std::to_string(disk->revolutions) + (disk->revolutions == 1 ? " rev, " : " revs, ");
  uint32_t good, decoded, all = flux_sector_count(disk);
  flux_counts(disk, &good, &decoded);
  if (decoded == all) return s + std::to_string(good) + " of " + std::to_string(all) + " sectors good";
  // Just after opening, a two-sided 2HD disk whose first tracks are good gives "16/1232 sectors
  // read, all good".
  return s + std::to_string(decoded) + "/" + std::to_string(all) + " sectors read, " +
         (good == decoded ? std::string("all") : std::to_string(good)) + " good";
}
