#include "platform/disk/image.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/disk/imagewrite.h"
#include "platform/disk/testutil_disk.h"

namespace {

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = uint8_t(v >> (8 * i));
}
uint32_t get32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

// The sample disk in every container. Its last three tracks are blank
// (E5h), as a formatted disk's unused tracks are, so that the containers
// that leave blank tracks out do so.
struct Containers {
  FatWriter w;
  ImageGeometry g;
  std::vector<uint8_t> fdi, d88, d88_reversed, nfd, nfd_reversed, nfd1, nfd1_retries, fdd, fdd_scrambled,
      dcp, dcp_all, dim, dim_sparse;
  explicit Containers(const FatLayout& layout) {
    disk_make_sample(&w, layout);
    g = fatw_geometry(&w);
    const size_t track = size_t(g.sectors) * g.sector_size;
    std::fill(w.image.end() - 3 * track, w.image.end(), 0xE5);
    const uint8_t* flat = w.image.data();
    size_t n = w.image.size();
    EXPECT_EQ(image_write_fdi(flat, n, g, &fdi), 0);
    EXPECT_EQ(image_write_d88(flat, n, g, D88Options{"SAMPLE", nullptr, false}, &d88), 0);
    EXPECT_EQ(image_write_d88(flat, n, g, D88Options{"SAMPLE", nullptr, true}, &d88_reversed), 0);
    EXPECT_EQ(image_write_nfd0(flat, n, g, false, &nfd), 0);
    EXPECT_EQ(image_write_nfd0(flat, n, g, true, &nfd_reversed), 0);
    NfdOptions r1;
    EXPECT_EQ(image_write_nfd(flat, n, g, r1, &nfd1), 0);
    r1.retries = 2, r1.special_reads = true, r1.reverse = true;
    EXPECT_EQ(image_write_nfd(flat, n, g, r1, &nfd1_retries), 0);
    EXPECT_EQ(image_write_fdd(flat, n, g, FddOptions{}, &fdd), 0);
    EXPECT_EQ(image_write_fdd(flat, n, g, FddOptions{nullptr, true}, &fdd_scrambled), 0);
    EXPECT_EQ(image_write_dcp(flat, n, g, false, &dcp), 0);
    EXPECT_EQ(image_write_dcp(flat, n, g, true, &dcp_all), 0);
    EXPECT_EQ(image_write_dim(flat, n, g, false, &dim), 0);
    EXPECT_EQ(image_write_dim(flat, n, g, true, &dim_sparse), 0);
  }
};

void expect_same_sectors(const DiskImage& image, const std::vector<uint8_t>& flat, uint32_t sector_size) {
  ASSERT_EQ(image_sector_count(&image) * size_t(sector_size), flat.size());
  for (uint32_t lba = 0; lba < image_sector_count(&image); lba++) {
    const uint8_t* s;
    ASSERT_EQ(image_read_sector(&image, lba, &s), IMAGE_OK) << lba;
    ASSERT_EQ(memcmp(s, &flat[size_t(lba) * sector_size], sector_size), 0) << "sector " << lba;
  }
  const uint8_t* s;
  EXPECT_EQ(image_read_sector(&image, image_sector_count(&image), &s), IMAGE_UNREADABLE);
}

TEST(ImageContainers, ContentDecidesOverTheNameAndEverySectorIsFound) {
  for (const FatLayout* layout : {&FAT_LAYOUT_2HD, &FAT_LAYOUT_1440}) {
    Containers c(*layout);
    struct {
      const char* name;
      const std::vector<uint8_t>* bytes;
      int kind;
    } cases[] = {
        {"disk.hdm", &c.w.image, IMAGE_KIND_RAW},   {"DISK.XDF", &c.w.image, IMAGE_KIND_RAW},
        {"disk.fdd", &c.w.image, IMAGE_KIND_RAW},   {"disk.fdi", &c.fdi, IMAGE_KIND_FDI},
        {"disk.D88", &c.fdi, IMAGE_KIND_FDI},       {"disk.d88", &c.d88, IMAGE_KIND_D88},
        {"disk.img", &c.d88, IMAGE_KIND_D88},       {"disk.88d", &c.d88_reversed, IMAGE_KIND_D88},
        {"disk.nfd", &c.nfd, IMAGE_KIND_NFD0},      {"disk", &c.nfd_reversed, IMAGE_KIND_NFD0},
        {"disk.nfd", &c.nfd1, IMAGE_KIND_NFD1},     {"disk.img", &c.nfd1_retries, IMAGE_KIND_NFD1},
        {"disk.fdd", &c.fdd, IMAGE_KIND_FDD},       {"disk", &c.fdd_scrambled, IMAGE_KIND_FDD},
        {"disk.dcp", &c.dcp, IMAGE_KIND_DCP},       {"disk.dcu", &c.dcp_all, IMAGE_KIND_DCP},
        {"disk", &c.dcp, IMAGE_KIND_DCP},           {"disk.dim", &c.dim, IMAGE_KIND_DIM},
        {"disk.hdm", &c.dim_sparse, IMAGE_KIND_DIM},
    };
    for (const auto& k : cases) {
      SCOPED_TRACE(std::string(k.name) + " " + std::to_string(layout->total_sectors));
      DiskImage image;
      ASSERT_EQ(image_open_bytes(k.bytes->data(), k.bytes->size(), k.name, &image), IMAGE_OK) << image.reason;
      EXPECT_EQ(image.kind, k.kind);
      EXPECT_EQ(image.geometry.cylinders, c.g.cylinders);
      EXPECT_EQ(image.geometry.heads, 2u);
      EXPECT_EQ(image.geometry.sectors, c.g.sectors);
      EXPECT_EQ(image.geometry.sector_size, c.g.sector_size);
      expect_same_sectors(image, c.w.image, c.g.sector_size);
    }
  }
  DiskImage image;
  Containers c(FAT_LAYOUT_2HD);
  ASSERT_EQ(image_open_bytes(c.d88.data(), c.d88.size(), "a.d88", &image), IMAGE_OK);
  EXPECT_EQ(image_description(&image), "D88 1232 KB (77x2x8x1024)");
  // The blank tracks were left out where a container can.
  const size_t track = 8 * 1024;
  EXPECT_EQ(c.dcp.size(), 0xA2 + c.w.image.size() - 3 * track);
  EXPECT_EQ(c.dim_sparse.size(), 0x100 + c.w.image.size() - 3 * track);
  EXPECT_LT(c.fdd.size(), 50172 + c.w.image.size() / 2);   // the blank sectors are fill bytes
}

TEST(ImageContainers, RawImagesAreToldBySize) {
  struct {
    size_t size;
    ImageGeometry g;
  } cases[] = {
      {1261568, {77, 2, 8, 1024}}, {1474560, {80, 2, 18, 512}}, {1228800, {80, 2, 15, 512}},
      {737280, {80, 2, 9, 512}},   {655360, {80, 2, 8, 512}},   {1277952, {78, 2, 8, 1024}},
      {1310720, {80, 2, 8, 1024}}, {1343488, {82, 2, 8, 1024}}, {1419264, {77, 2, 9, 1024}},
      {1261824, {77, 2, 8, 1024}},
  };
  for (const auto& k : cases) {
    std::vector<uint8_t> bytes = disk_pattern(k.size, 4);
    DiskImage image;
    ASSERT_EQ(image_open_bytes(bytes.data(), bytes.size(), "x.ima", &image), IMAGE_OK) << k.size;
    EXPECT_EQ(image.kind, IMAGE_KIND_RAW);
    EXPECT_EQ(image.geometry.cylinders, k.g.cylinders);
    EXPECT_EQ(image.geometry.sectors, k.g.sectors);
    EXPECT_EQ(image.geometry.sector_size, k.g.sector_size);
    // The last sector is the file's last bytes: a 256-byte header comes first.
    const uint8_t* s;
    ASSERT_EQ(image_read_sector(&image, image_sector_count(&image) - 1, &s), IMAGE_OK);
    EXPECT_EQ(memcmp(s, &bytes[k.size - k.g.sector_size], k.g.sector_size), 0) << k.size;
    ASSERT_EQ(image_read_sector(&image, 0, &s), IMAGE_OK);
    EXPECT_EQ(s - image.bytes.data(), k.size == 1261824 ? 256 : 0);
  }
  std::vector<uint8_t> odd(1261568 + 512);   // between the sizes: no disk
  DiskImage image;
  EXPECT_EQ(image_open_bytes(odd.data(), odd.size(), "x.hdm", &image), IMAGE_NO_DISK);
}

// Files that are no disk: each refused with its reason, nothing indexed.
TEST(ImageContainers, HostileAndForeignFilesAreNoDiskWithAReason) {
  Containers c(FAT_LAYOUT_2HD);
  auto with = [](std::vector<uint8_t> b, size_t at, uint32_t v) {
    put32(b, at, v);
    return b;
  };
  std::vector<uint8_t> d88_cut(c.d88.begin(), c.d88.end() - 1000);
  std::vector<uint8_t> fdi_cut(c.fdi.begin(), c.fdi.end() - 1);
  std::vector<uint8_t> nfd_cut(c.nfd.begin(), c.nfd.end() - 1);
  std::vector<uint8_t> nfd_r1 = c.nfd, nfd_heads = c.nfd, nfd_code = c.nfd;
  nfd_r1[13] = '1';   // an r0 table read as r1: its track offsets are sector IDs
  nfd_heads[0x115] = 3;
  nfd_code[0x120 + 3] = 9;
  std::vector<uint8_t> d88_many = c.d88;   // track 0 claims 300 sectors
  d88_many[0x2B0 + 4] = 300 & 0xFF, d88_many[0x2B0 + 5] = 300 >> 8;
  std::vector<uint8_t> d88_long = c.d88;   // the last sector's data runs off the disk
  d88_long[d88_long.size() - 1024 - 2] = 0xFF, d88_long[d88_long.size() - 1024 - 1] = 0xFF;
  std::vector<uint8_t> junk = disk_pattern(1000, 9);
  std::vector<uint8_t> empty;
  // A consistent FDI header claiming 1 GB (255x2x255x8192) on a small file.
  std::vector<uint8_t> fdi_huge = with(with(with(with(with(c.fdi, 12, 1065369600), 16, 8192), 20, 255), 24, 2), 28, 255);

  struct {
    const char* label;
    const char* name;
    std::vector<uint8_t> bytes;
    const char* reason;
  } cases[] = {
      {"truncated d88", "a.d88", d88_cut, "shorter than its D88 header says"},
      {"d88 claims 1 GB", "a.d88", with(c.d88, 0x1C, 1u << 30), "shorter than its D88 header says"},
      {"d88 track offset into the header", "a.d88", with(c.d88, 0x20 + 4 * 5, 0x100), "track 5 offset 256 is inside the header"},
      {"d88 track offset on its own entry", "a.d88", with(with(c.d88, 0x2AC, 0x2AC), 0x20, 0x2B0), "inside the header"},
      {"d88 track offset past the end", "a.d88", with(c.d88, 0x20 + 4 * 7, uint32_t(c.d88.size())), "past the end of the disk"},
      {"d88 sector header past the end", "a.d88", with(c.d88, 0x20 + 4 * 153, uint32_t(c.d88.size() - 8)), "a sector header is past the end"},
      {"d88 too many sectors", "a.d88", d88_many, "claims 300 sectors"},
      {"d88 sector data past the end", "a.d88", d88_long, "sector data past the end of the disk"},
      {"d88 smaller than its header", "a.d88", with(c.d88, 0x1C, 0x100), "smaller than its header"},
      {"truncated fdi", "a.fdi", fdi_cut, "shorter than its FDI header says"},
      {"fdi header size past the end", "a.fdi", with(c.fdi, 8, 0x40000000), "FDI header size 1073741824 is past the end"},
      {"fdi claims 1 GB of data", "a.fdi", fdi_huge, "shorter than its FDI header says"},
      {"fdi data size off its geometry", "a.fdi", with(c.fdi, 12, 1000), "does not match its geometry"},
      {"fdi geometry of no floppy", "a.fdi", with(c.fdi, 16, 1000), "not a floppy's"},
      {"truncated nfd", "a.nfd", nfd_cut, "shorter than its NFD sectors need"},
      {"nfd header size past the end", "a.nfd", with(c.nfd, 0x110, 0x7FFFFFFF), "is past the end of the file"},
      {"nfd header size into its table", "a.nfd", with(c.nfd, 0x110, 0x200), "inside its sector table"},
      {"nfd with three heads", "a.nfd", nfd_heads, "heads field 3"},
      {"nfd sector size code 9", "a.nfd", nfd_code, "size code 9"},
      {"nfd r0 signed r1", "a.nfd", nfd_r1, "header at"},
      {"nfd r1 IDs past its header", "a.nfd", with(c.nfd1, 0x3C0, 0xFFFF), "sector IDs run past the header"},
      {"nfd r1 cut", "a.nfd", std::vector<uint8_t>(c.nfd1.begin(), c.nfd1.end() - 1), "shorter than its NFD sectors need"},
      {"fdd cut into its table", "a.fdd", std::vector<uint8_t>(c.fdd.begin(), c.fdd.begin() + 40000), "shorter than an FDD header"},
      {"dcp cut", "a.dcp", std::vector<uint8_t>(c.dcp.begin(), c.dcp.end() - 1), "fits neither its track map nor every track"},
      {"dim cut", "a.dim", std::vector<uint8_t>(c.dim.begin(), c.dim.end() - 1), "fits neither its 154 flagged tracks"},
      {"nfd without its signature", "a.nfd", junk, "no NFD signature"},
      {"junk with a raw extension", "a.hdm", junk, "not a disk image (1000 bytes"},
      {"empty file", "a.img", empty, "not a disk image (0 bytes"},
      {"fdd without its signature", "a.fdd", junk, "no FDD signature"},
      {"dim without its signature", "a.dim", junk, "no DIM signature"},
      {"raw image one byte short", "a.hdm", std::vector<uint8_t>(c.w.image.begin(), c.w.image.end() - 1), "not a disk image"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.label);
    DiskImage image;
    ASSERT_EQ(image_open_bytes(k.bytes.data(), k.bytes.size(), k.name, &image), IMAGE_NO_DISK);
    EXPECT_NE(image.reason.find(k.reason), std::string::npos) << image.reason;
    EXPECT_EQ(image.kind, IMAGE_KIND_NONE);
    EXPECT_EQ(image_sector_count(&image), 0u);
    const uint8_t* s;
    EXPECT_EQ(image_read_sector(&image, 0, &s), IMAGE_UNREADABLE);
  }
  std::vector<uint8_t> big(IMAGE_MAX_BYTES + 1);
  DiskImage image;
  EXPECT_EQ(image_open_bytes(big.data(), big.size(), "a.img", &image), IMAGE_NO_DISK);
  EXPECT_NE(image.reason.find("too large"), std::string::npos);
}

TEST(ImageD88, StatusOtherThan00hOr10hAndMissingSectorsAreUnreadable) {
  FatWriter w;
  disk_make_sample(&w, FAT_LAYOUT_2HD);
  ImageGeometry g = fatw_geometry(&w);
  std::vector<int> status(g.cylinders * g.heads * g.sectors, 0);
  status[20] = 0x10;    // deleted data: read as it stands
  status[21] = 0xB0;    // data CRC error
  status[22] = 0xA0;    // ID CRC error
  status[23] = -1;      // not in the file
  status[100] = 0xE0;
  for (bool reverse : {false, true}) {
    std::vector<uint8_t> d88;
    ASSERT_EQ(image_write_d88(w.image.data(), w.image.size(), g, D88Options{"", &status, reverse}, &d88), 0);
    DiskImage image;
    ASSERT_EQ(image_open_bytes(d88.data(), d88.size(), "bad.d88", &image), IMAGE_OK) << image.reason;
    EXPECT_EQ(image.geometry.sectors, 8u);
    for (uint32_t lba = 0; lba < image_sector_count(&image); lba++) {
      const uint8_t* s;
      bool bad = status[lba] != 0 && status[lba] != 0x10;
      ASSERT_EQ(image_read_sector(&image, lba, &s), bad ? IMAGE_UNREADABLE : IMAGE_OK) << lba;
      if (!bad) {
        ASSERT_EQ(memcmp(s, &w.image[lba * 1024u], 1024), 0) << lba;
      }
    }
  }
}

TEST(ImageD88, IdsNotFileOrderAndTheShortHeaderOfSomeFiles) {
  Containers c(FAT_LAYOUT_2HD);
  // Sector 3 of track 0 answers to R = 9: sector 3 is missing, no sector 9 is wanted.
  std::vector<uint8_t> renumbered = c.d88;
  renumbered[0x2B0 + 2 * (16 + 1024) + 2] = 9;
  DiskImage image;
  ASSERT_EQ(image_open_bytes(renumbered.data(), renumbered.size(), "a.d88", &image), IMAGE_OK);
  const uint8_t* s;
  EXPECT_EQ(image_read_sector(&image, 2, &s), IMAGE_UNREADABLE);
  EXPECT_EQ(image_read_sector(&image, 3, &s), IMAGE_OK);
  // An ID with the other head's number is not the sector the controller asks for.
  std::vector<uint8_t> wrong_head = c.d88;
  wrong_head[0x2B0 + 1] = 1;
  ASSERT_EQ(image_open_bytes(wrong_head.data(), wrong_head.size(), "a.d88", &image), IMAGE_OK);
  EXPECT_EQ(image_read_sector(&image, 0, &s), IMAGE_UNREADABLE);

  // A table of 160 tracks ending at 2A0h: every offset 16 bytes lower.
  std::vector<uint8_t> short_header(c.d88.begin(), c.d88.begin() + 0x2A0);
  short_header.insert(short_header.end(), c.d88.begin() + 0x2B0, c.d88.end());
  for (int t = 0; t < 160; t++) {
    uint32_t off = get32(short_header, 0x20 + 4 * t);
    if (off) put32(short_header, 0x20 + 4 * t, off - 16);
  }
  put32(short_header, 0x1C, uint32_t(short_header.size()));
  ASSERT_EQ(image_open_bytes(short_header.data(), short_header.size(), "a.d98", &image), IMAGE_OK) << image.reason;
  expect_same_sectors(image, c.w.image, 1024);

  // Two disks in one file: the first is read.
  std::vector<uint8_t> two = c.d88;
  two.insert(two.end(), c.d88.begin(), c.d88.end());
  ASSERT_EQ(image_open_bytes(two.data(), two.size(), "two.d88", &image), IMAGE_OK) << image.reason;
  expect_same_sectors(image, c.w.image, 1024);
}

TEST(ImageOpen, HostFilesSymlinksAndWhatIsNoFile) {
  DiskTempDir dir;
  Containers c(FAT_LAYOUT_1440);
  ASSERT_EQ(image_save(dir.path("disk.d88").c_str(), c.d88), 0);
  ASSERT_EQ(symlink("disk.d88", dir.path("link.d88").c_str()), 0);
  ASSERT_EQ(mkfifo(dir.path("pipe.d88").c_str(), 0644), 0);
  ASSERT_EQ(mkdir(dir.path("folder.d88").c_str(), 0755), 0);
  ASSERT_EQ(image_save(dir.path("huge.img").c_str(), {}), 0);
  ASSERT_EQ(truncate(dir.path("huge.img").c_str(), off_t(IMAGE_MAX_BYTES) + 1), 0);

  for (const char* name : {"disk.d88", "link.d88"}) {
    DiskImage image;
    ASSERT_EQ(image_open(dir.path(name).c_str(), &image), IMAGE_OK) << image.reason;
    EXPECT_EQ(image.kind, IMAGE_KIND_D88);
    expect_same_sectors(image, c.w.image, 512);
  }
  struct {
    const char* name;
    const char* reason;
  } refused[] = {
      {"pipe.d88", "is not a file"},
      {"folder.d88", "is not a file"},
      {"huge.img", "too large (16777217 bytes"},
      {"missing.d88", "cannot be opened (No such file or directory)"},
  };
  for (const auto& k : refused) {
    DiskImage image;
    EXPECT_EQ(image_open(dir.path(k.name).c_str(), &image), IMAGE_NO_DISK) << k.name;
    EXPECT_NE(image.reason.find(k.reason), std::string::npos) << k.name << ": " << image.reason;
  }
}

TEST(ImageOpen, ImageNamesByExtensionInAnyCase) {
  for (const char* name : {"a.hdm", "A.TFD", "x.Xdf", "d.dup", "d.hdb", "d.img", "d.IMA", "d.fdi",
                           "d.d88", "d.D98", "d.88D", "d.nfd", "d.FDD", ".d88", "d.d77", "d.DIM",
                           "d.dcp", "d.dcu", "d.2hd", "d.hd5", "d.dsk"}) {
    EXPECT_TRUE(image_name_is_image(name)) << name;
  }
  for (const char* name : {"d88", "disk", "a.txt", "a.d88.bak", "a.hd", ""}) {
    EXPECT_FALSE(image_name_is_image(name)) << name;
  }
}

// Every container reads the same from a sealed memory file as from memory,
// those whose readers add sectors of fill bytes (DCP, DIM with tracks left
// out) and a later disk of a file of several included; a descriptor that is
// no memory file sealed against every change, or of another size, is not
// mapped.
TEST(ImageSealed, EveryContainerReadsTheSameFromASealedMemoryFile) {
  Containers c(FAT_LAYOUT_2HD);
  std::vector<uint8_t> two = c.d88;
  two.insert(two.end(), c.d88_reversed.begin(), c.d88_reversed.end());
  const struct {
    const char* name;
    const std::vector<uint8_t>* bytes;
    uint32_t index;
  } cases[] = {
      {"disk.hdm", &c.w.image, 0}, {"disk.fdi", &c.fdi, 0},          {"disk.d88", &c.d88, 0},
      {"two.d88", &two, 1},        {"disk.nfd", &c.nfd1_retries, 0}, {"disk.fdd", &c.fdd_scrambled, 0},
      {"disk.dcp", &c.dcp, 0},     {"disk.dim", &c.dim_sparse, 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const int fd = image_seal_bytes(k.bytes->data(), k.bytes->size());
    ASSERT_GE(fd, 0);
    ImageFileId id;
    id.size = k.bytes->size();
    DiskImage sealed, memory;
    ASSERT_EQ(image_open_sealed(fd, id, k.name, k.index, &sealed), IMAGE_OK) << sealed.reason;
    close(fd);   // the image keeps a descriptor of its own
    ASSERT_EQ(image_open_bytes_disk(k.bytes->data(), k.bytes->size(), k.name, k.index, &memory), IMAGE_OK);
    EXPECT_EQ(sealed.kind, memory.kind);
    ASSERT_TRUE(sealed.file_bytes);
    EXPECT_EQ(sealed.file_bytes->size(), k.bytes->size());
    expect_same_sectors(sealed, c.w.image, c.g.sector_size);
    EXPECT_EQ(memcmp(sealed.file_bytes->data(), k.bytes->data(), k.bytes->size()), 0);   // as it was
  }

  DiskImage image;
  ImageFileId id;
  id.size = c.d88.size();
  const int unsealed = memfd_create("test", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  ASSERT_EQ(write(unsealed, c.d88.data(), c.d88.size()), ssize_t(c.d88.size()));
  EXPECT_EQ(image_open_sealed(unsealed, id, "disk.d88", 0, &image), IMAGE_NOT_SEALED);
  ASSERT_EQ(fcntl(unsealed, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW), 0);   // still writable
  EXPECT_EQ(image_open_sealed(unsealed, id, "disk.d88", 0, &image), IMAGE_NOT_SEALED);
  close(unsealed);
  const int fd = image_seal_bytes(c.d88.data(), c.d88.size());
  id.size--;
  EXPECT_EQ(image_open_sealed(fd, id, "disk.d88", 0, &image), IMAGE_NOT_SEALED);
  close(fd);
}

}  // namespace
