/*
 * Opens a floppy image from a path, a sealed memory file or plain bytes, finds out its container
 * and serves its sectors by LBA. Flux images are tried first and live in image->flux; the
 * accessors for sectors and the description look there before anything else. Other images go into
 * image->bytes, then parse picks the disk and parse_one the container, whose opener sets the
 * geometry and indexes the sectors. A refused image goes through image_fail, which leaves a reason
 * and no sectors, while image_open_sealed has a separate result for a descriptor it cannot use.
 */
#include "platform/disk/image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/base/hostlang.h"
#include "platform/disk/flux.h"
#include "platform/disk/image_tracks.h"

namespace {

// One headerless format: the exact file size that identifies it, its shape, and how many bytes
// precede the first sector.
struct RawSize {
  uint64_t size;
  ImageGeometry geometry;
  uint32_t header;
};
// A size may appear only once, since the first match wins. Each is cylinders * heads * sectors *
// sector size + header: 77 * 2 * 8 * 1024 + 256 = 1261824.
const RawSize kRawSizes[] = {
    {1261568, {77, 2, 8, 1024}, 0},    // PC-98 2HD
    {1277952, {78, 2, 8, 1024}, 0},    // 2HD with more cylinders than 77 ...
    {1294336, {79, 2, 8, 1024}, 0},
    {1310720, {80, 2, 8, 1024}, 0},
    {1327104, {81, 2, 8, 1024}, 0},
    {1343488, {82, 2, 8, 1024}, 0},    // ... up to 82
    {1261824, {77, 2, 8, 1024}, 256},  // 2HD behind a 256-byte header (.dip, .fim)
    {1419264, {77, 2, 9, 1024}, 0},    // 9x1024 on 154 tracks
    {1474560, {80, 2, 18, 512}, 0},    // 1.44 MB
    {1228800, {80, 2, 15, 512}, 0},    // 2HC 1.2 MB
    {737280, {80, 2, 9, 512}, 0},      // 720 KB
    {655360, {80, 2, 8, 512}, 0},      // 640 KB
};

// EXT_RAW has no opener of its own in parse_one: such a file opens by its size or not at all. The
// kind still makes image_name_is_image accept the name.
enum { EXT_NONE, EXT_RAW, EXT_FDI, EXT_D88, EXT_NFD, EXT_FDD, EXT_DCP, EXT_DIM, EXT_FLUX };

int extension_kind(const char* name) {
  static const struct {
    const char* ext;
    int kind;
  } kExtensions[] = {
      {".hdm", EXT_RAW}, {".tfd", EXT_RAW}, {".xdf", EXT_RAW}, {".dup", EXT_RAW},
      {".hdb", EXT_RAW}, {".img", EXT_RAW}, {".ima", EXT_RAW}, {".2hd", EXT_RAW},
      {".2dd", EXT_RAW}, {".hd4", EXT_RAW}, {".hd5", EXT_RAW}, {".hd9", EXT_RAW},
      {".dd6", EXT_RAW}, {".dd9", EXT_RAW}, {".dip", EXT_RAW}, {".fim", EXT_RAW},
      {".dsk", EXT_RAW}, {".fdi", EXT_FDI}, {".d88", EXT_D88}, {".d98", EXT_D88},
      {".88d", EXT_D88}, {".d77", EXT_D88}, {".nfd", EXT_NFD}, {".fdd", EXT_FDD},
      {".dcp", EXT_DCP}, {".dcu", EXT_DCP}, {".dim", EXT_DIM}, {".scp", EXT_FLUX},
      {".hfe", EXT_FLUX},
  };
  // A null name counts as empty and so has no extension.
  size_t n = name ? strlen(name) : 0;
  if (n < 4) return EXT_NONE;
  for (const auto& e : kExtensions) {
    // The last four characters are compared without regard to case, so a table entry must be a dot
    // and three characters; one of another length would not match.
    if (strcasecmp(name + n - 4, e.ext) == 0) return e.kind;
  }
  return EXT_NONE;
}

// These bounds also keep the 32-bit offsets of index_flat from overflowing: the largest shape, 255
// * 2 * 255 * 8192, is about 1.07 billion bytes.
bool valid_geometry(const ImageGeometry& g) {
  // A power of two shares no bit with the number below it: 1024 & 1023 is 0, while 1000 & 999 is
  // 992.
  bool pow2 = g.sector_size >= 128 && g.sector_size <= 8192 && (g.sector_size & (g.sector_size - 1)) == 0;
  return pow2 && g.sectors >= 1 && g.sectors <= 255 && g.heads >= 1 && g.heads <= 2 &&
         g.cylinders >= 1 && g.cylinders <= 255;
}

// Indexes a flat run of sectors from `offset` on.
void index_flat(DiskImage* image, uint32_t offset) {
  // The geometry must be set before this is called, as the number and length of the tracks come
  // from it.
  const ImageGeometry& g = image->geometry;
  std::vector<uint32_t> at(g.cylinders * g.heads);
  // Tracks follow each other without gaps, head 0 before head 1 of a cylinder. With a 256-byte
  // header and 8 x 1024, track 1 starts at 256 + 8192 = 8448.
  for (uint32_t t = 0; t < at.size(); t++) at[t] = offset + t * g.sectors * g.sector_size;
  image_index_flat_tracks(image, at, -1);
}

// FDI: no signature; the header's fields must agree with each other and the size.
// 0 when they do (geometry and header size set), else 1 with *why.
int fdi_check(const ImageBytes& b, ImageGeometry* g, uint32_t* header,
              std::string* why) {
  uint64_t n = b.size();
  // The fields read below end at byte 32, so this check comes first. The comma sets the reason and
  // then returns 1.
  if (n < 32) return *why = htext("shorter than an FDI header"), 1;
  const uint8_t* p = b.data();
  *header = le32(p + 8);
  // Held in 64 bits so that header plus data cannot wrap below. The geometry fields lie in the
  // header in the reverse of ImageGeometry's order, hence the falling offsets. Both outputs are
  // written before they are checked, so after a 1 they mean nothing.
  uint64_t data = le32(p + 12);
  *g = {le32(p + 28), le32(p + 24), le32(p + 20), le32(p + 16)};
  if (*header < 32) return *why = htextf("FDI header size %u is too small", unsigned(*header)), 1;
  if (*header > n) return *why = htextf("FDI header size %u is past the end of the file", unsigned(*header)), 1;
  if (!valid_geometry(*g)) return *why = htext("FDI geometry is not a floppy's"), 1;
  uint64_t need = uint64_t(g->cylinders) * g->heads * g->sectors * g->sector_size;
  if (need != data) return *why = htext("FDI data size does not match its geometry"), 1;
  // Bytes after the data are accepted here; fdi_strong is the one that demands an exact length.
  if (*header + data > n) {
    return *why = htextf("the file is shorter than its FDI header says (%s of %s bytes)",
                         image_num(n).c_str(), image_num(*header + data).c_str()),
           1;
  }
  return 0;
}

// With no signature to go by, the content counts as FDI only if the first dword is 0, the fields
// agree and header plus data is exactly the file's size. A file that misses this can still reach
// open_fdi by its extension. The order of the tests matters: the length guards the first read, and
// header is set only by fdi_check.
bool fdi_strong(const ImageBytes& b) {
  ImageGeometry g;
  uint32_t header;
  std::string why;
  return b.size() >= 32 && le32(b.data()) == 0 && fdi_check(b, &g, &header, &why) == 0 &&
         header + uint64_t(g.cylinders) * g.heads * g.sectors * g.sector_size == b.size();
}

int open_fdi(DiskImage* image) {
  uint32_t header;
  std::string why;
  // The check runs again even after fdi_strong, because it yields the geometry and header size and
  // because the extension route arrives here without it.
  if (fdi_check(image->bytes, &image->geometry, &header, &why) != 0) return image_fail(image, why);
  image->kind = IMAGE_KIND_FDI;
  index_flat(image, header);
  return IMAGE_OK;
}

// Cannot fail, so the caller must already have set a geometry that fits the bytes.
int open_raw(DiskImage* image, uint32_t header) {
  image->kind = IMAGE_KIND_RAW;
  index_flat(image, header);
  return IMAGE_OK;
}

// The limit is spelled out in the message apart from IMAGE_MAX_BYTES, so the two have to be
// changed together.
std::string too_large(uint64_t size) {
  return htextf("too large (%s bytes; an image holds at most 16 MiB)", image_num(size).c_str());
}

// Tells the container and indexes it: content, then size, then extension.
int parse_one(DiskImage* image, const char* file_name) {
  const ImageBytes& b = image->bytes;
  if (b.size() > IMAGE_MAX_BYTES) return image_fail(image, too_large(b.size()));
  // The containers told by their content: signatures first, then headers
  // whose fields must agree with the file's size.
  static const struct {
    bool (*is)(const ImageBytes&);
    int (*open)(DiskImage*);
  } kByContent[] = {
      {[](const ImageBytes& v) { return nfd_signature(v) == 0; }, open_nfd0},
      {[](const ImageBytes& v) { return nfd_signature(v) == 1; }, open_nfd1},
      {fdd_signature, open_fdd},
      {dim_signature, open_dim},
      {d88_strong, open_d88},
      {fdi_strong, open_fdi},
      {dcp_strong, open_dcp},
  };
  // The first test that matches settles it: if its opener fails, that is the answer, and neither
  // size nor extension is tried.
  for (const auto& c : kByContent)
    if (c.is(b)) return c.open(image);
  uint32_t header = 0;
  // Size goes before the name: 1261568 bytes that no content test claims open as raw 2HD even when
  // the file is called .d88.
  if (image_geometry_for_size(b.size(), &image->geometry, &header) == 0) return open_raw(image, header);
  // What is left are FDI, D88 and DCP files that failed the strict tests, whose openers may still
  // take them or say what is wrong. For the kinds with a signature its absence is already known,
  // so they only get a fitting message.
  switch (extension_kind(file_name)) {
    case EXT_FDI: return open_fdi(image);
    case EXT_D88: return open_d88(image);
    case EXT_DCP: return open_dcp(image);
    case EXT_NFD: return image_fail(image, htext("no NFD signature"));
    case EXT_FDD: return image_fail(image, htext("no FDD signature"));
    case EXT_DIM: return image_fail(image, htext("no DIM signature"));
    case EXT_FLUX: return image_fail(image, htext("no SCP or HFE signature"));
    default: break;
  }
  return image_fail(image, htextf("not a disk image (%s bytes: no header this reader knows, no "
                                  "floppy size)",
                                  image_num(b.size()).c_str()));
}

// Disk `index` of the file in image->bytes: the file's own bytes for its
// first disk, else that disk's part of a chain of D88 disks.
int parse(DiskImage* image, const char* file_name, uint32_t index) {
  // index counts from 0 and the messages from 1: index 1 is reported as disk 2.
  if (index > 0) {
    std::vector<D88Part> parts = d88_chain(image->bytes);
    if (parts.size() < 2 || index >= parts.size()) {
      return image_fail(image, htextf("the file holds no disk %u", unsigned(index + 1)));
    }
    // The cut must come before open_d88, since sector offsets are later added to the start of
    // image->bytes.
    image->bytes.cut(size_t(parts[index].start), size_t(parts[index].size));
    int rc = open_d88(image);
    // Marking filler needs the sector index, so it follows a successful open only.
    if (rc == IMAGE_OK) image_mark_filler(image);
    return rc;
  }
  int rc = parse_one(image, file_name);
  if (rc == IMAGE_OK) image_mark_filler(image);
  return rc;
}

// A flux image (a file with an SCP or HFE signature, or a folder of
// KryoFlux streams): 1 when host_path is one (opened, or failed with its
// reason), 0 when it is none.
int open_flux_path(const char* host_path, DiskImage* image, int* rc) {
  // *rc is written only when 1 is returned. A path that cannot be examined gives 0, which leaves
  // it to read_file to report the error.
  struct stat st;
  if (stat(host_path, &st) != 0) return 0;
  if (S_ISREG(st.st_mode)) {
    uint8_t head[8] = {};
    int fd = open(host_path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 0;
    ssize_t got = read(fd, head, sizeof head);
    close(fd);
    // Only the bytes really read are judged, so a file shorter than 8 bytes is not matched against
    // the zeros behind it.
    if (got <= 0 || !flux_signature(head, size_t(got))) return 0;
  } else if (!S_ISDIR(st.st_mode)) {
    return 0;
  }
  // The disk is built apart and moved into the image only after it has opened, because image_fail
  // does not clear image->flux.
  auto flux = std::make_shared<FluxDisk>();
  if (flux_open(host_path, flux.get()) != FLUX_OK) {
    // read_file then refuses the folder with "is not a file".
    if (S_ISDIR(st.st_mode)) return 0;   // a folder that is no KryoFlux set: the usual complaint
    *rc = image_fail(image, flux->reason);
    return 1;
  }
  image->kind = IMAGE_KIND_FLUX;
  // The geometry is copied before the move, which leaves flux empty.
  image->geometry = flux->geometry;
  image->flux = std::move(flux);
  *rc = IMAGE_OK;
  return 1;
}

// Reads the whole file (a block device reports no size: to its end, never
// past the cap) into image->file_bytes, which image->bytes then views. 0,
// or IMAGE_NO_DISK with the reason.
int read_file(const char* host_path, DiskImage* image) {
  // Non-blocking, so that a FIFO in the disk folder cannot stall the open.
  int fd = open(host_path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return image_fail(image, htextf("cannot be opened (%s)", strerror(errno)));
  struct stat st;
  // The open descriptor is examined, not the path, so the thing checked is the thing read even if
  // the path changes meanwhile.
  if (fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
    close(fd);
    return image_fail(image, htext("is not a file"));
  }
  // Refused by its stated size before any buffer is allocated; a device is caught by the count in
  // the loop.
  if (S_ISREG(st.st_mode) && uint64_t(st.st_size) > IMAGE_MAX_BYTES) {
    close(fd);
    return image_fail(image, too_large(uint64_t(st.st_size)));
  }
  // A file's size is known: it is read into a buffer of that size, which
  // then needs neither growing nor shrinking.
  auto file = std::make_shared<ImageFileBytes>();
  std::vector<uint8_t>& b = file->memory;
  size_t have = 0;
  // The extra byte leaves room for the read that reports the end of the file. Without it the
  // buffer would be full after the last byte and would grow by 1 MiB just to learn that nothing
  // follows.
  if (S_ISREG(st.st_mode)) b.resize(size_t(st.st_size) + 1);
  for (;;) {
    // A read into no space returns 0 and would pass for the end of the file, so there must be
    // room. A regular file needs more only if it grew after fstat; a device gets another 1 MiB
    // once less than 64 KiB is left.
    if (b.size() - have == 0 || (b.size() - have < 65536 && !S_ISREG(st.st_mode)))
      b.resize(have + (1u << 20));
    ssize_t got = read(fd, b.data() + have, b.size() - have);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // errno is saved because close may change it.
      int e = errno;
      close(fd);
      return image_fail(image, htextf("cannot be read (%s)", strerror(e)));
    }
    if (got == 0) break;
    have += size_t(got);
    // One read may go past the limit; parse_one's size check then refuses the image.
    if (have > IMAGE_MAX_BYTES) break;
  }
  // The file's identity is kept only when it is what it was before the
  // read: a file changed while it was read has none that a later look could
  // check the bytes against.
  struct stat after;
  if (S_ISREG(st.st_mode) && fstat(fd, &after) == 0 && image_file_id(after) == image_file_id(st) &&
      have == uint64_t(st.st_size))
    file->file = image_file_id(st);
  close(fd);
  // Drops the unused tail, for a regular file normally the one spare byte. Only a device's buffer,
  // which can have up to 1 MiB to spare, is worth reallocating.
  b.resize(have);
  if (!S_ISREG(st.st_mode)) b.shrink_to_fit();
  // The view is made before the move, which leaves file null.
  image->bytes.view(file);
  image->file_bytes = std::move(file);
  return IMAGE_OK;
}

}  // namespace

// Clears what marks an image as usable, so that later reads find no sectors, and returns the code
// so that callers can fail in one statement. image->bytes, file_bytes and flux are left as they
// are.
int image_fail(DiskImage* image, const std::string& why) {
  image->kind = IMAGE_KIND_NONE;
  image->geometry = {};
  image->sectors.clear();
  image->reason = why;
  return IMAGE_NO_DISK;
}

int image_open(const char* host_path, DiskImage* image) { return image_open_disk(host_path, 0, image); }

// Flux is tried before read_file because the IMAGE_MAX_BYTES limit there is not applied to flux
// files. flux_rc has a value only when open_flux_path returns 1.
int image_open_disk(const char* host_path, uint32_t index, DiskImage* image) {
  *image = DiskImage();
  int flux_rc;
  if (open_flux_path(host_path, image, &flux_rc)) {
    // A flux image is a single disk, so a higher index fails. If the flux itself did not open, its
    // own reason is kept instead.
    if (index == 0 || flux_rc != IMAGE_OK) return flux_rc;
    *image = DiskImage();
    return image_fail(image, htextf("the file holds no disk %u", unsigned(index + 1)));
  }
  if (read_file(host_path, image) != IMAGE_OK) return IMAGE_NO_DISK;
  return parse(image, host_path, index);
}

// IMAGE_NOT_SEALED means that the descriptor could not serve as such an image: the image is then
// blank and has no reason, and the caller may try another way. Any other result is that of parse.
int image_open_sealed(int fd, const ImageFileId& file, const char* file_name, uint32_t index,
                      DiskImage* image) {
  *image = DiskImage();
  // A memory file holds the bytes of an image file read whole: never a flux
  // image, whose files are not read whole.
  if (file.size == 0 || file.size > IMAGE_MAX_BYTES) return IMAGE_NOT_SEALED;
  // Works on a duplicate, so the caller's descriptor stays open and its own.
  const int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  std::shared_ptr<const ImageFileBytes> m;
  if (own < 0 || image_map_sealed(own, size_t(file.size), file, &m) != IMAGE_MAP_OK) {
    // Closed here only when the mapping failed; after a success own is no longer this function's
    // to close.
    if (own >= 0) close(own);
    return IMAGE_NOT_SEALED;
  }
  if (flux_signature(m->data(), m->size())) return IMAGE_NOT_SEALED;
  image->bytes.view(m);
  image->file_bytes = std::move(m);
  return parse(image, file_name, index);
}

int image_open_bytes(const uint8_t* data, size_t size, const char* file_name, DiskImage* image) {
  return image_open_bytes_disk(data, size, file_name, 0, image);
}

int image_open_bytes_disk(const uint8_t* data, size_t size, const char* file_name, uint32_t index,
                          DiskImage* image) {
  *image = DiskImage();
  // Tested before the size limit, which does not apply to flux.
  if (flux_signature(data, size)) {
    auto flux = std::make_shared<FluxDisk>();
    // A higher index is refused without opening the flux, so the message below must not take
    // flux->reason in that case.
    if (index > 0 || flux_open_bytes(data, size, flux.get()) != FLUX_OK) {
      return image_fail(image, index > 0 ? htextf("the file holds no disk %u", unsigned(index + 1)) : flux->reason);
    }
    image->kind = IMAGE_KIND_FLUX;
    image->geometry = flux->geometry;
    image->flux = std::move(flux);
    return IMAGE_OK;
  }
  if (size > IMAGE_MAX_BYTES) return image_fail(image, too_large(size));
  // The bytes are copied, so for an image that is not flux the caller may release data afterwards.
  image->bytes.owned().assign(data, data + size);
  return parse(image, file_name, index);
}

uint32_t image_disk_count_bytes(const uint8_t* data, size_t size) {
  uint64_t pos = 0;
  uint32_t count = 0;
  // 0x2A0 bytes must remain before a header is looked at. Each accepted header gives its disk's
  // size at 0x1C, which leads to the next one; the loop ends only if d88_header_ok refuses a size
  // of 0.
  while (pos + 0x2A0 <= size && d88_header_ok(data + pos, pos, size)) {
    pos += le32(data + pos + 0x1C);
    count++;
  }
  // Anything that is not a chain counts as one disk, an unknown or empty file included; whether it
  // opens is for the open functions to say.
  return count > 1 ? count : 1;
}

// Does the walk of image_disk_count_bytes on a file, fetching 32 bytes per disk instead of the
// whole content. A file that cannot be opened or is too large counts as 1, so that opening it can
// give the reason.
uint32_t image_disk_count(const char* host_path) {
  int fd = open(host_path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 1;
  struct stat st;
  uint32_t count = 0;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) <= IMAGE_MAX_BYTES) {
    const uint64_t size = uint64_t(st.st_size);
    uint64_t pos = 0;
    // Just long enough for the size dword at 0x1C to 0x1F; d88_header_ok must not look beyond
    // these 32 bytes.
    uint8_t h[0x20];
    while (pos + 0x2A0 <= size && pread(fd, h, sizeof h, off_t(pos)) == ssize_t(sizeof h) &&
           d88_header_ok(h, pos, size)) {
      pos += le32(h + 0x1C);
      count++;
    }
  }
  close(fd);
  return count > 1 ? count : 1;
}

// Takes the shape from the caller and does no detection, so bytes that happen to look like a
// container are still read as plain sectors. The size must match exactly.
int image_open_flat(const uint8_t* data, size_t size, const ImageGeometry& geometry,
                    DiskImage* image) {
  *image = DiskImage();
  uint64_t need = uint64_t(geometry.cylinders) * geometry.heads * geometry.sectors * geometry.sector_size;
  if (!valid_geometry(geometry) || need != size || size > IMAGE_MAX_BYTES) {
    return image_fail(image, htext("the size does not match the geometry"));
  }
  image->bytes.owned().assign(data, data + size);
  image->geometry = geometry;
  open_raw(image, 0);
  image_mark_filler(image);
  return IMAGE_OK;
}

// *data points into the image's own memory and is good only as long as that is. A sector with any
// status but good, filler included, is refused; without flux, *data is then left untouched.
int image_read_sector(const DiskImage* image, uint32_t lba, const uint8_t** data) {
  if (image->flux) return flux_read_sector(image->flux.get(), lba, data) == FLUX_OK ? IMAGE_OK : IMAGE_UNREADABLE;
  if (lba >= image->sectors.size() || image->sectors[lba].status != IMAGE_SECTOR_GOOD) return IMAGE_UNREADABLE;
  *data = image->bytes.data() + image->sectors[lba].offset;
  return IMAGE_OK;
}

uint32_t image_sector_count(const DiskImage* image) {
  return image->flux ? flux_sector_count(image->flux.get()) : uint32_t(image->sectors.size());
}

int image_sector_status(const DiskImage* image, uint32_t lba) {
  if (image->flux) {
    const uint8_t* p;
    // The read comes first because it decodes the track if need be; before that, the stored status
    // says nothing about the sector.
    if (flux_read_sector(image->flux.get(), lba, &p) == FLUX_OK) return IMAGE_SECTOR_GOOD;
    // An LBA past the end fails the read too and must not index the status list.
    if (lba >= image->flux->status.size()) return IMAGE_SECTOR_MISSING;
    switch (image->flux->status[lba]) {
      case FLUX_SECTOR_BAD_CRC: return IMAGE_SECTOR_CRC_ERROR;
      case FLUX_SECTOR_CONFLICT: return IMAGE_SECTOR_CONFLICT;
      default: return IMAGE_SECTOR_MISSING;
    }
  }
  return lba < image->sectors.size() ? int(image->sectors[lba].status) : int(IMAGE_SECTOR_MISSING);
}

std::string image_sector_name(const DiskImage* image, uint32_t lba) {
  if (image->flux) return lba < flux_sector_count(image->flux.get()) ? flux_sector_name(image->flux.get(), lba) : "";
  if (lba >= image->sectors.size()) return "";
  // C, H and R come from the sector's own index entry and are not worked out from the LBA.
  const ImageSector& s = image->sectors[lba];
  return "C" + std::to_string(s.c) + " H" + std::to_string(s.h) + " R" + std::to_string(s.r);
}

const char* image_status_name(int status) {
  switch (status) {
    case IMAGE_SECTOR_GOOD: return "good";
    case IMAGE_SECTOR_MARKED_BAD: return "marked bad";
    case IMAGE_SECTOR_MISSING: return "missing";
    case IMAGE_SECTOR_FILLER: return "filler";
    case IMAGE_SECTOR_CRC_ERROR: return "CRC error";
    case IMAGE_SECTOR_CONFLICT: return "conflict";
    default: return "unknown";
  }
}

// An image that failed to open has no sectors and so also gives an empty list: check that it
// opened before reading empty as all good.
std::vector<uint32_t> image_unreadable_sectors(const DiskImage* image) {
  std::vector<uint32_t> out;
  if (image->flux) flux_decode_all(image->flux.get());
  for (uint32_t lba = 0; lba < image_sector_count(image); lba++)
    if (image_sector_status(image, lba) != IMAGE_SECTOR_GOOD) out.push_back(lba);
  return out;
}

// Goes by the name alone, without touching the file.
bool image_name_is_image(const char* file_name) { return extension_kind(file_name) != EXT_NONE; }

int image_geometry_for_size(uint64_t size, ImageGeometry* geometry, uint32_t* header) {
  for (const auto& r : kRawSizes) {
    if (r.size == size) {
      *geometry = r.geometry;
      // header may be null when only the geometry is wanted. Neither output is written when the
      // size is unknown.
      if (header) *header = r.header;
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
    case IMAGE_KIND_NFD1: return "NFD r1";
    case IMAGE_KIND_FDD: return "FDD";
    case IMAGE_KIND_DCP: return "DCP";
    case IMAGE_KIND_DIM: return "DIM";
    case IMAGE_KIND_FLUX: return "flux";
    default: return "none";
  }
}

std::string image_description(const DiskImage* image) {
  if (image->flux) return flux_description(image->flux.get());
  const ImageGeometry& g = image->geometry;
  // Counts sector data only, so a 2HD image reads "raw 1232 KB (77x2x8x1024)" with or without the
  // 256-byte header.
  uint64_t kb = uint64_t(g.cylinders) * g.heads * g.sectors * g.sector_size / 1024;
  return std::string(image_kind_name(image->kind)) + " " + std::to_string(kb) + " KB (" +
         std::to_string(g.cylinders) + "x" + std::to_string(g.heads) + "x" +
         std::to_string(g.sectors) + "x" + std::to_string(g.sector_size) + ")";
}
