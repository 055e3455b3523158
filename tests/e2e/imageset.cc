/*
 * Turns a host folder into a flat disk image with mkfs.fat, mmd and mcopy, then into the bytes of
 * an image container. Between those two steps a test can alter the flat bytes, using Flat to find
 * a file's sectors and to rewrite FAT entries. Failures are recorded as gtest expectations without
 * stopping the helper, so callers still receive a result after one.
 */
#include "tests/e2e/imageset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/disk/imagewrite.h"

namespace e2e {

namespace fs = std::filesystem;

const char kThreeDiskSet[] = R"(format = 0
date = 1996-03-15
time = 23:15:02
[[disk]]
folder = "disk1"
[[disk]]
folder = "disk2"
[[disk]]
folder = "disk3"
[[file]]
path = 'C:\DOC\MEMO.TXT'
text = "memo\r\n"
archive = 1
attr = 0x21
[[file]]
path = 'C:\DOC\ソフト\表.TXT'
text = "日本語のメモ\r\n"
archive = 2
disk = 2
date = 2005-04-01
time = 08:30:00
attr = 0x23
[[file]]
path = 'C:\WORK\DATA.BIN'
size = 300000
pattern = "0123456789 the data of the work\r\n"
archive = 3
disk = 3
date = 1999-12-31
time = 23:59:58
)";

// A missing tool also fails the test, while a missing kLha only returns false.
bool have_image_tools() {
  for (const char* t : {"mkfs.fat", "mcopy", "mmd"}) {
    if (find_tool(t).empty()) {
      ADD_FAILURE() << t << " is not installed (scripts/bootstrap.sh installs dosfstools and mtools)";
      return false;
    }
  }
  return fs::exists(kLha);
}

ProgramRun image_tool(const Sandbox& box, const std::string& name, const std::vector<std::string>& args) {
  // TZ=UTC keeps the times mcopy stores independent of the host's zone.
  return run_in(box, find_tool(name), args, {"MTOOLS_SKIP_CHECK=1", "TZ=UTC", "LC_ALL=C"});
}

std::string str(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }
std::string pattern(size_t n, const std::string& unit) {
  // Overshoots, then cuts: 300000 bytes of a 33-byte unit take 9091 copies, 300003 bytes, less 3.
  // An empty unit would never end the loop unless n is 0.
  std::string s;
  while (s.size() < n) s += unit;
  return s.substr(0, n);
}

std::vector<uint8_t> bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::vector<uint8_t> image_of_folder(const Sandbox& box, const std::string& folder, bool hd, uint32_t cylinders) {
  const std::string img = box.path("work.img");
  fs::remove(img);
  // Two heads of 8 sectors make 16 per cylinder. mkfs.fat counts blocks of 1024 bytes, which is
  // also the sector size here: 77 cylinders give 1232.
  const std::string hd_sectors = std::to_string(cylinders * 16);
  ProgramRun r = image_tool(box, "mkfs.fat",
                            hd ? std::vector<std::string>{"-C", "-S", "1024", "-s", "1", "-f", "2", "-r", "192",
                                                          "-R", "1", "-F", "12", "-g", "2/8", "-M", "0xFE", img,
                                                          hd_sectors}
                               : std::vector<std::string>{"-C", "-S", "512", "-s", "1", "-f", "2", "-r", "224",
                                                          "-R", "1", "-F", "12", "-g", "2/18", "-M", "0xF0", img,
                                                          "1440"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> entries;
  for (const auto& e : fs::recursive_directory_iterator(box.path(folder)))
    entries.push_back(fs::relative(e.path(), box.path(folder)).string());
  // A folder sorts before what it holds, so mmd has made it by the time mcopy fills it.
  std::sort(entries.begin(), entries.end());
  for (const std::string& rel : entries) {
    const std::string host = box.path(folder + "/" + rel);
    r = fs::is_directory(host) ? image_tool(box, "mmd", {"-i", img, "::/" + rel})
                               : image_tool(box, "mcopy", {"-m", "-i", img, host, "::/" + rel});
    EXPECT_EQ(r.status, 0) << rel << ": " << r.err;
  }
  std::vector<uint8_t> flat = bytes(read_file(img));
  EXPECT_EQ(flat.size(), hd ? cylinders * 16 * 1024u : 1474560u);
  fs::remove(img);
  return flat;
}

// Size alone decides: 1261568 bytes give 77 cylinders.
ImageGeometry flat_geometry(const std::vector<uint8_t>& flat) {
  if (flat.size() == 1474560) return k1440;
  return {uint32_t(flat.size() / (16 * 1024)), 2, 8, 1024};
}

// A kind that matches no writer, such as .hdm, returns the flat bytes unchanged. Only the D88, NFD
// and FDD writers receive the sector status.
std::vector<uint8_t> wrapped(const std::vector<uint8_t>& flat, const std::string& kind, const std::vector<int>* status) {
  const ImageGeometry g = flat_geometry(flat);
  std::vector<uint8_t> out = flat;
  int rc = 0;
  NfdOptions nfd;
  nfd.status = status;
  nfd.reverse = true;
  if (kind == ".fdi") rc = image_write_fdi(flat.data(), flat.size(), g, &out);
  if (kind == ".d88") rc = image_write_d88(flat.data(), flat.size(), g, D88Options{"KOLMA", status, true}, &out);
  if (kind == ".nfd") nfd.revision = 0;
  if (kind == ".nfd" || kind == "nfd1") rc = image_write_nfd(flat.data(), flat.size(), g, nfd, &out);
  if (kind == ".fdd") rc = image_write_fdd(flat.data(), flat.size(), g, FddOptions{status, true}, &out);
  if (kind == ".dcp") rc = image_write_dcp(flat.data(), flat.size(), g, false, &out);
  if (kind == ".dim") rc = image_write_dim(flat.data(), flat.size(), g, true, &out);
  EXPECT_EQ(rc, 0) << kind;
  return out;
}

Flat::Flat(const std::vector<uint8_t>& flat) {
  EXPECT_EQ(image_open_flat(flat.data(), flat.size(), flat_geometry(flat), &v.image), IMAGE_OK);
  EXPECT_EQ(fat_mount(&v), FAT_OK);
}

FatEntry Flat::entry(const std::string& path) {
  FatEntry e;
  EXPECT_EQ(fat_lookup(&v, path.data(), path.size(), &e), FAT_OK) << path;
  return e;
}

std::vector<uint32_t> Flat::sectors_of(const std::string& path) {
  const FatEntry e = entry(path);
  std::vector<uint32_t> out;
  const uint32_t cluster_bytes = v.sectors_per_cluster * v.bytes_per_sector;
  uint32_t c = e.cluster;
  // Counting bytes against the file size ends the walk even on a looping chain; the range test
  // stops it at free entries and end marks. An empty file yields no sectors.
  for (uint32_t done = 0; done < e.size && c >= 2 && c <= v.cluster_count + 1; done += cluster_bytes) {
    for (uint32_t k = 0; k < v.sectors_per_cluster; k++) out.push_back(sector_of(c) + k);
    // FAT12 packs two entries into three bytes: cluster 5 reads bytes 7 and 8 and takes the upper
    // 12 bits, cluster 4 reads bytes 6 and 7 and takes the lower 12.
    const uint32_t pair = v.fat[c + c / 2] | v.fat[c + c / 2 + 1] << 8;
    c = (c & 1 ? pair >> 4 : pair) & 0xFFF;
  }
  return out;
}

// Changes every FAT copy, so they stay alike. The value must fit in 12 bits, or an even cluster's
// write would spill into its neighbour.
void Flat::set_fat(std::vector<uint8_t>* flat, uint32_t cluster, uint32_t next) {
  for (uint32_t copy = 0; copy < v.fat_count; copy++) {
    uint8_t* p = flat->data() + at(v.reserved_sectors + copy * v.sectors_per_fat) + cluster * 3 / 2;
    uint32_t pair = p[0] | p[1] << 8;
    // The neighbour's four bits are kept: cluster 3 set to 2 turns FFFF into 002F.
    pair = cluster & 1 ? (pair & 0x000F) | next << 4 : (pair & 0xF000) | next;
    p[0] = uint8_t(pair), p[1] = uint8_t(pair >> 8);
  }
}

}  // namespace e2e
