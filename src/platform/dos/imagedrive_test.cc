#include "platform/dos/imagedrive.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <set>

#include "platform/bios/critical.h"
#include "platform/dos/dos.h"
#include "platform/dos/floppy.h"
#include "platform/dos/hostpath.h"
#include "platform/dos/textstream.h"
#include "platform/disk/fatwrite.h"
#include "platform/disk/imagewrite.h"
#include "platform/disk/testutil_disk.h"
#include "platform/disk/testutil_flux.h"
#include "platform/machine/machine.h"
#include "tests/support/testutil.h"

namespace {

// The critical errors raised, each answered Fail.
std::vector<int> g_crit;
uint8_t record_crit(uint16_t, uint16_t di) {
  g_crit.push_back(di & 0xFF);
  return CRIT_FAIL;
}

std::string bytes_of(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// The sample tree (testutil_disk.h) with an ID file naming disk `number`.
FatWriter sample_disk(int number) {
  FatWriter w;
  disk_make_sample(&w, FAT_LAYOUT_2HD);
  std::string id = "K" + std::to_string(number) + "        0 D               2\r\n";
  EXPECT_EQ(fatw_add_file(&w, "KMADSKNO.TXT", id.data(), uint32_t(id.size()), fatw_date(1996, 3, 15),
                          fatw_time(23, 15, 2), 0x20),
            FATW_OK);
  return w;
}

std::vector<uint8_t> as_d88(const FatWriter& w, const std::vector<int>* status = nullptr) {
  std::vector<uint8_t> out;
  EXPECT_EQ(image_write_d88(w.image.data(), w.image.size(), fatw_geometry(&w),
                            D88Options{"", status, false}, &out),
            0);
  return out;
}

// The logical sectors of a file on the writer's disk, in file order.
std::vector<uint32_t> file_sectors(const FatWriter& w, const char* path) {
  FatVolume v;
  EXPECT_EQ(disk_mount_flat(w.image, fatw_geometry(&w), &v), FAT_OK);
  FatEntry e;
  EXPECT_EQ(fat_lookup(&v, path, strlen(path), &e), FAT_OK);
  std::vector<uint32_t> out;
  for (uint32_t n = 0; n * v.bytes_per_sector < e.size; n++)   // the writer's chains are contiguous
    out.push_back(v.data_start + (e.cluster - 2) * v.sectors_per_cluster + n);
  return out;
}

// A floppy drive E: over set/ holding one image disk, the slot filled.
struct ImageMachine : Sandbox {
  void start_with(const std::vector<uint8_t>& image, const std::string& more = "") {
    mkdir("c");
    write("set/disk1.d88", bytes_of(image));
    ASSERT_EQ(start("[drive.C]\ndir = 'c'\n[drive.E]\nfloppy = 'set'\ninserted = 'disk1.d88'\n" + more), 0);
    dos_set_vector(0x24, dos_handler_address(record_crit));
    g_crit.clear();
  }
};

std::string read_all(const char* path, int* rc) {
  int h = -1;
  *rc = dos_open(path, DOS_OPEN_READ, &h);
  if (*rc) return "";
  std::string out(70000, '\0');
  uint32_t done = 0;
  *rc = dos_read(h, out.data(), uint32_t(out.size()), &done);
  dos_close(h);
  out.resize(done);
  return out;
}

TEST(ImageDrive, FilesAndDirectoriesThroughTheDosServices) {
  ImageMachine box;
  FatWriter w = sample_disk(1);
  box.start_with(as_d88(w));
  ASSERT_TRUE(imagedrive_mounted('E'));

  // Names are looked up ignoring case and come back as the disk has them.
  HostPath hp;
  ASSERT_EQ(host_path_resolve("e:/data/sub/deep.txt", &hp), 0);
  EXPECT_EQ(hp.dos_path, "E:\\DATA\\SUB\\DEEP.TXT");
  EXPECT_TRUE(hp.exists);
  EXPECT_TRUE(hp.host_path.empty());
  ASSERT_EQ(host_path_resolve("E:\\DATA\\new.txt", &hp), 0);
  EXPECT_EQ(hp.dos_path, "E:\\DATA\\new.txt");
  EXPECT_FALSE(hp.exists);
  EXPECT_EQ(host_path_resolve("E:\\README.TXT\\X", &hp), DOSERR_PATH_NOT_FOUND);
  EXPECT_EQ(host_path_resolve("E:\\DATA\\*.BIN", &hp), DOSERR_FILE_NOT_FOUND);

  int rc;
  EXPECT_EQ(read_all("E:\\readme.txt", &rc), bytes_of(disk_pattern(300, 1)));
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(read_all("E:\\DATA\\BIG.BIN", &rc), bytes_of(disk_pattern(DISK_SAMPLE_BIG_SIZE, 2)));
  EXPECT_EQ(read_all("E:\\DATA\\EMPTY.TXT", &rc), "");
  EXPECT_EQ(rc, 0);

  // Seeks, pieces, date and time by handle.
  int h = -1;
  ASSERT_EQ(dos_open("E:\\DATA\\BIG.BIN", DOS_OPEN_READ, &h), 0);
  uint32_t at = 0, done = 0;
  EXPECT_EQ(dos_seek(h, 0, DOS_SEEK_END, &at), 0);
  EXPECT_EQ(at, DISK_SAMPLE_BIG_SIZE);
  EXPECT_EQ(dos_seek(h, -1000, DOS_SEEK_CUR, &at), 0);
  char piece[2000];
  EXPECT_EQ(dos_read(h, piece, sizeof piece, &done), 0);
  EXPECT_EQ(done, 1000u);   // clipped at the end
  EXPECT_EQ(std::string(piece, done), bytes_of(disk_pattern(DISK_SAMPLE_BIG_SIZE, 2)).substr(4000));
  EXPECT_EQ(dos_read(h, piece, sizeof piece, &done), 0);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(dos_seek(h, -1, DOS_SEEK_SET, &at), 0);   // past the end, as DOS allows
  EXPECT_EQ(dos_read(h, piece, 10, &done), 0);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(dos_seek(h, 0, DOS_SEEK_SET, &at), 0);
  EXPECT_EQ(dos_seek(h, -1, DOS_SEEK_CUR, &at), DOSERR_SEEK);
  uint16_t date = 0, time = 0;
  EXPECT_EQ(dos_get_ftime(h, &date, &time), 0);
  EXPECT_EQ(date, fatw_date(1996, 3, 15));
  EXPECT_EQ(time, fatw_time(23, 15, 2));
  EXPECT_EQ(dos_close(h), 0);

  // Attributes and file status.
  struct {
    const char* path;
    int rc;
    uint8_t attr;
  } attrs[] = {
      {"E:\\README.TXT", 0, 0x20},           {"E:\\DATA", 0, 0x10},
      {"E:\\DATA\\SUB\\DEEP.TXT", 0, 0x03},  {"E:\\", 0, 0x10},
      {"E:\\NOPE.TXT", DOSERR_FILE_NOT_FOUND, 0}, {"E:\\NOPE\\X.TXT", DOSERR_PATH_NOT_FOUND, 0},
  };
  for (const auto& a : attrs) {
    uint8_t got = 0xFF;
    EXPECT_EQ(dos_get_attr(a.path, &got), a.rc) << a.path;
    if (a.rc == 0) {
      EXPECT_EQ(got, a.attr) << a.path;
    }
  }
  DosFileStatus st;
  ASSERT_EQ(dos_file_status("E:\\README.TXT", &st), 0);
  EXPECT_EQ(st.size, 300u);
  EXPECT_EQ(st.attr, 0x20);
  EXPECT_FALSE(st.is_dir);
  EXPECT_EQ(st.year * 10000 + st.month * 100 + st.day, 19960315);
  EXPECT_EQ(st.hour * 10000 + st.minute * 100 + st.second, 231502);
  ASSERT_EQ(dos_file_status("E:\\DATA\\SUB", &st), 0);
  EXPECT_TRUE(st.is_dir);

  // Directories: a directory is no file; the current directory moves.
  EXPECT_EQ(dos_open("E:\\DATA", DOS_OPEN_READ, &h), DOSERR_ACCESS_DENIED);
  EXPECT_EQ(dos_open("E:\\", DOS_OPEN_READ, &h), DOSERR_ACCESS_DENIED);
  EXPECT_EQ(dos_chdir("E:\\data\\sub"), 0);
  std::string cur;
  EXPECT_EQ(dos_get_current_dir(5, &cur), 0);
  EXPECT_EQ(cur, "DATA\\SUB");
  EXPECT_EQ(read_all("E:DEEP.TXT", &rc), bytes_of(disk_pattern(40, 3)));
  EXPECT_EQ(dos_chdir("E:\\README.TXT"), DOSERR_PATH_NOT_FOUND);

  // A text stream over the ID file, the drive removable and full.
  TextStream* ts = ts_open("E:\\KMADSKNO.TXT", "r");
  ASSERT_NE(ts, nullptr);
  char line[80];
  ASSERT_NE(ts_gets(line, sizeof line, ts), nullptr);
  EXPECT_STREQ(line, "K1        0 D               2\n");
  ts_close(ts);
  uint64_t free_bytes = 1;
  EXPECT_EQ(dos_free_space(5, &free_bytes), 0);
  EXPECT_EQ(free_bytes, 0u);
  int fixed = -1;
  EXPECT_EQ(dos_ioctl_removable(5, &fixed), 0);
  EXPECT_EQ(fixed, 0);
  EXPECT_TRUE(g_crit.empty());
}

TEST(ImageDrive, EveryChangeMeetsTheWriteProtection) {
  ImageMachine box;
  box.start_with(as_d88(sample_disk(1)), "readonly = false\n");   // an image is protected anyway
  EXPECT_TRUE(floppy_write_protected('E'));
  int h = -1;
  ASSERT_EQ(dos_open("E:\\README.TXT", DOS_OPEN_READWRITE, &h), 0);   // the open itself succeeds
  struct {
    const char* what;
    std::function<int()> call;
    int rc;
  } cases[] = {
      {"write", [&] { uint32_t d; return dos_write(h, "x", 1, &d); }, DOSERR_FAIL_ON_INT24},
      {"truncate", [&] { uint32_t d; return dos_write(h, "", 0, &d); }, DOSERR_FAIL_ON_INT24},
      {"set ftime", [&] { return dos_set_ftime(h, 0, 0); }, DOSERR_FAIL_ON_INT24},
      {"create", [&] { int k; return dos_create("E:\\NEW.TXT", 0, &k); }, DOSERR_FAIL_ON_INT24},
      {"create over", [&] { int k; return dos_create("E:\\README.TXT", 0, &k); }, DOSERR_FAIL_ON_INT24},
      {"create new", [&] { int k; return dos_create_new("E:\\README.TXT", 0, &k); }, DOSERR_FILE_EXISTS},
      {"delete", [&] { return dos_delete("E:\\README.TXT"); }, DOSERR_FAIL_ON_INT24},
      {"rename", [&] { return dos_rename("E:\\README.TXT", "E:\\R.TXT"); }, DOSERR_FAIL_ON_INT24},
      {"mkdir", [&] { return dos_mkdir("E:\\NEWDIR"); }, DOSERR_FAIL_ON_INT24},
      {"rmdir", [&] { return dos_rmdir("E:\\DATA\\SUB"); }, DOSERR_FAIL_ON_INT24},
      {"set attr", [&] { return dos_set_attr("E:\\README.TXT", 0); }, DOSERR_FAIL_ON_INT24},
      // DOS's own checks come first, as on a write-protected folder disk.
      {"open read-only for writing", [&] { int k; return dos_open("E:\\DATA\\SUB\\DEEP.TXT", DOS_OPEN_WRITE, &k); }, DOSERR_ACCESS_DENIED},
      {"delete read-only", [&] { return dos_delete("E:\\DATA\\SUB\\DEEP.TXT"); }, DOSERR_ACCESS_DENIED},
      {"delete missing", [&] { return dos_delete("E:\\NOPE.TXT"); }, DOSERR_FILE_NOT_FOUND},
      {"mkdir existing", [&] { return dos_mkdir("E:\\DATA"); }, DOSERR_ACCESS_DENIED},
      {"create in missing dir", [&] { int k; return dos_create("E:\\NOPE\\X.TXT", 0, &k); }, DOSERR_PATH_NOT_FOUND},
  };
  for (const auto& c : cases) {
    g_crit.clear();
    EXPECT_EQ(c.call(), c.rc) << c.what;
    if (c.rc == DOSERR_FAIL_ON_INT24)
      EXPECT_EQ(g_crit, std::vector<int>{CRIT_WRITE_PROTECT}) << c.what;
    else
      EXPECT_TRUE(g_crit.empty()) << c.what;
  }
  EXPECT_EQ(dos_close(h), 0);
  // Nothing changed on the disk, nor beside it.
  int rc;
  EXPECT_EQ(read_all("E:\\README.TXT", &rc), bytes_of(disk_pattern(300, 1)));
  EXPECT_EQ(box.read("set/disk1.d88"), bytes_of(as_d88(sample_disk(1))));
}

TEST(ImageDrive, UnreadableSectorsAndDamagedSpotsAreDataErrors) {
  FatWriter w = sample_disk(1);
  std::vector<uint32_t> big = file_sectors(w, "DATA\\BIG.BIN");
  ASSERT_EQ(big.size(), 5u);
  const ImageGeometry g = fatw_geometry(&w);
  std::vector<int> status(g.cylinders * g.heads * g.sectors, 0);
  status[big[2]] = 0xB0;   // a data CRC error in the third KB
  ImageMachine box;
  box.start_with(as_d88(w, &status), "damaged = ['README.TXT@100']\n");

  int h = -1;
  ASSERT_EQ(dos_open("E:\\DATA\\BIG.BIN", DOS_OPEN_READ, &h), 0);
  char buf[5000];
  uint32_t done = 7, at;
  EXPECT_EQ(dos_read(h, buf, 2048, &done), 0);   // the first two sectors read
  EXPECT_EQ(done, 2048u);
  EXPECT_EQ(dos_read(h, buf, 100, &done), DOSERR_FAIL_ON_INT24);   // the bad one fails whole
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(dos_seek(h, 0, DOS_SEEK_CUR, &at), 0);
  EXPECT_EQ(at, 2048u);   // and the position stays
  EXPECT_EQ(dos_seek(h, 3072, DOS_SEEK_SET, &at), 0);
  EXPECT_EQ(dos_read(h, buf, 5000, &done), 0);   // beyond it, reads go on
  EXPECT_EQ(done, DISK_SAMPLE_BIG_SIZE - 3072);
  dos_close(h);

  ASSERT_EQ(dos_open("E:\\README.TXT", DOS_OPEN_READ, &h), 0);
  EXPECT_EQ(dos_read(h, buf, 100, &done), 0);
  EXPECT_EQ(dos_read(h, buf, 1, &done), DOSERR_FAIL_ON_INT24);   // the damaged spot
  dos_close(h);
  EXPECT_EQ(g_crit, (std::vector<int>{CRIT_DATA_ERROR, CRIT_DATA_ERROR}));
}

// The copies of a disk are looked for (other disks read) only for an image
// with a sector it cannot read, whose spares then fill it.
TEST(ImageDrive, SparesAreAskedForOnlyByAnImageWithAnUnreadableSector) {
  FatWriter w = sample_disk(1);
  std::vector<uint32_t> big = file_sectors(w, "DATA\\BIG.BIN");
  const ImageGeometry g = fatw_geometry(&w);
  std::vector<int> status(g.cylinders * g.heads * g.sectors, 0);
  status[big[2]] = 0xB0;
  ImageMachine box;
  box.start_with(as_d88(w));
  box.write("set/bad.d88", bytes_of(as_d88(w, &status)));
  int asked = 0;
  auto spares = [&] {
    asked++;
    return std::vector<ImageSpare>{{box.path("set/disk1.d88"), 0}};
  };
  ASSERT_EQ(imagedrive_mount_with_spares('E', box.path("set/disk1.d88"), 0, spares, nullptr), IMAGEDRIVE_OK);
  EXPECT_EQ(asked, 0);
  ASSERT_EQ(imagedrive_mount_with_spares('E', box.path("set/bad.d88"), 0, spares, nullptr), IMAGEDRIVE_OK);
  EXPECT_EQ(asked, 1);
  int rc = -1;
  EXPECT_EQ(read_all("E:\\DATA\\BIG.BIN", &rc).size(), DISK_SAMPLE_BIG_SIZE);   // the bad sector filled
  EXPECT_EQ(rc, 0);
}

TEST(ImageDrive, BrokenDirectoriesAreDataErrors) {
  FatWriter w = sample_disk(1);
  // DATA's only cluster is unreadable: what lies below it cannot be found.
  FatVolume v;
  ASSERT_EQ(disk_mount_flat(w.image, fatw_geometry(&w), &v), FAT_OK);
  FatEntry data;
  ASSERT_EQ(fat_lookup(&v, "DATA", 4, &data), FAT_OK);
  const ImageGeometry g = fatw_geometry(&w);
  std::vector<int> status(g.cylinders * g.heads * g.sectors, 0);
  status[v.data_start + data.cluster - 2] = -1;   // the sector is not there at all
  ImageMachine box;
  box.start_with(as_d88(w, &status));
  uint8_t attr;
  EXPECT_EQ(dos_get_attr("E:\\DATA\\BIG.BIN", &attr), DOSERR_FAIL_ON_INT24);
  EXPECT_EQ(dos_chdir("E:\\DATA\\SUB"), DOSERR_FAIL_ON_INT24);
  int rc;
  EXPECT_EQ(read_all("E:\\README.TXT", &rc), bytes_of(disk_pattern(300, 1)));   // the rest reads
  EXPECT_EQ(g_crit, (std::vector<int>{CRIT_DATA_ERROR, CRIT_DATA_ERROR}));
}

TEST(ImageDrive, ADirectoryThatHoldsItselfEndsNoLookUp) {
  FatWriter w = sample_disk(1);
  ASSERT_EQ(fatw_mkdir(&w, "DATA\\LOOP", 0, 0), FATW_OK);
  FatVolume v;
  ASSERT_EQ(disk_mount_flat(w.image, fatw_geometry(&w), &v), FAT_OK);
  FatEntry data, loop;
  ASSERT_EQ(fat_lookup(&v, "DATA", 4, &data), FAT_OK);
  ASSERT_EQ(fat_lookup(&v, "DATA\\LOOP", 9, &loop), FAT_OK);
  // LOOP's entry in DATA is made to start at DATA's own cluster.
  uint8_t* dir = w.image.data() + (v.data_start + data.cluster - 2) * v.bytes_per_sector;
  for (int i = 0; i < 32; i++) {
    if (std::memcmp(dir + 32 * i, "LOOP       ", 11) == 0) {
      dir[32 * i + 26] = uint8_t(data.cluster);
      dir[32 * i + 27] = uint8_t(data.cluster >> 8);
    }
  }
  ImageMachine box;
  box.start_with(as_d88(w));
  HostPath hp;
  ASSERT_EQ(host_path_resolve("E:\\DATA\\LOOP\\LOOP\\LOOP\\BIG.BIN", &hp), 0);
  EXPECT_EQ(hp.dos_path, "E:\\DATA\\LOOP\\LOOP\\LOOP\\BIG.BIN");
  int rc;
  EXPECT_EQ(read_all("E:\\DATA\\LOOP\\LOOP\\BIG.BIN", &rc), bytes_of(disk_pattern(DISK_SAMPLE_BIG_SIZE, 2)));
  std::string deep = "E:\\DATA";
  while (deep.size() < 120) deep += "\\LOOP";
  EXPECT_EQ(dos_chdir(deep.c_str()), 0);   // as deep as a DOS path goes, and no further
  EXPECT_EQ(dos_chdir((deep + "\\LOOP\\LOOP").c_str()), DOSERR_PATH_NOT_FOUND);
}

TEST(ImageDrive, AnOpenFileKeepsItsDisk) {
  ImageMachine box;
  box.start_with(as_d88(sample_disk(1)));
  int h = -1;
  ASSERT_EQ(dos_open("E:\\DATA\\BIG.BIN", DOS_OPEN_READ, &h), 0);
  floppy_eject('E');
  EXPECT_FALSE(imagedrive_mounted('E'));
  char buf[6000];
  uint32_t done = 0;
  EXPECT_EQ(dos_read(h, buf, sizeof buf, &done), 0);
  EXPECT_EQ(std::string(buf, done), bytes_of(disk_pattern(DISK_SAMPLE_BIG_SIZE, 2)));
  EXPECT_EQ(dos_close(h), 0);
  int k;   // a file that no disk holds: the auto changer puts in none
  EXPECT_EQ(dos_open("E:\\DATA\\NONE.BIN", DOS_OPEN_READ, &k), DOSERR_FAIL_ON_INT24);
  EXPECT_EQ(g_crit, std::vector<int>{CRIT_NOT_READY});
}

// A set of every kind side by side: a folder, a raw image, an FDI image, a
// symlink to a D88 image outside the set, and files that are no disks.
struct MixedSet : Sandbox {
  MixedSet() {
    write("set/disk1/KMADSKNO.TXT", "K1\r\n");
    write("set/disk1/KOLMA.LST", "");
    write("set/disk2.hdm", bytes_of(sample_disk(2).image));
    FatWriter three = sample_disk(3);
    std::vector<uint8_t> fdi;
    EXPECT_EQ(image_write_fdi(three.image.data(), three.image.size(), fatw_geometry(&three), &fdi), 0);
    write("set/disk3.FDI", bytes_of(fdi));
    write("elsewhere/real.d88", bytes_of(as_d88(sample_disk(4))));
    EXPECT_EQ(symlink(path("elsewhere/real.d88").c_str(), path("set/link.d88").c_str()), 0);
    write("set/junk.d88", "not a disk at all");
    write("set/notes.txt", "a plain file is no entry of the set");
    mkdir("c");
    EXPECT_EQ(start("[drive.C]\ndir = 'c'\n[drive.E]\nfloppy = 'set'\n"), 0);
  }
};

std::string slot() {
  const char* s = floppy_inserted('E');
  return s ? s : "(empty)";
}

// An image's summary is kept while the set folder's watch reports nothing:
// a rewritten image is read again; a symlinked one, whose target no watch
// sees, is looked at every time.
TEST(ImageDisks, TheChangerSeesAnImageRewritten) {
  MixedSet box;
  ASSERT_EQ(floppy_wanted('E', 2), 0);
  EXPECT_EQ(slot(), "disk2.hdm");
  const uint64_t stamp = floppy_slot_stamp('E');
  EXPECT_NE(stamp, 0u);
  box.write("set/disk2.hdm", bytes_of(sample_disk(5).image));
  EXPECT_EQ(floppy_wanted('E', 2), -1);
  EXPECT_EQ(floppy_wanted('E', 5), 0);
  EXPECT_EQ(slot(), "disk2.hdm");
  EXPECT_NE(floppy_slot_stamp('E'), stamp);
  // The disk in the slot is the new image, not the one mounted before.
  int h = -1;
  char id[4] = {};
  uint32_t got = 0;
  ASSERT_EQ(dos_open("E:\\KMADSKNO.TXT", DOS_OPEN_READ, &h), 0);
  EXPECT_EQ(dos_read(h, id, 2, &got), 0);
  dos_close(h);
  EXPECT_STREQ(id, "K5");
  ASSERT_EQ(floppy_wanted('E', 4), 0);
  EXPECT_EQ(slot(), "link.d88");
  EXPECT_EQ(floppy_slot_stamp('E'), 0u);
  box.write("elsewhere/real.d88", bytes_of(as_d88(sample_disk(6))));
  EXPECT_EQ(floppy_wanted('E', 6), 0);
  EXPECT_EQ(slot(), "link.d88");
}

TEST(ImageDisks, TheChangerTakesImagesAsDisks) {
  MixedSet box;
  ASSERT_EQ(floppy_disk_count('E'), 5);
  const char* names[] = {"disk1", "disk2.hdm", "disk3.FDI", "junk.d88", "link.d88"};
  for (int i = 0; i < 5; i++) EXPECT_STREQ(floppy_disk_name('E', i), names[i]);

  const struct {
    int n;
    const char* disk;
    const char* file;   // a file that only that disk has
  } wanted[] = {
      {2, "disk2.hdm", "E:\\DATA\\BIG.BIN"}, {4, "link.d88", "E:\\README.TXT"},
      {1, "disk1", "E:\\KOLMA.LST"},         {3, "disk3.FDI", "E:\\DATA\\SUB\\DEEP.TXT"},
      {0, "disk1", "E:\\KOLMA.LST"},
  };
  for (const auto& w : wanted) {
    EXPECT_EQ(floppy_wanted('E', w.n), 0) << w.n;
    EXPECT_EQ(slot(), w.disk);
    uint8_t attr;
    EXPECT_EQ(dos_get_attr(w.file, &attr), 0) << w.disk;
    EXPECT_EQ(imagedrive_mounted('E'), std::string(w.disk) != "disk1");
  }
  // A file that is no disk never goes in.
  EXPECT_EQ(floppy_insert('E', "junk.d88"), -2);
  EXPECT_EQ(slot(), "disk1");
  EXPECT_EQ(floppy_insert('E', "notes.txt"), -1);

  // The summary follows the image file: made anew, disk 2 says 5.
  box.write("set/disk2.hdm", bytes_of(sample_disk(5).image));
  EXPECT_EQ(floppy_wanted('E', 2), -1);
  EXPECT_EQ(floppy_wanted('E', 5), 0);
  EXPECT_EQ(slot(), "disk2.hdm");
  // Two disks of different sets that say the same number: the slot is
  // left alone.
  FatWriter other = sample_disk(5);
  EXPECT_EQ(fatw_add_file(&other, "OTHER.TXT", "x", 1, 0, 0, 0x20), FATW_OK);
  box.write("set/disk3.FDI", bytes_of(other.image));
  EXPECT_EQ(floppy_insert('E', "disk1"), 0);
  EXPECT_EQ(floppy_wanted('E', 5), -1);
  EXPECT_EQ(slot(), "disk1");
  // The same disk imaged twice is one disk: the first in name order goes in.
  box.write("set/disk3.FDI", bytes_of(sample_disk(5).image));
  EXPECT_EQ(floppy_wanted('E', 5), 0);
  EXPECT_EQ(slot(), "disk2.hdm");
}

TEST(ImageDisks, WhatTheDiskListKnows) {
  MixedSet box;
  const struct {
    const char* kind;
    bool disk, image, has_number;
    int number;
    bool list;
  } want[] = {
      {"folder", true, false, true, 1, true},
      {"raw 1232 KB (77x2x8x1024)", true, true, true, 2, false},
      {"FDI 1232 KB (77x2x8x1024)", true, true, true, 3, false},
      {"no disk", false, true, false, 0, false},
      {"D88 1232 KB (77x2x8x1024)", true, true, true, 4, false},
  };
  for (int i = 0; i < 5; i++) {
    FloppyDiskInfo info;
    ASSERT_EQ(floppy_disk_info('E', i, &info), 0);
    SCOPED_TRACE(floppy_disk_name('E', i));
    EXPECT_EQ(info.kind, want[i].kind);
    EXPECT_EQ(info.disk, want[i].disk);
    EXPECT_EQ(info.image, want[i].image);
    EXPECT_EQ(info.has_number, want[i].has_number);
    EXPECT_EQ(info.number, want[i].number);
    EXPECT_EQ(info.has_list, want[i].list);
    EXPECT_EQ(info.reason.empty(), want[i].disk);
  }
  FloppyDiskInfo info;
  EXPECT_EQ(floppy_disk_info('E', 5, &info), -1);
}

TEST(ImageDisks, ADriveOfOneImage) {
  Sandbox box;
  box.write("one.d88", bytes_of(as_d88(sample_disk(7))));
  box.write("junk.img", std::string(1000, 'x'));
  box.mkdir("c");
  // Given as a file: that disk, in the slot from the start.
  ASSERT_EQ(box.start("[drive.C]\ndir = 'c'\n[drive.E]\nfloppy = 'one.d88'\n"), 0);
  EXPECT_TRUE(machine.drives[4].single_image);
  EXPECT_EQ(floppy_disk_count('E'), 1);
  EXPECT_EQ(slot(), "one.d88");
  int rc;
  EXPECT_EQ(read_all("E:\\README.TXT", &rc), bytes_of(disk_pattern(300, 1)));
  EXPECT_EQ(floppy_wanted('E', 7), 0);
  floppy_eject('E');
  EXPECT_EQ(floppy_insert('E', "one.d88"), 0);
  EXPECT_TRUE(imagedrive_mounted('E'));

  // The machine file's check: a floppy drive over nothing. Whether a file
  // is a disk its content tells as it goes in: a file that is no disk (or a
  // device without its medium) leaves the slot empty, and says why.
  std::string error;
  EXPECT_EQ(box.start("[drive.E]\nfloppy = 'none.d88'\n", &error), 2);
  EXPECT_NE(error.find("velko.toml:2:10: 'floppy' in [drive.E]: no folder or disk image " +
                       box.path("none.d88")),
            std::string::npos) << error;
  ASSERT_EQ(box.start("[drive.C]\ndir = 'c'\n[drive.E]\nfloppy = 'junk.img'\n", &error), 0) << error;
  EXPECT_EQ(slot(), "(empty)");
  FloppyDiskInfo info;
  ASSERT_EQ(floppy_disk_info('E', 0, &info), 0);
  EXPECT_FALSE(info.disk);
  EXPECT_EQ(info.reason, "not a disk image (1000 bytes: no header this reader knows, no floppy size)");
  box.write("junk.img", bytes_of(sample_disk(8).image));   // the medium came
  EXPECT_EQ(floppy_insert('E', "junk.img"), 0);
  EXPECT_EQ(floppy_wanted('E', 8), 0);

  box.write("set/junk.d88", "x");
  box.write("set/one.d88", bytes_of(as_d88(sample_disk(1))));
  ASSERT_EQ(box.start("[drive.C]\ndir = 'c'\n[drive.E]\nfloppy = 'set'\ninserted = 'junk.d88'\n", &error), 0)
      << error;
  EXPECT_EQ(slot(), "(empty)");
  ASSERT_EQ(box.start("[drive.C]\ndir = 'c'\n[drive.E]\nfloppy = 'set'\ninserted = 'one.d88'\n", &error), 0)
      << error;
  EXPECT_EQ(slot(), "one.d88");
}

// The sample disk `number` as a one-revolution SCP of a 2HD drive.
std::vector<uint8_t> as_scp(const FatWriter& w) {
  const ImageGeometry g = fatw_geometry(&w);
  SynthDisk disk = synth_disk(g.cylinders, g.sectors, 3, 1);
  for (uint32_t t = 0; t < disk.tracks.size(); t++) {
    for (SynthSector& s : disk.tracks[t].sectors) {
      const size_t lba = size_t(t) * g.sectors + s.r - 1;
      s.data.assign(w.image.begin() + lba * g.sector_size, w.image.begin() + (lba + 1) * g.sector_size);
    }
  }
  SynthRead read;
  read.revs = 1;
  return synth_scp(synth_read(disk, read), true);
}

TEST(ImageDrive, AFluxDisksFirstLookDecodesOnlyWhatTheIdFileNeeds) {
  const FatWriter w = sample_disk(4);
  const ImageGeometry g = fatw_geometry(&w);
  // The first cylinder (its IDs give the geometry; the boot sector, the FAT
  // and the root directory lie in it) and the tracks of the ID file.
  std::set<uint32_t> tracks = {0, 1};
  for (uint32_t lba : file_sectors(w, "KMADSKNO.TXT")) tracks.insert(lba / g.sectors);
  ASSERT_LT(tracks.size(), 4u);
  const std::string first_look = "SCP 2HD 1 rev, " + std::to_string(tracks.size() * g.sectors) +
                                 "/1232 sectors read, all good";
  Sandbox box;
  box.mkdir("c");
  box.write("set/disk4.scp", bytes_of(as_scp(w)));
  box.write("set/disk5.scp", bytes_of(as_scp(sample_disk(5))));
  ASSERT_EQ(box.start("[drive.C]\ndir = 'c'\n[drive.E]\nfloppy = 'set'\ninserted = 'disk4.scp'\n"), 0);

  // The changer's look at the disk in the slot and at one beside it.
  int rc;
  EXPECT_EQ(read_all("E:\\KMADSKNO.TXT", &rc).substr(0, 2), "K4");
  EXPECT_EQ(rc, 0);
  ImageProbe probe;
  ASSERT_EQ(imagedrive_probe(box.path("set/disk4.scp"), &probe), IMAGEDRIVE_OK) << probe.reason;
  EXPECT_EQ(probe.description, first_look);
  ASSERT_EQ(imagedrive_probe(box.path("set/disk5.scp"), &probe), IMAGEDRIVE_OK) << probe.reason;
  EXPECT_EQ(probe.id_head.substr(0, 2), "K5");
  // The end of the run's unreadable sectors decode the disk that was used,
  // and only it.
  EXPECT_TRUE(floppy_unreadable_lines().empty());
  ASSERT_EQ(imagedrive_probe(box.path("set/disk4.scp"), &probe), IMAGEDRIVE_OK);
  EXPECT_EQ(probe.description, "SCP 2HD 1 rev, 1232 of 1232 sectors good");
  ASSERT_EQ(imagedrive_probe(box.path("set/disk5.scp"), &probe), IMAGEDRIVE_OK);
  EXPECT_EQ(probe.description, first_look);
}

}  // namespace
