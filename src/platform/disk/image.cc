#include "platform/disk/image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/disk/flux.h"
#include "platform/disk/image_tracks.h"

namespace {

struct RawSize {
  uint64_t size;
  ImageGeometry geometry;
};
const RawSize kRawSizes[] = {
    {1261568, {77, 2, 8, 1024}},    // PC-98 2HD
    {1474560, {80, 2, 18, 512}},    // 1.44 MB
    {1228800, {80, 2, 15, 512}},    // 2HC 1.2 MB
    {737280, {80, 2, 9, 512}},      // 720 KB
    {655360, {80, 2, 8, 512}},      // 640 KB
};

enum { EXT_NONE, EXT_RAW, EXT_FDI, EXT_D88, EXT_NFD, EXT_FDD, EXT_FLUX };

int extension_kind(const char* name) {
  static const struct {
    const char* ext;
    int kind;
  } kExtensions[] = {
      {".hdm", EXT_RAW}, {".tfd", EXT_RAW}, {".xdf", EXT_RAW}, {".dup", EXT_RAW},
      {".hdb", EXT_RAW}, {".img", EXT_RAW}, {".ima", EXT_RAW}, {".fdi", EXT_FDI},
      {".d88", EXT_D88}, {".d98", EXT_D88}, {".88d", EXT_D88}, {".nfd", EXT_NFD},
      {".fdd", EXT_FDD},  {".scp", EXT_FLUX}, {".hfe", EXT_FLUX},
  };
  size_t n = name ? strlen(name) : 0;
  if (n < 4) return EXT_NONE;
  for (const auto& e : kExtensions) {
    if (strcasecmp(name + n - 4, e.ext) == 0) return e.kind;
  }
  return EXT_NONE;
}

bool valid_geometry(const ImageGeometry& g) {
  bool pow2 = g.sector_size >= 128 && g.sector_size <= 8192 && (g.sector_size & (g.sector_size - 1)) == 0;
  return pow2 && g.sectors >= 1 && g.sectors <= 255 && g.heads >= 1 && g.heads <= 2 &&
         g.cylinders >= 1 && g.cylinders <= 255;
}

// Indexes a flat run of sectors from `offset` on.
void index_flat(DiskImage* image, uint32_t offset) {
  const ImageGeometry& g = image->geometry;
  uint32_t count = g.cylinders * g.heads * g.sectors;
  image->sector_at.resize(count);
  for (uint32_t i = 0; i < count; i++) image->sector_at[i] = offset + i * g.sector_size;
}

// FDI: no signature; the header's fields must agree with each other and the size.
// 0 when they do (geometry and header size set), else 1 with *why.
int fdi_check(const std::vector<uint8_t>& b, ImageGeometry* g, uint32_t* header,
              std::string* why) {
  uint64_t n = b.size();
  if (n < 32) return *why = "shorter than an FDI header", 1;
  const uint8_t* p = b.data();
  *header = le32(p + 8);
  uint64_t data = le32(p + 12);
  *g = {le32(p + 28), le32(p + 24), le32(p + 20), le32(p + 16)};
  if (*header < 32) return *why = "FDI header size " + std::to_string(*header) + " is too small", 1;
  if (*header > n) return *why = "FDI header size " + std::to_string(*header) + " is past the end of the file", 1;
  if (!valid_geometry(*g)) return *why = "FDI geometry is not a floppy's", 1;
  uint64_t need = uint64_t(g->cylinders) * g->heads * g->sectors * g->sector_size;
  if (need != data) return *why = "FDI data size does not match its geometry", 1;
  if (*header + data > n) {
    return *why = "the file is shorter than its FDI header says (" + std::to_string(n) + " of " +
                  std::to_string(*header + data) + " bytes)", 1;
  }
  return 0;
}

bool fdi_strong(const std::vector<uint8_t>& b) {
  ImageGeometry g;
  uint32_t header;
  std::string why;
  return b.size() >= 32 && le32(b.data()) == 0 && fdi_check(b, &g, &header, &why) == 0 &&
         header + uint64_t(g.cylinders) * g.heads * g.sectors * g.sector_size == b.size();
}

int open_fdi(DiskImage* image) {
  uint32_t header;
  std::string why;
  if (fdi_check(image->bytes, &image->geometry, &header, &why) != 0) return image_fail(image, why);
  image->kind = IMAGE_KIND_FDI;
  index_flat(image, header);
  return IMAGE_OK;
}

int open_raw(DiskImage* image) {
  image->kind = IMAGE_KIND_RAW;
  index_flat(image, 0);
  return IMAGE_OK;
}

// Tells the container and indexes it: content, then size, then extension.
int parse(DiskImage* image, const char* file_name) {
  const std::vector<uint8_t>& b = image->bytes;
  if (b.size() > IMAGE_MAX_BYTES) {
    return image_fail(image, "too large (" + std::to_string(b.size()) + " bytes; an image holds at most 16 MiB)");
  }
  if (nfd_signature(b) == 0) return open_nfd0(image);
  if (nfd_signature(b) == 1) return image_fail(image, "NFD r1 images are not supported");
  if (d88_strong(b)) return open_d88(image);
  if (fdi_strong(b)) return open_fdi(image);
  if (image_geometry_for_size(b.size(), &image->geometry) == 0) return open_raw(image);
  switch (extension_kind(file_name)) {
    case EXT_FDI: return open_fdi(image);
    case EXT_D88: return open_d88(image);
    case EXT_NFD: return image_fail(image, "no NFD signature");
    case EXT_FLUX: return image_fail(image, "no SCP or HFE signature");
    default: break;
  }
  return image_fail(image, "not a disk image (" + std::to_string(b.size()) +
                               " bytes: no header this reader knows, no floppy size)");
}

}  // namespace

int image_fail(DiskImage* image, const std::string& why) {
  image->kind = IMAGE_KIND_NONE;
  image->geometry = {};
  image->sector_at.clear();
  image->reason = why;
  return IMAGE_NO_DISK;
}

namespace {

// A flux image (a file with an SCP or HFE signature, or a folder of
// KryoFlux streams): 1 when host_path is one (opened, or failed with its
// reason), 0 when it is none.
int open_flux_path(const char* host_path, DiskImage* image, int* rc) {
  struct stat st;
  if (stat(host_path, &st) != 0) return 0;
  if (S_ISREG(st.st_mode)) {
    uint8_t head[8] = {};
    int fd = open(host_path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 0;
    ssize_t got = read(fd, head, sizeof head);
    close(fd);
    if (got <= 0 || !flux_signature(head, size_t(got))) return 0;
  } else if (!S_ISDIR(st.st_mode)) {
    return 0;
  }
  auto flux = std::make_shared<FluxDisk>();
  if (flux_open(host_path, flux.get()) != FLUX_OK) {
    if (S_ISDIR(st.st_mode)) return 0;   // a folder that is no KryoFlux set: the usual complaint
    *rc = image_fail(image, flux->reason);
    return 1;
  }
  image->kind = IMAGE_KIND_FLUX;
  image->geometry = flux->geometry;
  image->flux = std::move(flux);
  *rc = IMAGE_OK;
  return 1;
}

}  // namespace

int image_open(const char* host_path, DiskImage* image) {
  *image = DiskImage();
  int flux_rc;
  if (open_flux_path(host_path, image, &flux_rc)) return flux_rc;
  // Non-blocking, so that a FIFO in the disk folder cannot stall the open.
  int fd = open(host_path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return image_fail(image, std::string("cannot be opened (") + strerror(errno) + ")");
  struct stat st;
  if (fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
    close(fd);
    return image_fail(image, "is not a file");
  }
  if (S_ISREG(st.st_mode) && uint64_t(st.st_size) > IMAGE_MAX_BYTES) {
    close(fd);
    return image_fail(image, "too large (" + std::to_string(st.st_size) + " bytes; an image holds at most 16 MiB)");
  }
  // Read to the end (a block device reports no size), never past the cap.
  std::vector<uint8_t>& b = image->bytes;
  size_t have = 0;
  for (;;) {
    if (b.size() - have < 65536) b.resize(have + (1u << 20));
    ssize_t got = read(fd, b.data() + have, b.size() - have);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      int e = errno;
      close(fd);
      return image_fail(image, std::string("cannot be read (") + strerror(e) + ")");
    }
    if (got == 0) break;
    have += size_t(got);
    if (have > IMAGE_MAX_BYTES) break;
  }
  close(fd);
  b.resize(have);
  b.shrink_to_fit();
  return parse(image, host_path);
}

int image_open_bytes(const uint8_t* data, size_t size, const char* file_name, DiskImage* image) {
  *image = DiskImage();
  if (flux_signature(data, size)) {
    auto flux = std::make_shared<FluxDisk>();
    if (flux_open_bytes(data, size, flux.get()) != FLUX_OK) return image_fail(image, flux->reason);
    image->kind = IMAGE_KIND_FLUX;
    image->geometry = flux->geometry;
    image->flux = std::move(flux);
    return IMAGE_OK;
  }
  if (size > IMAGE_MAX_BYTES) {
    return image_fail(image, "too large (" + std::to_string(size) + " bytes; an image holds at most 16 MiB)");
  }
  image->bytes.assign(data, data + size);
  return parse(image, file_name);
}

int image_open_flat(const uint8_t* data, size_t size, const ImageGeometry& geometry,
                    DiskImage* image) {
  *image = DiskImage();
  uint64_t need = uint64_t(geometry.cylinders) * geometry.heads * geometry.sectors * geometry.sector_size;
  if (!valid_geometry(geometry) || need != size || size > IMAGE_MAX_BYTES) {
    return image_fail(image, "the size does not match the geometry");
  }
  image->bytes.assign(data, data + size);
  image->geometry = geometry;
  return open_raw(image);
}

int image_read_sector(const DiskImage* image, uint32_t lba, const uint8_t** data) {
  if (image->flux) return flux_read_sector(image->flux.get(), lba, data) == FLUX_OK ? IMAGE_OK : IMAGE_UNREADABLE;
  if (lba >= image->sector_at.size() || image->sector_at[lba] == IMAGE_NO_SECTOR) return IMAGE_UNREADABLE;
  *data = image->bytes.data() + image->sector_at[lba];
  return IMAGE_OK;
}

uint32_t image_sector_count(const DiskImage* image) {
  return image->flux ? flux_sector_count(image->flux.get()) : uint32_t(image->sector_at.size());
}

const char* image_sector_state(const DiskImage* image, uint32_t lba) {
  if (image->flux) {
    const uint8_t* p;
    flux_read_sector(image->flux.get(), lba, &p);
    switch (lba < image->flux->status.size() ? int(image->flux->status[lba]) : int(FLUX_SECTOR_MISSING)) {
      case FLUX_SECTOR_GOOD: return "good";
      case FLUX_SECTOR_BAD_CRC: return "CRC error";
      case FLUX_SECTOR_CONFLICT: return "conflict";
      default: return "missing";
    }
  }
  const uint8_t* p;
  return image_read_sector(image, lba, &p) == IMAGE_OK ? "good" : "unreadable";
}

std::string image_sector_address(const DiskImage* image, uint32_t lba) {
  const ImageGeometry& g = image->geometry;
  if (g.sectors == 0 || g.heads == 0) return "";
  return "C" + std::to_string(lba / (g.heads * g.sectors)) + " H" + std::to_string(lba / g.sectors % g.heads) +
         " R" + std::to_string(lba % g.sectors + 1);
}

bool image_name_is_image(const char* file_name) { return extension_kind(file_name) != EXT_NONE; }

int image_geometry_for_size(uint64_t size, ImageGeometry* geometry) {
  for (const auto& r : kRawSizes) {
    if (r.size == size) {
      *geometry = r.geometry;
      return 0;
    }
  }
  return -1;
}

const char* image_kind_name(int kind) {
  switch (kind) {
    case IMAGE_KIND_RAW: return "raw";
    case IMAGE_KIND_FDI: return "FDI";
    case IMAGE_KIND_D88: return "D88";
    case IMAGE_KIND_NFD0: return "NFD r0";
    case IMAGE_KIND_FLUX: return "flux";
    default: return "none";
  }
}

std::string image_description(const DiskImage* image) {
  if (image->flux) return flux_description(image->flux.get());
  const ImageGeometry& g = image->geometry;
  uint64_t kb = uint64_t(g.cylinders) * g.heads * g.sectors * g.sector_size / 1024;
  return std::string(image_kind_name(image->kind)) + " " + std::to_string(kb) + " KB (" +
         std::to_string(g.cylinders) + "x" + std::to_string(g.heads) + "x" +
         std::to_string(g.sectors) + "x" + std::to_string(g.sector_size) + ")";
}
