/*
 * Tests the FAT reader on small disks built in memory and then damaged byte by byte. Most tests
 * make a Sample, patch its image, mount it and compare look-ups and reads with the pattern the
 * files were filled with. Patches to the image have to come before the mount, which copies the
 * allocation table into the volume. The cases run from plain mounting and path look-up to
 * Shift-JIS names, broken chains, unreadable sectors and a FAT16 disk.
 */
#include "platform/disk/fat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/disk/imagewrite.h"
#include "platform/disk/testutil_disk.h"

namespace {

// Shift-JIS: ソフト and 表, each with the trail byte 5Ch; ソ alone.
const std::string kSoft = "\x83\x5C\x83\x74\x83\x67", kHyo = "\x95\x5C", kSo = "\x83\x5C";

using Names = std::vector<std::string>;

// The sample disk as a flat image, with what the tests patch into it.
struct Sample {
  // Its image is the raw disk that tests patch directly; g goes with it whenever it is mounted or
  // wrapped in a container.
  FatWriter w;
  ImageGeometry g;
  explicit Sample(const FatLayout& layout = FAT_LAYOUT_2HD) {
    disk_make_sample(&w, layout);
    g = fatw_geometry(&w);
  }
  // Sets a FAT12 entry in both copies of the table.
  void set_fat(uint32_t c, uint32_t v) {
    for (uint32_t copy = 0; copy < w.layout.fat_count; copy++) {
      // The first copy starts at sector 1, after one reserved sector. Entry c lies c + c / 2 bytes
      // in, as two entries share three bytes.
      uint8_t* p = &w.image[(1 + copy * w.layout.sectors_per_fat) * w.layout.bytes_per_sector + c + c / 2];
      // Each branch keeps the four bits of the middle byte that belong to the neighbouring entry.
      // Setting cluster 5 to FFFh leaves the low half of byte 7 alone, as that is the top of
      // cluster 4.
      if (c & 1) {
        p[0] = uint8_t((p[0] & 0x0F) | (v << 4)), p[1] = uint8_t(v >> 4);
      } else {
        p[0] = uint8_t(v), p[1] = uint8_t((p[1] & 0xF0) | (v >> 8));
      }
    }
  }
  // The directory entry holding the 11-byte name (the first one in the image).
  uint8_t* entry(const char* name11) {
    // A plain byte search over the whole image, so the first match wins, and text in a file's data
    // would match as well. The pointer leads into w.image: writing through it changes the disk,
    // and it is good only until the image is resized.
    auto at = std::search(w.image.begin(), w.image.end(), name11, name11 + 11);
    EXPECT_NE(at, w.image.end()) << name11;
    return &*at;
  }
  int mount(FatVolume* v) { return disk_mount_flat(w.image, g, v); }
};

// Checks the code and returns the entry; after an expected failure the entry is not meant to be
// used.
FatEntry look(const FatVolume* v, const std::string& path, int want = FAT_OK) {
  FatEntry e;
  EXPECT_EQ(fat_lookup(v, path.data(), path.size(), &e), want) << path;
  return e;
}

std::string read_range(const FatVolume* v, const FatEntry& e, uint32_t offset, uint32_t count, int want = FAT_OK) {
  std::string buf(count, '\0');
  // Starts at a value no failed read may leave, so the zero check below proves that fat_read sets
  // it.
  uint32_t done = 99;
  EXPECT_EQ(fat_read(v, &e, offset, buf.data(), count, &done), want) << offset << "+" << count;
  if (want != FAT_OK) {
    EXPECT_EQ(done, 0u);
  }
  buf.resize(want == FAT_OK ? done : 0);
  return buf;
}

std::string pattern(size_t n, uint32_t seed) {
  auto p = disk_pattern(n, seed);
  return std::string(p.begin(), p.end());
}

TEST(FatMount, FromTheParameterBlockOrFromTheGeometryWhenItIsBlank) {
  struct {
    const FatLayout* layout;
    // The data area in bytes. 2HD has 1232 - 11 = 1221 clusters of 1024 bytes; 1.44 MB has 1 + 2 x
    // 9 + 14 = 33 sectors before the data, leaving 2880 - 33 = 2847 of 512.
    uint64_t total;
  } cases[] = {{&FAT_LAYOUT_2HD, 1221ull * 1024}, {&FAT_LAYOUT_1440, 2847ull * 512}};
  for (const auto& k : cases) {
    for (bool blank : {false, true}) {
      SCOPED_TRACE(std::to_string(k.layout->total_sectors) + (blank ? " blank" : ""));
      Sample s(*k.layout);
      // Without its parameter block, the same disk must mount to the same contents through the
      // geometry table.
      if (blank) fatw_blank_parameter_block(&s.w);
      FatVolume v;
      ASSERT_EQ(s.mount(&v), FAT_OK) << v.reason;
      EXPECT_EQ(v.from_bpb, !blank);
      EXPECT_EQ(v.fat_bits, 12);
      EXPECT_EQ(fat_total_bytes(&v), k.total);
      EXPECT_EQ(fat_free_bytes(&v), 0u);
      EXPECT_EQ(disk_names(&v, ""), (Names{"README.TXT", "DATA/"}));
      EXPECT_EQ(disk_names(&v, "DATA"), (Names{"./", "../", "BIG.BIN", "EMPTY.TXT", "SUB/"}));
      EXPECT_EQ(disk_read_file(&v, "DATA\\BIG.BIN"), pattern(DISK_SAMPLE_BIG_SIZE, 2));
    }
  }
  // A blank block whose FAT does not carry the geometry's media byte, and a
  // geometry without a known layout, are no file system.
  Sample s;
  fatw_blank_parameter_block(&s.w);
  // Byte 1024 is the first of the FAT on a disk with 1024-byte sectors. The 2HD geometry calls for
  // FEh there.
  s.w.image[1024] = 0xF9;
  FatVolume v;
  EXPECT_EQ(s.mount(&v), FAT_NO_FILE_SYSTEM);
  EXPECT_EQ(v.reason, "no FAT file system (no parameter block, no FAT for the geometry)");
  FatWriter small;
  ASSERT_EQ(fatw_format(&small, {512, 1, 1, 2, 0, 16, 64, 0xF0, 16, 2}), FATW_OK);
  fatw_blank_parameter_block(&small);
  EXPECT_EQ(disk_mount_flat(small.image, fatw_geometry(&small), &v), FAT_NO_FILE_SYSTEM);
}

TEST(FatMount, HostileParameterBlocksAreRefusedOrPassedOver) {
  struct {
    const char* label;
    size_t at;
    int width;
    uint32_t value;
    // A block that fails a field check is passed over and the geometry takes its place; one that
    // passes but describes an impossible disk fails the mount. 65535 sectors per FAT put the root
    // at 1 + 2 x 65535 = 131071, far past sector 1232, and a total of 11 ends just where the data
    // would start.
    const char* reason;   // nullptr: the block is not used, the geometry's layout is
  } cases[] = {
      {"65535 sectors per FAT", 22, 2, 65535, "past the end of the disk"},
      {"65535 root entries", 17, 2, 65535, "past the end of the disk"},
      {"no data area", 19, 2, 11, "leaves no data area"},
      {"4 G sectors", 19, 2, 0, nullptr},   // and the 32-bit count below
      {"512-byte sectors on a 1024-byte disk", 11, 2, 512, nullptr},
      {"3 sectors per cluster", 13, 1, 3, nullptr},
      {"no FAT", 16, 1, 0, nullptr},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.label);
    Sample s;
    for (int i = 0; i < k.width; i++) s.w.image[k.at + i] = uint8_t(k.value >> (8 * i));
    // The zero 16-bit count sends the reader to the 32-bit one at offset 32, here set to its
    // largest value. That gives far more than 65524 clusters.
    if (k.at == 19 && k.value == 0) memset(&s.w.image[32], 0xFF, 4);
    FatVolume v;
    if (k.at == 19 && k.value == 0) {
      EXPECT_EQ(s.mount(&v), FAT_NO_FILE_SYSTEM);
      EXPECT_EQ(v.reason, "FAT32 is no floppy file system");
    } else if (k.reason) {
      EXPECT_EQ(s.mount(&v), FAT_NO_FILE_SYSTEM);
      EXPECT_NE(v.reason.find(k.reason), std::string::npos) << v.reason;
    } else {
      ASSERT_EQ(s.mount(&v), FAT_OK) << v.reason;
      // The layout must come from the geometry, and a file read through it shows that it fits the
      // disk.
      EXPECT_FALSE(v.from_bpb);
      EXPECT_EQ(disk_read_file(&v, "README.TXT"), pattern(300, 1));
    }
  }
}

// The codes differ by where the path fails: a missing last component is "not found", while a
// missing or non-directory component on the way, a final separator after a file, or an empty
// component is "path not found". "A.B.C" shows both, as the last component and as one on the way.
TEST(FatLookup, PathsAreLookedUpTheDosWay) {
  Sample s;
  FatVolume v;
  ASSERT_EQ(s.mount(&v), FAT_OK);
  struct {
    const char* path;
    int code;
    const char* name;   // of the entry found; "" the root
  } cases[] = {
      {"", FAT_OK, ""},
      {"\\", FAT_OK, ""},
      {"readme.txt", FAT_OK, "README.TXT"},
      {"\\Data\\Sub\\deep.TXT", FAT_OK, "DEEP.TXT"},
      {"DATA/SUB/DEEP.TXT", FAT_OK, "DEEP.TXT"},
      {".\\DATA\\..\\README.TXT", FAT_OK, "README.TXT"},
      {"..\\..\\README.TXT", FAT_OK, "README.TXT"},
      {"DATA\\SUB\\..\\..", FAT_OK, ""},
      {"DATA\\", FAT_OK, "DATA"},
      {"DATA\\SUB\\DEEP.TXTX", FAT_OK, "DEEP.TXT"},   // DOS cuts the extension
      {"README.TXT\\", FAT_PATH_NOT_FOUND, nullptr},
      {"NOPE", FAT_NOT_FOUND, nullptr},
      {"NOPE\\X", FAT_PATH_NOT_FOUND, nullptr},
      {"README.TXT\\X", FAT_PATH_NOT_FOUND, nullptr},
      {"DATA\\\\SUB", FAT_PATH_NOT_FOUND, nullptr},
      {"A.B.C", FAT_NOT_FOUND, nullptr},
      {"DATA\\A.B.C\\X", FAT_PATH_NOT_FOUND, nullptr},
  };
  for (const auto& k : cases) {
    FatEntry e = look(&v, k.path, k.code);
    if (k.code != FAT_OK) continue;
    char name[13];
    fat_entry_name(&e, name);
    // The root has no name of its own, so it is compared as "".
    EXPECT_EQ(std::string(e.is_root ? "" : name), k.name) << k.path;
  }
  FatEntry deep = look(&v, "DATA\\SUB\\DEEP.TXT"), readme = look(&v, "README.TXT"), data = look(&v, "DATA");
  EXPECT_EQ(deep.attr, 0x03);
  EXPECT_EQ(readme.attr, 0x20);
  EXPECT_EQ(data.attr, 0x10);
  EXPECT_EQ(deep.date, fatw_date(1996, 3, 15));
  EXPECT_EQ(deep.time, fatw_time(23, 15, 2));
  EXPECT_EQ(deep.size, 40u);
  EXPECT_EQ(look(&v, "DATA\\EMPTY.TXT").size, 0u);
}

TEST(FatRead, ByteRangesClippedAtTheFileSize) {
  for (const FatLayout* layout : {&FAT_LAYOUT_2HD, &FAT_LAYOUT_1440}) {
    Sample s(*layout);
    FatVolume v;
    ASSERT_EQ(s.mount(&v), FAT_OK);
    FatEntry big = look(&v, "DATA\\BIG.BIN");
    std::string all = pattern(DISK_SAMPLE_BIG_SIZE, 2);
    // BIG.BIN has 5000 bytes. The ranges cross a 1024-byte boundary (1020+10), a 512-byte one
    // (511+2) and several sectors at once (1000+3000), run past the end (4999+10 gives one byte),
    // and start at or behind it.
    struct {
      uint32_t offset, count;
    } cases[] = {{0, 5000}, {0, 10000}, {1020, 10}, {511, 2}, {1000, 3000}, {4999, 10}, {5000, 1}, {6000, 1}, {0, 0}};
    for (const auto& k : cases) {
      // substr clips at the end as fat_read does, but throws for an offset past the end, hence the
      // test.
      std::string want = k.offset < all.size() ? all.substr(k.offset, k.count) : "";
      EXPECT_EQ(read_range(&v, big, k.offset, k.count), want) << k.offset << "+" << k.count;
    }
    EXPECT_EQ(read_range(&v, look(&v, "DATA\\EMPTY.TXT"), 0, 10), "");
    uint32_t done;
    char buf[4];
    FatEntry data = look(&v, "DATA");
    EXPECT_EQ(fat_read(&v, &data, 0, buf, 4, &done), FAT_NOT_A_FILE);
    std::vector<FatEntry> list;
    EXPECT_EQ(fat_list(&v, &big, &list), FAT_NOT_A_FILE);
    // The sector under a byte of the file holds that byte.
    for (uint32_t offset : {0u, 511u, 1023u, 1024u, 4999u}) {
      uint32_t lba;
      ASSERT_EQ(fat_sector_of(&v, &big, offset, &lba), FAT_OK) << offset;
      const uint8_t* p;
      ASSERT_EQ(image_read_sector(&v.image, lba, &p), IMAGE_OK);
      // Both sector sizes are covered: byte 1024 is the start of the file's second sector on 2HD
      // and of its third on 1.44 MB.
      EXPECT_EQ(char(p[offset % v.bytes_per_sector]), all[offset]) << offset;
    }
    uint32_t lba;
    // Offset 5000 is the size itself. A read there succeeds with 0 bytes, but there is no sector
    // to name.
    EXPECT_EQ(fat_sector_of(&v, &big, 5000, &lba), FAT_DATA_ERROR);
    EXPECT_EQ(fat_sector_of(&v, &data, 0, &lba), FAT_NOT_A_FILE);
  }
}

// Short names in Shift-JIS, written into the entries by the test itself.
TEST(FatNames, ShiftJisNamesAreMatchedAsTheyStand) {
  Sample s;
  uint16_t d = fatw_date(1996, 3, 15), t = fatw_time(12, 0, 0);
  std::string hyo = "名前    数量\r\n", so = "so", e5 = "e5", kata = "kata";
  // The files are made under plain ASCII names first and renamed in the image afterwards, since
  // the writer still needs "SOFT" to find the folder for HYO.TXT.
  ASSERT_EQ(fatw_mkdir(&s.w, "SOFT", d, t), FATW_OK);
  ASSERT_EQ(fatw_add_file(&s.w, "SOFT\\HYO.TXT", hyo.data(), uint32_t(hyo.size()), d, t, 0), FATW_OK);
  ASSERT_EQ(fatw_add_file(&s.w, "SO", so.data(), 2, d, t, 0), FATW_OK);
  ASSERT_EQ(fatw_add_file(&s.w, "E5FILE.DAT", e5.data(), 2, d, t, 0), FATW_OK);
  ASSERT_EQ(fatw_add_file(&s.w, "KATA", kata.data(), 4, d, t, 0), FATW_OK);
  // Each replacement is exactly 11 bytes: here 6 bytes of name and 5 blanks. A wrong length would
  // shift the extension or spill into the attribute byte.
  memcpy(s.entry("SOFT       "), (kSoft + "     ").data(), 11);
  memcpy(s.entry("HYO     TXT"), (kHyo + "      TXT").data(), 11);
  memcpy(s.entry("SO         "), (kSo + "         ").data(), 11);
  memcpy(s.entry("E5FILE  DAT"), "\x05\x40      DAT", 11);               // E540h, stored with 05h
  memcpy(s.entry("KATA       "), "\x83\x61         ", 11);               // trail byte 'a'
  FatVolume v;
  ASSERT_EQ(s.mount(&v), FAT_OK);
  for (const std::string& path : {kSoft + "\\" + kHyo + ".TXT", kSoft + "\\" + kHyo + ".txt",
                                  "\\" + kSoft + "\\" + kHyo + ".TXT", kSoft + "/" + kHyo + ".TXT"}) {
    EXPECT_EQ(disk_read_file(&v, path), hyo) << path;
  }
  // Names come back as they are stored, except that the leading 05h reads as E5h. The trail byte
  // 61h must not turn into 41h.
  EXPECT_EQ(disk_names(&v, ""), (Names{"README.TXT", "DATA/", kSoft + "/", kSo, "\xE5\x40.DAT", "\x83\x61"}));
  EXPECT_EQ(disk_names(&v, kSoft + "\\"), (Names{"./", "../", kHyo + ".TXT"}));
  EXPECT_EQ(disk_read_file(&v, kSo), so);   // a path whose last byte is 5Ch
  EXPECT_EQ(disk_read_file(&v, "\xE5\x40.dat"), e5);
  EXPECT_EQ(disk_read_file(&v, "\x83\x61"), kata);
  look(&v, "\x83\x41", FAT_NOT_FOUND);   // a trail byte is no letter
  look(&v, "\x83", FAT_NOT_FOUND);       // ソ is not cut at its 5Ch
  look(&v, kSoft + "\\" + kHyo + ".TXT\\", FAT_PATH_NOT_FOUND);

  struct {
    const char* component;
    const char* name83;   // nullptr: refused
  } cases[] = {
      {"\x95\x5C.txt", "\x95\x5C      TXT"},
      {"ab.c", "AB      C  "},
      {"\x83\x61.x", "\x83\x61      X  "},
      {"ABCDEFG\x83\x5C.TXT", "ABCDEFG TXT"},   // never half a character
      {"LONGFILENAME.TEXT", "LONGFILETEX"},
      {"\xE5\x40", "\xE5\x40         "},
      {".", nullptr}, {"..", nullptr}, {"a.b.c", nullptr}, {"", nullptr}, {".abc", nullptr},
  };
  for (const auto& k : cases) {
    uint8_t out[11];
    // The two-byte character in "ABCDEFG\x83\x5C.TXT" would need places 8 and 9, so it is dropped
    // whole and place 8 stays blank. In "LONGFILENAME.TEXT", name and extension are cut
    // separately, to 8 and 3.
    int r = fat_make_83(k.component, strlen(k.component), out);
    EXPECT_EQ(r, k.name83 ? 0 : -1) << k.component;
    if (k.name83) {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 11), k.name83) << k.component;
    }
  }
}

TEST(FatChains, LoopsOffDiskAndShortChainsAreDataErrorsNeverHangs) {
  // An undamaged disk, mounted once to learn the cluster numbers. Each Sample is built the same
  // way, so the numbers hold for the damaged ones below.
  Sample probe;
  FatVolume pv;
  ASSERT_EQ(probe.mount(&pv), FAT_OK);
  const uint32_t c = look(&pv, "DATA\\BIG.BIN").cluster;   // five clusters c .. c+4
  ASSERT_GE(c, 2u);
  struct {
    const char* label;
    // Changing entry c + at leaves clusters c to c + at readable, so good is (at + 1) x 1024: a
    // change at 2 leaves 3072 bytes. In the last case all five clusters are sound and the whole
    // 5000 bytes read.
    uint32_t at, value;     // FAT entry c + at := value
    // A larger size lets the read of 6000 bytes go past the real file, so it is the chain and not
    // the size that stops it.
    uint32_t size;          // BIG.BIN's size field, 0: as written
    uint32_t good;          // bytes that still read
  } cases[] = {
      {"loop back to the start", 2, c, 0, 3072},
      {"loop onto itself", 1, c + 1, 0xFFFFFFFF, 2048},
      {"chain off the disk", 1, 0xFF0, 0, 2048},
      {"bad cluster mark", 3, 0xFF7, 0, 4096},
      {"free cluster in the chain", 0, 0x000, 0, 1024},
      {"chain ends early", 2, 0xFFF, 0, 3072},
      {"size past the chain", 4, 0xFFF, 1000000, 5000},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.label);
    Sample s;
    s.set_fat(c + k.at, k.value);
    // The size field is at offset 28 of a directory entry, the first cluster at 26.
    if (k.size) memcpy(s.entry("BIG     BIN") + 28, &k.size, 4);
    FatVolume v;
    ASSERT_EQ(s.mount(&v), FAT_OK);
    FatEntry big = look(&v, "DATA\\BIG.BIN");
    // The read covers the damage and must fail whole; the next one stops just short of it and must
    // succeed.
    read_range(&v, big, 0, 6000, FAT_DATA_ERROR);
    EXPECT_EQ(read_range(&v, big, 0, k.good), pattern(DISK_SAMPLE_BIG_SIZE, 2).substr(0, k.good));
  }
  // First clusters that are no data cluster.
  for (uint16_t first : {0, 1, 4000}) {
    Sample s;
    // The size stays 5000, so the file is not empty and even cluster 0 must be refused. 4000 is
    // past the last cluster, 1222.
    memcpy(s.entry("BIG     BIN") + 26, &first, 2);
    FatVolume v;
    ASSERT_EQ(s.mount(&v), FAT_OK);
    read_range(&v, look(&v, "DATA\\BIG.BIN"), 0, 1, FAT_DATA_ERROR);
  }
  // A directory whose cluster points to itself, without an end mark in it.
  Sample s;
  FatVolume v;
  uint32_t data = look(&pv, "DATA").cluster;
  s.set_fat(data, data);
  uint8_t* dir = s.entry(".          ");
  // The first five entries are in use: ".", "..", BIG.BIN, EMPTY.TXT and SUB. Marking the other 27
  // of the 1024-byte cluster as deleted removes the end mark, so the listing has to follow the
  // chain and meets the loop.
  for (int i = 5; i < 32; i++) dir[i * 32] = 0xE5;
  ASSERT_EQ(s.mount(&v), FAT_OK);
  std::vector<FatEntry> list;
  FatEntry data_dir = look(&v, "DATA");
  EXPECT_EQ(fat_list(&v, &data_dir, &list), FAT_DATA_ERROR);
  EXPECT_EQ(list.size(), 5u);   // what was read before the loop
  look(&v, "DATA\\BIG.BIN");    // found before the loop
  // The listing broke off, so the name cannot be called missing.
  look(&v, "DATA\\NOPE", FAT_DATA_ERROR);
  // A sub-directory entry that names its own directory: the path is followed, no further.
  Sample loop;
  uint16_t d16 = uint16_t(data);
  // SUB now leads back to DATA, so each SUB in the path lists DATA again. The number of components
  // bounds the work; no loop check comes into it.
  memcpy(loop.entry("SUB        ") + 26, &d16, 2);
  ASSERT_EQ(loop.mount(&v), FAT_OK);
  EXPECT_EQ(disk_read_file(&v, "DATA\\SUB\\SUB\\SUB\\BIG.BIN"), pattern(DISK_SAMPLE_BIG_SIZE, 2));
}

TEST(FatSectors, AReadTouchingAnUnreadableSectorFailsWhole) {
  Sample s;
  FatVolume v;
  ASSERT_EQ(s.mount(&v), FAT_OK);
  uint32_t c = look(&v, "DATA\\BIG.BIN").cluster;
  uint32_t sectors = s.g.cylinders * s.g.heads * s.g.sectors;
  // Wraps the sample's image in a D88 container with one status per sector, opens it from memory
  // and mounts it. A non-zero status is what makes a sector unreadable here.
  auto mount_d88 = [&](std::vector<int> status, FatVolume* out) {
    std::vector<uint8_t> d88;
    EXPECT_EQ(image_write_d88(s.w.image.data(), s.w.image.size(), s.g, D88Options{"", &status, false}, &d88), 0);
    *out = FatVolume();
    EXPECT_EQ(image_open_bytes(d88.data(), d88.size(), "x.d88", &out->image), IMAGE_OK);
    return fat_mount(out);
  };
  std::vector<int> status(sectors, 0);
  // With one sector per cluster, cluster c is sector data_start + c - 2; two further on is the
  // third cluster, bytes 2048 to 3071 of the file.
  status[v.data_start + c - 2 + 2] = 0xB0;   // BIG.BIN's third cluster
  status[1] = 0xB0;                          // the first FAT copy's first sector: the second copy serves
  FatVolume bad;
  ASSERT_EQ(mount_d88(status, &bad), FAT_OK);
  FatEntry big = look(&bad, "DATA\\BIG.BIN");
  std::string all = pattern(DISK_SAMPLE_BIG_SIZE, 2);
  read_range(&bad, big, 0, 5000, FAT_DATA_ERROR);
  // Byte 2047 is good and 2048 is not, so one bad byte in the range is enough to fail it.
  read_range(&bad, big, 2047, 2, FAT_DATA_ERROR);
  EXPECT_EQ(read_range(&bad, big, 0, 2048), all.substr(0, 2048));
  // Starts just behind the bad sector and is clipped to the last 1928 bytes: the chain passes
  // through an unreadable cluster, as its links are in the FAT.
  EXPECT_EQ(read_range(&bad, big, 3072, 2000), all.substr(3072));
  // The failed range's first unreadable sector is the one named.
  uint32_t lba = 0;
  EXPECT_EQ(fat_unreadable_in(&bad, &big, 0, 5000, &lba), FAT_OK);
  EXPECT_EQ(lba, v.data_start + c - 2 + 2);
  // The sectors of this range all read, so there is none to name and the answer is an error.
  EXPECT_EQ(fat_unreadable_in(&bad, &big, 0, 2048, &lba), FAT_DATA_ERROR);

  status.assign(sectors, 0);
  // A copy takes two sectors, so the second begins at 1 + 2 = 3. The mount still succeeds and DATA
  // is still found, because its end mark comes before any link is needed; BIG.BIN's chain fails at
  // its first link.
  status[1] = status[3] = 0xB0;   // the FAT's first sector in both copies
  ASSERT_EQ(mount_d88(status, &bad), FAT_OK);
  read_range(&bad, look(&bad, "DATA\\BIG.BIN"), 0, 5000, FAT_DATA_ERROR);
  status.assign(sectors, 0);
  // Mounting does not read the root directory, so the damage shows at the first look-up.
  status[5] = -1;                 // the root directory's first sector
  ASSERT_EQ(mount_d88(status, &bad), FAT_OK);
  look(&bad, "README.TXT", FAT_DATA_ERROR);
  status.assign(sectors, 0);
  status[0] = 0xE0;
  EXPECT_EQ(mount_d88(status, &bad), FAT_NO_FILE_SYSTEM);
  EXPECT_EQ(bad.reason, "the boot sector cannot be read");
}

TEST(Fat16, ReadThroughTheFatLayer) {
  // 4 MB of 512-byte sectors, one per cluster: 8 000 clusters.
  const FatLayout layout = {512, 1, 1, 2, 0, 512, 8192, 0xF8, 32, 2};
  // More than 4084 clusters make the table 16 bits wide, which none of the floppy layouts reach.
  FatWriter w;
  ASSERT_EQ(fatw_format(&w, layout), FATW_OK);
  ASSERT_EQ(w.fat_bits, 16);
  uint16_t d = fatw_date(2001, 2, 3), t = fatw_time(4, 5, 6);
  // 2300000 bytes take 4493 clusters of 512 bytes, which pushes SECOND.BIN beyond cluster 4096.
  auto first = disk_pattern(2300000, 7), second = disk_pattern(70000, 8);
  ASSERT_EQ(fatw_mkdir(&w, "DIR", d, t), FATW_OK);
  ASSERT_EQ(fatw_add_file(&w, "DIR\\FIRST.BIN", first.data(), uint32_t(first.size()), d, t, 0), FATW_OK);
  ASSERT_EQ(fatw_add_file(&w, "DIR\\SECOND.BIN", second.data(), uint32_t(second.size()), d, t, 0x21), FATW_OK);
  std::vector<uint8_t> fdi;
  ASSERT_EQ(image_write_fdi(w.image.data(), w.image.size(), fatw_geometry(&w), &fdi), 0);
  FatVolume v;
  ASSERT_EQ(image_open_bytes(fdi.data(), fdi.size(), "big.fdi", &v.image), IMAGE_OK) << v.image.reason;
  ASSERT_EQ(fat_mount(&v), FAT_OK) << v.reason;
  EXPECT_EQ(v.fat_bits, 16);
  FatEntry e = look(&v, "dir\\second.bin");
  EXPECT_GT(e.cluster, 4096u);   // past every FAT12 cluster number
  EXPECT_EQ(e.attr, 0x21);
  EXPECT_EQ(disk_read_file(&v, "DIR\\FIRST.BIN"), std::string(first.begin(), first.end()));
  EXPECT_EQ(disk_read_file(&v, "DIR\\SECOND.BIN"), std::string(second.begin(), second.end()));
  // A FAT16 loop: SECOND.BIN's second cluster points back to its first.
  uint8_t* fat = &v.fat[2 * (e.cluster + 1)];
  fat[0] = uint8_t(e.cluster), fat[1] = uint8_t(e.cluster >> 8);
  read_range(&v, e, 0, 70000, FAT_DATA_ERROR);
  // Two clusters, 1024 bytes, come before the link that loops, so they still read.
  EXPECT_EQ(read_range(&v, e, 0, 1024), std::string(second.begin(), second.begin() + 1024));
}

}  // namespace
