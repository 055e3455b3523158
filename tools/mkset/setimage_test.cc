#include "tools/mkset/setimage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/disk/fat.h"
#include "platform/disk/fatwrite.h"
#include "platform/disk/testutil_disk.h"
#include "platform/dos/dos.h"
#include "tests/support/testutil.h"
#include "tools/mkset/mkset.h"
#include "tools/mkset/testutil_mkset.h"

namespace fs = std::filesystem;

namespace {

// Three disks: subdirectories on the second, a file split over the first
// two, an empty file, a disk with nothing but its ID file and DATA; an odd
// second in the set's time, which the disks carry rounded down.
const char kSet[] = R"(
format = 2
date = 1996-03-15
time = 23:15:03
[[disk]]
folder = "disk1"
[[disk]]
folder = "disk2"
subdirs = true
[[disk]]
folder = "disk3"
[[file]]
path = 'C:\DOC\MEMO.TXT'
text = "memo\r\n"
[[file]]
path = 'C:\EMPTY.TXT'
[[file]]
path = 'C:\TOOLS\BIG.BIN'
size = 300000
disk = 2
archive = 1234
[[file]]
path = 'C:\DATA\HUGE.DAT'
size = 900000
volumes = [ { disk = 1, size = 400000 }, { disk = 2 } ]
)";

int run_mkset(const Sandbox& box, const std::vector<std::string>& options, const std::string& out,
              std::string* text = nullptr) {
  std::vector<std::string> argv = {VELKO_BINARY_DIR "/mkset"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(box.path("set.toml"));
  argv.push_back(box.path(out));
  std::string output;
  const int rc = run_program(argv, &output);
  if (text) *text = output;
  return rc;
}

std::set<std::string> names_in(const std::string& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) names.insert(e.path().filename().string());
  return names;
}

// The DOS path of a host file below a folder disk's root.
std::string dos_below(const fs::path& p, const std::string& root) {
  std::string dos = fs::relative(p, root).string();
  for (char& c : dos)
    if (c == '/') c = '\\';
  return dos;
}

// One file or directory as DOS sees it; `bytes` empty for a directory.
std::string describe(uint8_t attr, uint16_t date, uint16_t time, const std::string& bytes) {
  uint32_t h = 2166136261u;   // FNV-1a of the bytes
  for (unsigned char c : bytes) h = (h ^ c) * 16777619u;
  char buf[96];
  std::snprintf(buf, sizeof buf, "attr %02X date %04X time %04X size %zu fnv %08X", attr, date, time, bytes.size(), h);
  return buf;
}

// Every entry below a folder disk, by DOS path: the attribute as the DOS
// layer reads it (user.DOSATTRIB, the directory bit), the mtime as a DOS date.
std::map<std::string, std::string> folder_tree(const std::string& root) {
  std::map<std::string, std::string> tree;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
    const std::string dos = dos_below(e.path(), root);
    struct stat st;
    EXPECT_EQ(lstat(e.path().c_str(), &st), 0);
    uint8_t attr = 0;
    char xa[64];
    const ssize_t n = lgetxattr(e.path().c_str(), "user.DOSATTRIB", xa, sizeof xa);
    if (n > 0) {
      EXPECT_TRUE(dos_attr_decode(xa, size_t(n), &attr)) << dos;
    }
    if (S_ISDIR(st.st_mode)) attr |= 0x10;
    uint16_t date, time;
    dos_time_from_host(st.st_mtime, &date, &time);
    tree[dos] = describe(attr, date, time, S_ISDIR(st.st_mode) ? "" : slurp(e.path().string()));
  }
  return tree;
}

// The same for an image disk, through the disk module alone.
void image_tree(const FatVolume* v, const FatEntry& dir, const std::string& at, std::map<std::string, std::string>* tree) {
  std::vector<FatEntry> list;
  ASSERT_EQ(fat_list(v, &dir, &list), FAT_OK) << at;
  for (const FatEntry& e : list) {
    char name[13];
    fat_entry_name(&e, name);
    if (std::string(name) == "." || std::string(name) == "..") continue;
    const std::string dos = at.empty() ? name : at + "\\" + name;
    FatEntry found;
    ASSERT_EQ(fat_lookup(v, dos.data(), dos.size(), &found), FAT_OK) << dos;
    std::string bytes;
    if (e.attr & 0x10) {
      image_tree(v, e, dos, tree);
    } else {
      bytes.assign(found.size, '\0');
      uint32_t done = 0;
      EXPECT_EQ(fat_read(v, &found, 0, bytes.data(), found.size, &done), FAT_OK) << dos;
      EXPECT_EQ(done, found.size) << dos;
    }
    (*tree)[dos] = describe(e.attr, e.date, e.time, bytes);
  }
}

std::map<std::string, std::string> image_tree(const std::string& path, FatVolume* v, uint32_t disk = 0) {
  std::map<std::string, std::string> tree;
  EXPECT_EQ(fat_open_disk(path.c_str(), disk, v), FAT_OK) << path << ": " << v->reason;
  FatEntry root;
  EXPECT_EQ(fat_lookup(v, "", 0, &root), FAT_OK);
  image_tree(v, root, "", &tree);
  return tree;
}

// The set written as images of each kind and layout holds, disk for disk,
// exactly what it holds written as folders: every file's bytes, date, time
// and attribute, every directory; and the output folder holds the images
// alone (no folder beside them, no temporary file left).
TEST(SetImage, EveryKindReadsBackAsTheFolders) {
  Sandbox box;
  box.write("set.toml", kSet);
  std::string text;
  ASSERT_EQ(run_mkset(box, {}, "folders", &text), MKSET_OK) << text;
  const std::map<std::string, std::string> disk1 = folder_tree(box.path("folders/disk1"));
  // The set's date, the odd second rounded down, and the archive bit, on the folder disks too.
  EXPECT_EQ(disk1.at("KOLMA.LST").substr(0, 25), describe(0x20, fatw_date(1996, 3, 15), fatw_time(23, 15, 2), "").substr(0, 25));
  EXPECT_EQ(disk1.at("DATA").substr(0, 25), describe(0x10, fatw_date(1996, 3, 15), fatw_time(23, 15, 2), "").substr(0, 25));
  EXPECT_EQ(folder_tree(box.path("folders/disk2")).count("DATA\\S001\\BU001234.KMA"), 1u);

  const struct {
    std::vector<std::string> options;
    const char* ext;
    int kind;
    uint32_t sector_size;
  } cases[] = {
      {{"--image", "raw"}, ".hdm", IMAGE_KIND_RAW, 1024},
      {{"--image=raw", "--image-layout", "1440"}, ".img", IMAGE_KIND_RAW, 512},
      {{"--image", "fdi"}, ".fdi", IMAGE_KIND_FDI, 1024},
      {{"--image", "d88"}, ".d88", IMAGE_KIND_D88, 1024},
      {{"--image", "nfd", "--image-layout=1440"}, ".nfd", IMAGE_KIND_NFD0, 512},
      {{"--image", "nfd1"}, ".nfd", IMAGE_KIND_NFD1, 1024},
      {{"--image", "fdd"}, ".fdd", IMAGE_KIND_FDD, 1024},
      {{"--image", "dcp", "--image-layout=1440"}, ".dcp", IMAGE_KIND_DCP, 512},
      {{"--image", "dim"}, ".dim", IMAGE_KIND_DIM, 1024},
      {{"--image", "d88multi"}, "", IMAGE_KIND_D88, 1024},   // the three disks in set.d88
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string out = "images" + std::to_string(n++);
    SCOPED_TRACE(out + " " + c.ext);
    ASSERT_EQ(run_mkset(box, c.options, out, &text), MKSET_OK) << text;
    const std::string d1 = std::string("disk1") + c.ext, d2 = std::string("disk2") + c.ext,
                      d3 = std::string("disk3") + c.ext;
    const bool multi = *c.ext == 0;
    const std::set<std::string> names = multi ? std::set<std::string>{"set.d88"} : std::set<std::string>{d1, d2, d3};
    EXPECT_EQ(names_in(box.path(out)), names);
    if (multi) {
      EXPECT_EQ(image_disk_count(box.path(out + "/set.d88").c_str()), 3u);
    }
    uint32_t k = 0;
    for (const char* disk : {"disk1", "disk2", "disk3"}) {
      FatVolume v;
      const std::string file = multi ? "/set.d88" : std::string("/") + disk + c.ext;
      EXPECT_EQ(image_tree(box.path(out + file), &v, multi ? k++ : 0), folder_tree(box.path(std::string("folders/") + disk)))
          << disk;
      EXPECT_EQ(v.image.kind, c.kind);
      EXPECT_EQ(v.bytes_per_sector, c.sector_size);
      EXPECT_TRUE(v.from_bpb);
    }
  }
}

// The set files' own date: the set's date and time when they are real,
// else a fixed one; never the nonsense a list may carry.
TEST(SetImage, SetStamp) {
  const struct {
    int32_t date, time;
    int year, month, day, hour, minute, second;
  } cases[] = {
      {960315, 231503, 1996, 3, 15, 23, 15, 2},  {50401, 5, 2005, 4, 1, 0, 0, 4},
      {229, 0, 2000, 2, 29, 0, 0, 0},            {10229, 0, 1996, 1, 1, 12, 0, 0},
      {960230, 0, 1996, 1, 1, 12, 0, 0},         {991399, 0, 1996, 1, 1, 12, 0, 0},
      {961231, 246000, 1996, 1, 1, 12, 0, 0},    {961231, 235960, 1996, 1, 1, 12, 0, 0},
  };
  for (const auto& c : cases) {
    MksetManifest m;
    m.date = c.date;
    m.time = c.time;
    uint16_t date = 0, time = 0;
    mkset_set_stamp(m, &date, &time);
    EXPECT_EQ(date, fatw_date(c.year, c.month, c.day)) << c.date;
    EXPECT_EQ(time, fatw_time(c.hour, c.minute, c.second)) << c.time;
  }
}

// mtools, which nobody here wrote, lists and copies the raw and the FDI image
// as the folders hold the set; fsck.fat finds nothing wrong with the disk.
TEST(SetImage, MtoolsReadsTheImagesAsTheFolders) {
  Sandbox box;
  box.write("set.toml", kSet);
  std::string text;
  ASSERT_EQ(run_mkset(box, {}, "folders", &text), MKSET_OK) << text;
  ASSERT_EQ(run_mkset(box, {"--image", "raw"}, "raw", &text), MKSET_OK) << text;
  ASSERT_EQ(run_mkset(box, {"--image", "fdi"}, "fdi", &text), MKSET_OK) << text;
  const std::vector<std::string> env = {"MTOOLS_SKIP_CHECK=1", "TZ=UTC", "LC_ALL=C"};
  for (const char* disk : {"disk1", "disk2"}) {
    const std::string raw = box.path(std::string("raw/") + disk + ".hdm");
    EXPECT_EQ(run_program({"fsck.fat", "-n", raw}, &text), 0) << text;
    for (const std::string& img : {raw, box.path(std::string("fdi/") + disk + ".fdi") + "@@4096"}) {
      SCOPED_TRACE(img);
      // mdir's rows (name, extension, size or <DIR>, date, time to the
      // minute) of every directory against the folder's entries.
      ASSERT_EQ(run_program({"mdir", "-/", "-a", "-i", img, "::"}, &text, env), 0) << text;
      std::set<std::string> listed;
      std::string dir;
      std::istringstream lines(text);
      for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Directory for ::/", 0) == 0) {
          dir = line.substr(17);
          for (char& c : dir)
            if (c == '/') c = '\\';
          if (!dir.empty()) dir += "\\";
          continue;
        }
        if (line.size() < 23 || line[0] == ' ' || line[0] == '.') continue;
        std::istringstream row(line);
        std::string name, ext, size, date, time;
        row >> name;
        if (line[9] != ' ') row >> ext;
        row >> size >> date >> time;
        listed.insert(dir + name + (ext.empty() ? "" : "." + ext) + " " + size + " " + date + " " + time);
      }
      std::set<std::string> want;
      const std::string root = box.path(std::string("folders/") + disk);
      for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
        const std::string dos = dos_below(e.path(), root);
        struct stat st;
        ASSERT_EQ(stat(e.path().c_str(), &st), 0);
        uint16_t d, t;
        dos_time_from_host(st.st_mtime, &d, &t);
        char when[32];
        std::snprintf(when, sizeof when, " %04d-%02d-%02d %02d:%02d", 1980 + (d >> 9), d >> 5 & 15, d & 31, t >> 11,
                      t >> 5 & 63);
        want.insert(dos + " " + (e.is_directory() ? "<DIR>" : std::to_string(e.file_size())) + when);
      }
      EXPECT_EQ(listed, want);
      // mcopy's copies hold the folder's bytes.
      const std::string copy = box.path("copy");
      fs::remove_all(copy);
      fs::create_directories(copy);
      ASSERT_EQ(run_program({"mcopy", "-s", "-n", "-i", img, "::*", copy + "/"}, &text, env), 0) << text;
      size_t files = 0;
      for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
        if (e.is_directory()) continue;
        files++;
        const std::string rel = fs::relative(e.path(), root).string();
        EXPECT_TRUE(slurp(copy + "/" + rel) == slurp(e.path().string())) << rel;
      }
      EXPECT_GE(files, 3u);
    }
  }
}

// A disk's own `image` and `layout` come before the command line's, which
// only gives the default; `image = "folder"` keeps a disk a folder.
TEST(SetImage, PerDiskKeysAndTheCommandLine) {
  Sandbox box;
  box.write("set.toml", R"(
format = 1
[[disk]]
folder = "a"
image = "d88"
[[disk]]
folder = "b"
[[disk]]
folder = "c"
image = "folder"
[[disk]]
folder = "d"
image = "raw"
layout = "1440"
[[disk]]
folder = "e"
layout = "1440"
[[file]]
path = 'C:\A.TXT'
text = "a"
)");
  std::string text;
  ASSERT_EQ(run_mkset(box, {}, "plain", &text), MKSET_OK) << text;
  EXPECT_EQ(names_in(box.path("plain")), (std::set<std::string>{"a.d88", "b", "c", "d.img", "e"}));
  ASSERT_EQ(run_mkset(box, {"--image", "nfd", "--image-layout", "1440"}, "cli", &text), MKSET_OK) << text;
  EXPECT_EQ(names_in(box.path("cli")), (std::set<std::string>{"a.d88", "b.nfd", "c", "d.img", "e.nfd"}));
  const struct {
    const char* image;
    uint32_t sector_size;
    const char* id;   // the start of its ID line
  } geometry[] = {{"plain/a.d88", 1024, "#1 "}, {"cli/a.d88", 512, "#1 "}, {"cli/b.nfd", 512, "#2 "},
                  {"plain/d.img", 512, "#4 "}, {"cli/e.nfd", 512, "#5 "}};
  for (const auto& g : geometry) {
    FatVolume v;
    ASSERT_EQ(fat_open(box.path(g.image).c_str(), &v), FAT_OK) << g.image << ": " << v.reason;
    EXPECT_EQ(v.bytes_per_sector, g.sector_size) << g.image;
    EXPECT_EQ(disk_read_file(&v, "KMADSKNO.TXT").substr(0, 3), g.id) << g.image;
  }
  // The D88 header carries the disk's name.
  EXPECT_EQ(slurp(box.path("plain/a.d88")).substr(0, 2), std::string("a\0", 2));
}

// Sets that cannot be written as asked: a usage or manifest fault, files that
// do not fit a disk (its clusters or its root directory), two disks of one
// name, an image already there. Nothing is written, or left behind.
TEST(SetImage, FaultsWriteNothing) {
  std::string big = "format = 2\n[[disk]]\nfolder = \"d\"\n[[file]]\npath = 'C:\\BIG'\nsize = 1300000\n";
  const std::string small = "format = 2\n[[disk]]\nfolder = \"d\"\n";
  std::string root = "format = 0\n[[disk]]\nfolder = \"d\"\n";
  for (int i = 0; i < 200; i++) root += "[[file]]\npath = 'C:\\F" + std::to_string(i) + "'\n";
  const struct {
    std::string manifest;
    std::vector<std::string> options;
    int status;
    const char* message;   // a part of mkset's stderr
  } cases[] = {
      {big, {"--image", "hdm"}, MKSET_USAGE, "--image takes raw, fdi, d88, nfd, nfd1, fdd, dcp, dim, d88multi, scp, hfe, kryoflux or folder"},
      {small, {"--image", "scp", "--revs", "0"}, MKSET_USAGE, "--revs takes 1 to 10"},
      {small, {"--image", "scp", "--jitter", "5%"}, MKSET_USAGE, "--jitter takes a percentage from 0 to 20"},
      {small, {"--image", "scp", "--weak", "KOLMA.LST"}, MKSET_USAGE, "a damaged sector is [DISK:]PATH@OFFSET or"},
      {small, {"--image", "scp", "--dead", "0/2/1"}, MKSET_USAGE, "a damaged sector is"},
      {small, {"--image", "scp", "--dead", "KMADSKNO.TXT@999"}, MKSET_USAGE, "KMADSKNO.TXT@999: past the end of the file"},
      {small, {"--image", "scp", "--dead", "NONE.TXT@0"}, MKSET_USAGE, "NONE.TXT@0 names no sector of a flux image disk"},
      {small, {"--image", "scp", "--dead", "d:NONE.TXT@0"}, MKSET_USAGE, "d:NONE.TXT@0: no such file on d.scp"},
      {small, {"--image", "scp", "--dead", "77/0/1"}, MKSET_USAGE, "77/0/1 is not on d.scp"},
      {big, {"--image"}, MKSET_USAGE, "--image takes"},
      {big, {"--image-layout", "2dd"}, MKSET_USAGE, "--image-layout takes 2hd or 1440"},
      {big, {"--images", "d88"}, MKSET_USAGE, "unknown option --images"},
      {big + "[[disk]]\nfolder = \"e\"\nimage = \"D88\"\n", {}, MKSET_BAD_MANIFEST,
       "set.toml:9:9: image must be \"folder\", \"raw\", \"fdi\", \"d88\", \"nfd\", \"nfd1\", \"fdd\", \"dcp\", \"dim\", \"d88multi\", \"scp\", \"hfe\" or \"kryoflux\""},

      {big + "[[disk]]\nfolder = \"e\"\nlayout = 1440\n", {}, MKSET_BAD_MANIFEST, "set.toml:9:10: layout must be"},
      {big, {"--image", "d88"}, MKSET_DISK_FULL,
       "d.d88: does not fit a 2HD disk: no room for DATA/BU000001.KMA (1300000 bytes); the files take 1302528 bytes,"
       " the disk holds 1250304"},
      {root, {"--image", "raw"}, MKSET_DISK_FULL,
       "d.hdm: does not fit a 2HD disk: its root directory holds 192 entries, no room for BU000193.LZH"},
      {small + "[[disk]]\nfolder = \"d.fdi\"\n", {"--image", "fdi"}, MKSET_OK, ""},
      {small + "[[disk]]\nfolder = \"d.fdi\"\nimage = \"folder\"\n", {"--image", "fdi"}, MKSET_BAD_MANIFEST,
       "set.toml:1:1: disks 'd' and 'd.fdi' would both be written as d.fdi"},
  };
  for (const auto& c : cases) {
    Sandbox box;
    box.write("set.toml", c.manifest);
    std::string text;
    const std::string why = c.options.empty() ? "" : c.options[0];
    EXPECT_EQ(run_mkset(box, c.options, "out", &text), c.status) << why << "\n" << text;
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
    if (c.status != MKSET_OK) {
      EXPECT_FALSE(box.exists("out")) << why;
    }
  }
  // Either fits the larger layout.
  for (const std::string& manifest : {big, root}) {
    Sandbox box;
    box.write("set.toml", manifest);
    std::string text;
    EXPECT_EQ(run_mkset(box, {"--image", "raw", "--image-layout", "1440"}, "out", &text), MKSET_OK) << text;
  }
  // An image that is there already stays as it is; so does the folder beside it.
  Sandbox box;
  box.write("set.toml", "format = 0\n[[disk]]\nfolder = \"d\"\n[[disk]]\nfolder = \"e\"\n");
  box.write("out/e.d88", "old");
  std::string text;
  EXPECT_EQ(run_mkset(box, {"--image", "d88"}, "out", &text), MKSET_HOST_ERROR);
  EXPECT_NE(text.find("e.d88: exists already"), std::string::npos) << text;
  EXPECT_EQ(names_in(box.path("out")), std::set<std::string>{"e.d88"});
  EXPECT_EQ(box.read("out/e.d88"), "old");
}

// The image goes in by rename, never over a file that is there, and leaves
// no temporary file when it cannot be written.
TEST(SetImage, SaveIsWholeOrNothing) {
  Sandbox box;
  std::string error;
  const std::vector<uint8_t> bytes(5000, 0xE5);
  ASSERT_EQ(setimage_save(box.path("x.d88"), bytes, &error), SETIMAGE_OK) << error;
  EXPECT_EQ(box.read("x.d88"), std::string(5000, '\xE5'));
  struct stat st;
  ASSERT_EQ(stat(box.path("x.d88").c_str(), &st), 0);
  const mode_t mask = umask(022);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
  EXPECT_EQ(setimage_save(box.path("x.d88"), {1, 2, 3}, &error), SETIMAGE_HOST_ERROR);
  EXPECT_EQ(error, box.path("x.d88") + ": exists already");
  EXPECT_EQ(box.read("x.d88").size(), 5000u);
  EXPECT_EQ(setimage_save(box.path("none/x.d88"), bytes, &error), SETIMAGE_HOST_ERROR);
  EXPECT_EQ(names_in(box.root), std::set<std::string>{"x.d88"});
}

}  // namespace
