// The disk image reader against mtools and dosfstools, which nobody here
// wrote: images laid out by mkfs.fat and filled by mmd, mcopy, mdel and
// mattrib (random trees, files fragmented by deleting and adding, empty
// files, a full root directory) must list and read exactly as mdir, mattrib
// and mcopy show them; and the images our own writer lays out must pass
// fsck.fat and read the same through mtools.
#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "platform/disk/fat.h"
#include "platform/disk/fatwrite.h"
#include "platform/disk/imagewrite.h"
#include "platform/disk/testutil_disk.h"
#include "tests/e2e/harness.h"

namespace {

// A user's PATH often lacks the sbin directories where mkfs.fat and fsck.fat live, so those two
// are tried once find_program comes back empty. An empty result means the tool is nowhere;
// have_tools() turns that into a test failure before run() is ever called.
std::string tool(const std::string& name) {
  std::string p = e2e::find_program(name);
  for (const char* dir : {"/usr/sbin/", "/sbin/"}) {
    if (p.empty() && access((dir + name).c_str(), X_OK) == 0) p = dir + name;
  }
  return p;
}

// TZ=UTC makes the times mcopy takes from the staged files independent of the user's zone, and
// LC_ALL=C keeps the output in the form the parsers below read.
e2e::ProgramRun run(const Sandbox& box, const std::string& name, const std::vector<std::string>& args) {
  return e2e::run_in(box, tool(name), args, {"MTOOLS_SKIP_CHECK=1", "TZ=UTC", "LC_ALL=C"});
}

// The cast matters: toupper on a negative char is undefined.
std::string upper(std::string s) {
  for (char& c : s) c = char(toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// One entry as mdir shows it, or as the reader gives it.
struct Row {
  std::string name;    // DOS form, upper case: "NAME.EXT"
  std::string shown;   // what mtools calls it on the host: the long name, or the name in its case
  bool dir = false;
  uint32_t size = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
  // shown is left out on purpose: reader_row() cannot fill it, so comparing it would make every
  // pair differ.
  bool operator==(const Row& o) const {
    return name == o.name && dir == o.dir && size == o.size && year == o.year && month == o.month &&
           day == o.day && hour == o.hour && minute == o.minute;
  }
};
// gtest prints rows through this when an ASSERT_EQ on them fails.
std::ostream& operator<<(std::ostream& os, const Row& r) {
  char when[40];
  snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d", r.year, r.month, r.day, r.hour, r.minute);
  return os << r.name << (r.dir ? " <DIR> " : " ") << r.size << " " << when;
}

// "Directory for ::/A/B" -> its rows, from `mdir -/ -a`.
std::map<std::string, std::vector<Row>> parse_mdir(const std::string& out) {
  std::map<std::string, std::vector<Row>> dirs;
  std::string dir;
  for (const std::string& line : e2e::split_lines(out)) {
    // The header text is 14 characters long; what follows is the directory's mtools path, "::/"
    // for the root and "::/A/B" without a closing slash below it.
    if (line.rfind("Directory for ", 0) == 0) {
      dir = line.substr(14);
      // Makes the entry even if no row follows, so that an empty directory is still told apart
      // from one mdir never listed.
      dirs[dir];
      continue;
    }
    // Drops what comes before the first header, such as the volume label, and lines too short to
    // hold an 8.3 name and its size.
    if (dir.empty() || line.size() < 13) continue;
    // Fixed columns: 0 to 7 the name, 9 to 11 the extension, from 12 on the size, date, time and,
    // if there is one, the long name.
    std::string name = rtrim(line.substr(0, 8)), ext = rtrim(line.substr(9, 3));
    std::istringstream rest(line.substr(12));
    std::string size, date, time, long_name;
    rest >> size >> date >> time;
    std::getline(rest, long_name);
    long_name.erase(0, long_name.find_first_not_of(' '));
    Row r;
    // Totals and other text have no name in the first columns or no date and time where a row has
    // them, so they fall out here, before std::stoul could throw on their words.
    if (name.empty() || sscanf(date.c_str(), "%d-%d-%d", &r.year, &r.month, &r.day) != 3 ||
        sscanf(time.c_str(), "%d:%d", &r.hour, &r.minute) != 2) {
      continue;
    }
    r.dir = size == "<DIR>";
    r.size = r.dir ? 0 : uint32_t(std::stoul(size));
    r.name = upper(name) + (ext.empty() ? "" : "." + upper(ext));
    // mcopy names the host file, and mattrib prints the path, by the long name if there is one,
    // otherwise by the short name in the case shown. Both are looked up by this string later, so
    // its case must be kept.
    r.shown = rtrim(long_name).empty() ? name + (ext.empty() ? "" : "." + ext) : rtrim(long_name);
    dirs[dir].push_back(r);
  }
  return dirs;
}

// "::/A/b.txt" -> attribute bits, from `mattrib -/`.
std::map<std::string, int> parse_mattrib(const std::string& out) {
  std::map<std::string, int> attrs;
  for (const std::string& line : e2e::split_lines(out)) {
    size_t at = line.find("::/");
    if (at == std::string::npos) continue;
    int a = 0;
    // Only the text before "::/" is scanned, so letters of the path itself set no bits. A line
    // with A and R before the path gives 0x20 | 1 = 0x21.
    for (char c : line.substr(0, at)) a |= c == 'A' ? 0x20 : c == 'S' ? 4 : c == 'H' ? 2 : c == 'R' ? 1 : 0;
    attrs[line.substr(at)] = a;
  }
  return attrs;
}

// Unpacks the FAT date and time words. Date 0x206F is 16 << 9 | 3 << 5 | 15, that is 1996-03-15;
// time 0xB9E1 is 23 << 11 | 15 << 5 | 1, that is 23:15:02. The seconds are dropped, since mdir
// shows only minutes.
Row reader_row(const FatEntry& e) {
  char name[13];
  fat_entry_name(&e, name);
  Row r;
  r.name = name;
  r.dir = e.attr & 0x10;
  r.size = e.size;
  r.year = 1980 + (e.date >> 9), r.month = e.date >> 5 & 15, r.day = e.date & 31;
  r.hour = e.time >> 11, r.minute = e.time >> 5 & 63;
  return r;
}

// Follows the cluster chain until a link is not the next cluster up. An empty file has start
// cluster 0, fails c >= 2 and counts as whole; the bound on n ends a chain that loops.
bool fragmented(const FatVolume* v, const FatEntry& e) {
  uint32_t c = e.cluster;
  for (uint32_t n = 0; n < v->cluster_count && c >= 2 && c <= v->cluster_count + 1; n++) {
    // A FAT12 entry takes a byte and a half. Cluster 2 starts at byte 3 and is the low 12 bits of
    // the pair; cluster 3 starts at byte 4 and is the high 12 bits, hence the shift by 4 for odd
    // numbers. FAT16 entries are plain little-endian pairs.
    uint32_t next = v->fat_bits == 12 ? (v->fat[c + c / 2] | v->fat[c + c / 2 + 1] << 8) >> (c & 1 ? 4 : 0) & 0xFFF
                                      : uint32_t(v->fat[2 * c] | v->fat[2 * c + 1] << 8);
    if (next >= (v->fat_bits == 12 ? 0xFF8u : 0xFFF8u)) return false;
    if (next != c + 1) return true;
    c = next;
  }
  return false;
}

// Counts what the random images really contained, so that a test can demand that the hard cases
// occurred instead of passing without them.
struct Tally {
  int images = 0, files = 0, dirs = 0, empty = 0, fragmented = 0, hidden = 0, full_roots = 0;
};

// The reader's view of the image against mdir's, mattrib's and mcopy's.
void compare_with_mtools(const Sandbox& box, const std::string& img, const std::string& mtools_img,
                         const FatVolume* v, std::mt19937* rng, Tally* tally) {
  // mtools_img may carry an "@@offset" suffix that only mtools understands; img is the plain path,
  // used for the output folder and the traces. -a makes mdir list hidden entries too.
  e2e::ProgramRun listing = run(box, "mdir", {"-/", "-a", "-i", mtools_img, "::"});
  ASSERT_EQ(listing.status, 0) << listing.err;
  e2e::ProgramRun attrib = run(box, "mattrib", {"-/", "-i", mtools_img, "::"});
  ASSERT_EQ(attrib.status, 0) << attrib.err;
  std::string out = box.path("out-" + std::filesystem::path(img).filename().string());
  // The folder may exist already: the writer test compares several layouts under the same image
  // name, and -n lets mcopy overwrite the earlier files without asking.
  std::filesystem::create_directories(out);
  // The status is not asserted here; if a file's size is wrong below, the message includes mcopy's
  // error text.
  e2e::ProgramRun copy = run(box, "mcopy", {"-s", "-n", "-m", "-i", mtools_img, "::*", out + "/"});
  auto mdir = parse_mdir(listing.out);
  auto attrs = parse_mattrib(attrib.out);

  // Breadth first over the reader's tree: (mtools path, DOS path).
  std::vector<std::pair<std::string, std::string>> todo = {{"::/", ""}};
  for (size_t k = 0; k < todo.size(); k++) {
    // A copy, not a reference: push_back below may move the vector's storage while these names are
    // still in use.
    auto [shown_dir, dos_dir] = todo[k];
    SCOPED_TRACE(img + " " + shown_dir);
    FatEntry dir;
    ASSERT_EQ(fat_lookup(v, dos_dir.data(), dos_dir.size(), &dir), FAT_OK);
    std::vector<FatEntry> list;
    ASSERT_EQ(fat_list(v, &dir, &list), FAT_OK);
    ASSERT_EQ(mdir.count(shown_dir), 1u);
    const std::vector<Row>& want = mdir[shown_dir];
    ASSERT_EQ(list.size(), want.size());
    for (size_t i = 0; i < list.size(); i++) {
      Row got = reader_row(list[i]);
      // Compared place by place, so the order of entries must agree with mdir as well as their
      // contents.
      ASSERT_EQ(got, want[i]);
      // Their rows are compared, but following them would walk the tree in circles.
      if (got.name == "." || got.name == "..") continue;
      std::string shown = shown_dir + (shown_dir == "::/" ? "" : "/") + want[i].shown;
      std::string dos = dos_dir + (dos_dir.empty() ? "" : "\\") + got.name;
      ASSERT_EQ(attrs.count(shown), 1u) << shown;
      // 0x27 is read-only, hidden, system and archive. The directory bit 0x10 stays out because
      // parse_mattrib() never sets it.
      EXPECT_EQ(list[i].attr & 0x27, attrs[shown]) << shown;
      tally->hidden += (list[i].attr & 0x06) != 0;
      if (got.dir) {
        tally->dirs++;
        todo.push_back({shown, dos});
        continue;
      }
      // The file's bytes as mcopy wrote them, whole and in pieces.
      tally->files++;
      tally->empty += got.size == 0;
      tally->fragmented += fragmented(v, list[i]);
      // substr(3) drops the "::/", leaving the path below the output folder.
      std::string host = e2e::read_file(out + "/" + shown.substr(3));
      ASSERT_EQ(host.size(), got.size) << shown << (copy.status ? copy.err : "");
      FatEntry file;
      ASSERT_EQ(fat_lookup(v, dos.data(), dos.size(), &file), FAT_OK) << dos;
      std::string bytes(file.size, '\0');
      uint32_t done;
      ASSERT_EQ(fat_read(v, &file, 0, bytes.data(), file.size, &done), FAT_OK);
      ASSERT_EQ(done, file.size);
      // ASSERT_TRUE on the comparison keeps a mismatch from printing both files' binary contents.
      ASSERT_TRUE(bytes == host) << shown;
      for (int piece = 0; piece < 3 && file.size > 0; piece++) {
        // The piece may run past the end, and the read must then stop short as substr does: with
        // 100 bytes, at = 90 and count = 4000, done must be 10. The loop condition keeps an empty
        // file from a modulo by zero.
        uint32_t at = (*rng)() % file.size, count = (*rng)() % 5000;
        std::string part(count, '\0');
        ASSERT_EQ(fat_read(v, &file, at, part.data(), count, &done), FAT_OK);
        ASSERT_EQ(part.substr(0, done), host.substr(at, count)) << shown << " @" << at;
      }
    }
  }
  // Reached only when no assertion in this function failed.
  tally->images++;
}

// A random 8.3 name: upper case, lower case (mtools marks it in byte 12) or
// mixed case (mtools adds a long name), unique in its directory.
std::string random_name(std::mt19937& rng, std::set<std::string>* taken) {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-$";
  for (;;) {
    // One to eight characters of base, starting with a letter, and none to three of extension.
    std::string base(1, char('A' + rng() % 26)), ext;
    for (int n = int(rng() % 8); n > 0; n--) base += kChars[rng() % (sizeof kChars - 1)];
    for (int n = int(rng() % 4); n > 0; n--) ext += kChars[rng() % (sizeof kChars - 1)];
    std::string name = ext.empty() ? base : base + "." + ext;
    // FAT names ignore case, so "Ab" and "AB" would collide; the upper-case form is what must be
    // unique.
    if (!taken->insert(upper(name)).second) continue;
    int style = int(rng() % 10);
    for (size_t i = 0; i < name.size(); i++) {
      // Styles 0 to 5 stay upper case, 6 and 7 turn all lower, 8 and 9 keep the first letter:
      // AB1.TXT becomes ab1.txt or Ab1.txt.
      if (style >= 6 && (style < 8 || i > 0)) name[i] = char(tolower(static_cast<unsigned char>(name[i])));
    }
    return name;
  }
}

// dirs and names run in parallel: an index into one is the same directory in the other, and files
// refers to directories by that index. Whatever adds a directory must push to both.
struct Tree {
  std::vector<std::string> dirs = {""};                 // DOS paths with '/', "" the root
  std::vector<std::set<std::string>> names = {{}};      // the upper-case names taken in each
  std::vector<std::pair<int, std::string>> files;       // (directory, name) as copied
};

void set_random_mtime(const std::string& path, std::mt19937& rng) {
  struct timeval tv[2];
  // From 1981 to about the end of 2030, well inside what a FAT date can hold; mcopy -m carries the
  // time into the image.
  tv[0].tv_sec = tv[1].tv_sec = e2e::utc(1981, 1, 1, 0, 0, 0) + time_t(rng() % (50u * 365 * 86400));
  tv[0].tv_usec = tv[1].tv_usec = 0;
  utimes(path.c_str(), tv);
}

// Copies `count` random files into random directories, at most `budget`
// bytes, one mcopy per target directory.
void add_files(const Sandbox& box, const std::string& img, Tree* tree, int count, uint32_t budget,
               std::mt19937& rng, int* staged) {
  std::map<int, std::vector<std::string>> by_dir;
  for (int i = 0; i < count; i++) {
    int kind = int(rng() % 10);
    // Of ten files, on average two are empty, four have up to 2000 bytes, three up to 19999 and
    // one up to 79999.
    uint32_t size = kind < 2 ? 0 : kind < 6 ? 1 + rng() % 2000 : kind < 9 ? 2000 + rng() % 18000 : 20000 + rng() % 60000;
    // A file too big for what is left becomes an empty one, so the unsigned budget cannot wrap
    // below zero.
    if (size > budget) size = 0;
    budget -= size;
    int d = int(rng() % tree->dirs.size());
    std::string name = random_name(rng, &tree->names[d]);
    // Each file gets a numbered folder of its own, since mcopy takes the name from the host path
    // and two directories may hold the same name. The caller keeps the counter, so a second round
    // does not overwrite the first.
    std::string host = box.path("stage/" + std::to_string((*staged)++) + "/" + name);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = char(rng());
    box.write(host.substr(box.root.size() + 1), bytes);
    set_random_mtime(host, rng);
    by_dir[d].push_back(host);
    tree->files.push_back({d, name});
  }
  for (auto& [d, hosts] : by_dir) {
    std::vector<std::string> args = {"-m", "-i", img};
    args.insert(args.end(), hosts.begin(), hosts.end());
    // The closing slash marks the target as a directory; for the root the pieces give "::/".
    args.push_back("::/" + tree->dirs[d] + (tree->dirs[d].empty() ? "" : "/"));
    e2e::ProgramRun r = run(box, "mcopy", args);
    ASSERT_EQ(r.status, 0) << r.err;
  }
}

// One image: laid out by mkfs.fat, filled by mtools, then read both ways.
void one_image(const Sandbox& box, const std::string& img, uint32_t seed, int fat, Tally* tally) {
  // Everything random here comes from the seed, so the seed in a failure's trace rebuilds the same
  // image.
  std::mt19937 rng(seed);
  // Even seeds give the 2HD layout. A seed with remainder 3 modulo 8 is odd, so the full root is
  // only tried on 1.44 MB images, and any 26 seeds in a row include at least three of them.
  bool hd = fat == 12 && seed % 2 == 0, full_root = fat == 12 && seed % 8 == 3;
  // The sizes in KB follow from the geometry: 77 * 2 * 8 sectors of 1024 bytes make 1232, 80 * 2 *
  // 18 of 512 make 1440. The 4096 KB image has nearly 8192 one-sector clusters, above the 4084
  // where FAT12 ends.
  std::vector<std::string> mkfs =
      fat == 16 ? std::vector<std::string>{"-C", "-F", "16", "-S", "512", "-s", "1", "-g", "2/32", img, "4096"}
      : hd ? std::vector<std::string>{"-C", "-S", "1024", "-s", "1", "-f", "2", "-r", "192", "-R", "1", "-F", "12",
                                      "-g", "2/8", "-M", "0xFE", img, "1232"}
           : std::vector<std::string>{"-C", "-S", "512", "-s", "1", "-f", "2", "-r", "224", "-R", "1", "-F", "12",
                                      "-g", "2/18", "-M", "0xF0", img, "1440"};
  if (seed % 3 == 0) mkfs.insert(mkfs.begin(), {"-n", "LABEL" + std::to_string(seed % 100)});
  e2e::ProgramRun r = run(box, "mkfs.fat", mkfs);
  ASSERT_EQ(r.status, 0) << r.err;

  // Directories several levels deep, parents first, in one mmd.
  Tree tree;
  std::vector<std::string> mmd = {"-i", img};
  for (int n = int(rng() % 12); n > 0; n--) {
    int parent = int(rng() % tree.dirs.size());
    // A path with four slashes is five levels deep already and gets no children; the turn is used
    // up, so fewer directories than n may result.
    if (std::count(tree.dirs[parent].begin(), tree.dirs[parent].end(), '/') >= 4) continue;
    std::string name = random_name(rng, &tree.names[parent]);
    std::string path = tree.dirs[parent] + (tree.dirs[parent].empty() ? "" : "/") + name;
    tree.dirs.push_back(upper(path));
    tree.names.push_back({});
    mmd.push_back("::/" + path);
  }
  // Two arguments are only "-i" and the image: with nothing to make, mmd is not run. The checks
  // before mdel and mattrib work the same way.
  if (mmd.size() > 2) {
    r = run(box, "mmd", mmd);
    ASSERT_EQ(r.status, 0) << r.err;
  }
  int staged = 0;
  // Both rounds together write at most 950000 bytes on a floppy and 2700000 on the 4 MB image, so
  // the data fits even if nothing is deleted in between.
  add_files(box, img, &tree, 5 + int(rng() % 25), fat == 16 ? 1500000 : 500000, rng, &staged);
  // Deleting some and adding more leaves the new files in the holes.
  std::vector<std::string> mdel = {"-i", img};
  for (const auto& [d, name] : tree.files) {
    if (rng() % 10 < 4) mdel.push_back("::/" + tree.dirs[d] + (tree.dirs[d].empty() ? "" : "/") + name);
  }
  if (mdel.size() > 2) {
    r = run(box, "mdel", mdel);
    ASSERT_EQ(r.status, 0) << r.err;
  }
  // Only the second round's files get attributes, since some of the first are gone. Their names
  // stay in tree.names, so the second round never reuses one.
  tree.files.clear();
  add_files(box, img, &tree, 5 + int(rng() % 15), fat == 16 ? 1200000 : 450000, rng, &staged);
  for (const char* flag : {"+r", "+h", "+s", "-a"}) {
    std::vector<std::string> args = {"-i", img, flag};
    for (const auto& [d, name] : tree.files) {
      if (rng() % 10 == 0) args.push_back("::/" + tree.dirs[d] + (tree.dirs[d].empty() ? "" : "/") + name);
    }
    if (args.size() > 3) {
      r = run(box, "mattrib", args);
      ASSERT_EQ(r.status, 0) << r.err;
    }
  }
  if (full_root) {
    // Empty files into the root until it holds no more.
    std::vector<std::string> args = {"-i", img};
    // 258 files are offered, more than the 224 entries of the root, whatever it holds already.
    for (int i = 0; args.size() < 260; i++) {
      std::string name = "F" + std::to_string(i);
      if (!tree.names[0].insert(name).second) continue;
      box.write("stage/full/" + name, "");
      args.push_back(box.path("stage/full/" + name));
    }
    args.push_back("::/");
    // The status is ignored because this copy is meant to run out of room; the single file after
    // it proves that the root is full.
    run(box, "mcopy", args);
    box.write("stage/one/NOROOM", "");
    r = run(box, "mcopy", {"-i", img, box.path("stage/one/NOROOM"), "::/"});
    ASSERT_NE(r.status, 0) << "the root directory is not full";
    tally->full_roots++;
  }

  FatVolume v;
  if (fat == 16) {
    // mkfs.fat's 4 MB is no floppy size: read the flat sectors directly.
    std::string bytes = e2e::read_file(img);
    // 128 cylinders, 2 heads and 32 sectors of 512 bytes are 4194304 bytes, the 4096 KB given to
    // mkfs.fat.
    ASSERT_EQ(image_open_flat(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), {128, 2, 32, 512},
                              &v.image), IMAGE_OK);
    ASSERT_EQ(fat_mount(&v), FAT_OK) << v.reason;
  } else {
    ASSERT_EQ(fat_open(img.c_str(), &v), FAT_OK) << v.reason;
  }
  ASSERT_EQ(v.fat_bits, fat);
  compare_with_mtools(box, img, img, &v, &rng, tally);
  // A test puts all its images into one sandbox, so each is removed once it has been compared.
  std::filesystem::remove_all(box.path("stage"));
  std::filesystem::remove_all(box.path("out-" + std::filesystem::path(img).filename().string()));
  std::filesystem::remove(img);
}

bool have_tools() {
  for (const char* t : {"mkfs.fat", "fsck.fat", "mdir", "mcopy", "mmd", "mdel", "mattrib"}) {
    if (tool(t).empty()) {
      // A missing tool fails the test rather than skipping it. ADD_FAILURE does not return by
      // itself, so callers must leave on false.
      ADD_FAILURE() << t << " is not installed (scripts/bootstrap.sh installs dosfstools and mtools)";
      return false;
    }
  }
  return true;
}

// 8 shards of 26 FAT12 images, half PC-98 2HD and half 1.44 MB: 208 in all.
class ImageAgainstMtools : public testing::TestWithParam<int> {};

TEST_P(ImageAgainstMtools, ListingsAttributesAndBytesAgree) {
  if (!have_tools()) return;
  Sandbox box;
  Tally t;
  for (int i = 0; i < 26; i++) {
    // Shard 3 takes seeds 3000 to 3025, so no two shards build the same image.
    uint32_t seed = uint32_t(GetParam() * 1000 + i);
    SCOPED_TRACE("seed " + std::to_string(seed));
    one_image(box, box.path("fat12-" + std::to_string(seed) + ".img"), seed, 12, &t);
    // An assertion in one_image() only leaves that function; this check ends the test.
    if (testing::Test::HasFatalFailure()) return;
  }
  EXPECT_EQ(t.images, 26);
  EXPECT_GT(t.fragmented, 0);
  EXPECT_GT(t.empty, 0);
  EXPECT_GT(t.hidden, 0);
  EXPECT_GT(t.full_roots, 0);
  EXPECT_GT(t.dirs, 26);
}

INSTANTIATE_TEST_SUITE_P(Shards, ImageAgainstMtools, testing::Range(0, 8));

TEST(ImageAgainstMtools, Fat16ListingsAttributesAndBytesAgree) {
  if (!have_tools()) return;
  Sandbox box;
  Tally t;
  // Above all the shards' seeds. With fat 16 the full root is never tried, so nothing is expected
  // of it below.
  for (uint32_t seed = 9000; seed < 9008; seed++) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    one_image(box, box.path("fat16-" + std::to_string(seed) + ".img"), seed, 16, &t);
    if (testing::Test::HasFatalFailure()) return;
  }
  EXPECT_GT(t.fragmented, 0);
}

// Our own writer's disks: a tree over several levels, empty files, a
// directory of several clusters, attributes; fsck.fat finds nothing wrong,
// and mtools lists and reads them as the reader does, flat and as FDI.
TEST(ImageWriters, FatWriterDisksPassFsckAndReadTheSameThroughMtools) {
  if (!have_tools()) return;
  Sandbox box;
  const FatLayout fat16 = {512, 1, 1, 2, 0, 512, 8192, 0xF8, 32, 2};
  std::mt19937 rng(7);
  Tally t;
  for (const FatLayout* layout : {&FAT_LAYOUT_2HD, &FAT_LAYOUT_1440, &fat16}) {
    SCOPED_TRACE(std::to_string(layout->total_sectors) + " sectors");
    FatWriter w;
    ASSERT_EQ(fatw_format(&w, *layout), FATW_OK);
    uint16_t date = fatw_date(1996, 3, 15), time = fatw_time(23, 15, 2);
    ASSERT_EQ(fatw_mkdir(&w, "KOLMA", date, time), FATW_OK);
    ASSERT_EQ(fatw_mkdir(&w, "KOLMA\\DATA", date, time), FATW_OK);
    ASSERT_EQ(fatw_mkdir(&w, "KOLMA\\DATA\\DEEP", date, time), FATW_OK);
    for (int i = 0; i < 50; i++) {
      // Eight of the 50 files are empty. The other 42 come to at most 839958 bytes on the floppies
      // and 3779958 on the 4 MB layout, so they fit.
      auto bytes = disk_pattern(i % 7 == 0 ? 0 : size_t(rng() % (layout == &fat16 ? 90000 : 20000)), uint32_t(i));
      // 10 files go to the root, 35 to DATA and 5 to DEEP. With DEEP, "." and ".." DATA has 38
      // entries of 32 bytes, 1216 bytes in all.
      std::string dir = i < 10 ? "" : i < 45 ? "KOLMA\\DATA\\" : "KOLMA\\DATA\\DEEP\\";
      std::string path = dir + "BU" + std::to_string(100000 + i) + ".KMA";
      // Read-only with archive, hidden with system, or archive alone; multiples of 5 take the
      // first even if 11 divides them too.
      uint8_t attr = i % 5 == 0 ? 0x21 : i % 11 == 0 ? 0x06 : 0x20;
      // Days stop at 28 so that every month has them, and seconds are even because FAT stores them
      // in steps of two.
      ASSERT_EQ(fatw_add_file(&w, path.c_str(), bytes.data(), uint32_t(bytes.size()),
                              fatw_date(1990 + i % 30, 1 + i % 12, 1 + i % 28), fatw_time(i % 24, i, 2 * i % 60), attr),
                FATW_OK) << path;
    }
    std::string img = box.path("writer.img"), fdi = box.path("writer.fdi");
    ASSERT_EQ(image_save(img.c_str(), w.image), 0);
    // -n only checks and leaves the image unchanged for the comparisons that follow.
    e2e::ProgramRun fsck = run(box, "fsck.fat", {"-n", img});
    EXPECT_EQ(fsck.status, 0) << fsck.out << fsck.err;
    std::vector<uint8_t> fdi_bytes;
    ASSERT_EQ(image_write_fdi(w.image.data(), w.image.size(), fatw_geometry(&w), &fdi_bytes), 0);
    ASSERT_EQ(image_save(fdi.c_str(), fdi_bytes), 0);

    FatVolume flat, wrapped;
    // The flat image is mounted from memory and the FDI is opened from its file, so both ways into
    // the reader are compared.
    ASSERT_EQ(disk_mount_flat(w.image, fatw_geometry(&w), &flat), FAT_OK);
    ASSERT_EQ(fat_open(fdi.c_str(), &wrapped), FAT_OK) << wrapped.reason;
    compare_with_mtools(box, img, img, &flat, &rng, &t);
    // The sectors of an FDI start after a 4096-byte header, which the suffix tells mtools to skip.
    compare_with_mtools(box, fdi, fdi + "@@4096", &wrapped, &rng, &t);
  }
  // Three layouts, each compared flat and as FDI.
  EXPECT_EQ(t.images, 6);
  EXPECT_EQ(t.files, 6 * 50);
}

}  // namespace
