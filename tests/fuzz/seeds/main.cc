// Writes the seed corpus of the image fuzz target into the folder named by
// its argument: disks laid out by our own writers in every container, each
// file's first byte choosing the name the target opens it under.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/disk/fatwrite.h"
#include "platform/disk/imagewrite.h"

namespace {

// The target takes this byte modulo 8 as the index into its name table, and its top two bits as
// the disk to open. 40h is a multiple of 8, so AS_SECOND leaves the name alone: 42h % 8 = 2 gives
// a.d88, and 42h >> 6 = 1 the second disk.
enum { AS_HDM = 0, AS_FDI = 1, AS_D88 = 2, AS_NFD = 3, AS_FDD = 4, AS_DCP = 6, AS_DIM = 7, AS_SECOND = 0x40 };

std::vector<uint8_t> pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> out(n);
  // The XOR with i >> 8 keeps the bytes from repeating every 256: with seed 1, byte 0 is 13 and
  // byte 256 is 12.
  for (size_t i = 0; i < n; i++) out[i] = uint8_t((i * 7 + seed * 13) ^ (i >> 8));
  return out;
}

// A small tree: two levels of directories, empty and multi-cluster files.
bool fill(FatWriter* w, const FatLayout& layout, uint32_t scale) {
  if (fatw_format(w, layout) != FATW_OK) return false;
  uint16_t d = fatw_date(1996, 3, 15), t = fatw_time(23, 15, 2);
  auto a = pattern(3 * scale, 1), b = pattern(scale / 2, 2);
  // The chain stops at the first failure, and each directory is made before the entries inside it.
  // The last name holds a two-byte Shift-JIS character whose second byte is 5Ch, the same value as
  // the backslash between path parts.
  return fatw_add_file(w, "KOLMA.LST", b.data(), uint32_t(b.size()), d, t, 0x20) == FATW_OK &&
         fatw_mkdir(w, "DATA", d, t) == FATW_OK && fatw_mkdir(w, "DATA\\SUB", d, t) == FATW_OK &&
         fatw_add_file(w, "DATA\\BU000001.KMA", a.data(), uint32_t(a.size()), d, t, 0x21) == FATW_OK &&
         fatw_add_file(w, "DATA\\EMPTY", nullptr, 0, d, t, 0) == FATW_OK &&
         fatw_add_file(w, "DATA\\SUB\\\x95\x5C.TXT", b.data(), uint32_t(b.size()), d, t, 0x02) == FATW_OK;
}

bool save(const std::string& dir, const std::string& name, int as, const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> out(1, uint8_t(as));
  out.insert(out.end(), bytes.begin(), bytes.end());
  std::string path = dir + "/" + name;
  FILE* f = fopen(path.c_str(), "wb");
  bool ok = f && fwrite(out.data(), 1, out.size(), f) == out.size();
  // fclose can report a failed flush of buffered bytes, so its result counts too. It stands before
  // ok so that the file is closed even after a short write.
  if (f) ok = fclose(f) == 0 && ok;
  if (!ok) fprintf(stderr, "image_seeds: cannot write %s\n", path.c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: image_seeds FOLDER\n");
    return 2;
  }
  std::string dir = argv[1];
  const FatLayout tiny = {512, 1, 1, 2, 0, 16, 64, 0xF0, 8, 2};          // 4 cylinders, 32 KB
  const FatLayout tiny2 = {256, 2, 1, 2, 0, 32, 160, 0xF0, 10, 2};       // 8 cylinders, 40 KB
  // More than 4084 clusters make a volume FAT16 by the usual rule; sectors of 128 bytes hold the
  // image to 4400 * 128 = 563200 bytes.
  const FatLayout fat16 = {128, 1, 1, 2, 0, 16, 4400, 0xF8, 20, 2};      // 4 300 clusters of 128 bytes
  bool ok = true;
  FatWriter w;
  for (const FatLayout* layout : {&tiny, &tiny2}) {
    if (!fill(&w, *layout, 700)) return 1;
    std::string tag = std::to_string(layout->bytes_per_sector);
    ImageGeometry g = fatw_geometry(&w);
    std::vector<uint8_t> out;
    // One entry per sector, 64 for tiny and 160 for tiny2, so the three indices set below lie
    // inside both.
    std::vector<int> status(w.image.size() / g.sector_size, 0);
    status[20] = 0xB0, status[25] = -1, status[30] = 0x10;
    // &= does not short-circuit, so one failed seed does not stop the later ones, while the &&
    // inside keeps a failed conversion from being saved.
    ok &= image_write_fdi(w.image.data(), w.image.size(), g, &out) == 0 && save(dir, "tiny" + tag + ".fdi", AS_FDI, out);
    ok &= image_write_d88(w.image.data(), w.image.size(), g, D88Options{"SEED", nullptr, false}, &out) == 0 &&
          save(dir, "tiny" + tag + ".d88", AS_D88, out);
    ok &= image_write_d88(w.image.data(), w.image.size(), g, D88Options{"BAD", &status, true}, &out) == 0 &&
          save(dir, "tiny" + tag + "-bad.d88", AS_D88, out);
    ok &= image_write_nfd0(w.image.data(), w.image.size(), g, true, &out) == 0 &&
          save(dir, "tiny" + tag + ".nfd", AS_NFD, out);
    NfdOptions r1;
    r1.status = &status, r1.retries = 1, r1.special_reads = true;
    ok &= image_write_nfd(w.image.data(), w.image.size(), g, r1, &out) == 0 &&
          save(dir, "tiny" + tag + "-r1.nfd", AS_NFD, out);
    ok &= image_write_fdd(w.image.data(), w.image.size(), g, FddOptions{&status, true}, &out) == 0 &&
          save(dir, "tiny" + tag + ".fdd", AS_FDD, out);
    std::vector<uint8_t> two;   // two disks in one D88 file, the second opened
    ok &= image_write_d88(w.image.data(), w.image.size(), g, D88Options{"ONE", nullptr, false}, &two) == 0 &&
          image_write_d88(w.image.data(), w.image.size(), g, D88Options{"TWO", &status, false}, &out) == 0;
    // A D88 file of several disks is just their images back to back, so appending is enough.
    two.insert(two.end(), out.begin(), out.end());
    ok &= save(dir, "tiny" + tag + "-two.d88", AS_D88 | AS_SECOND, two);
  }
  std::vector<uint8_t> out;
  if (!fill(&w, fat16, 3000)) return 1;
  ok &= image_write_fdi(w.image.data(), w.image.size(), fatw_geometry(&w), &out) == 0 && save(dir, "fat16.fdi", AS_FDI, out);
  for (const FatLayout* layout : {&FAT_LAYOUT_2HD, &FAT_LAYOUT_1440}) {
    if (!fill(&w, *layout, 3000)) return 1;
    std::string tag = std::to_string(layout->total_sectors);
    ok &= save(dir, "raw" + tag + ".hdm", AS_HDM, w.image);
    // This changes w itself, so the raw image has to be saved before it, and the DCP and DIM seeds
    // below are written from w as it stands afterwards.
    fatw_blank_parameter_block(&w);
    ok &= save(dir, "raw" + tag + "-blank.hdm", AS_HDM, w.image);
    std::vector<uint8_t> out2;
    const ImageGeometry g = fatw_geometry(&w);
    ok &= image_write_dcp(w.image.data(), w.image.size(), g, false, &out2) == 0 &&
          save(dir, "disk" + tag + ".dcp", AS_DCP, out2);
    ok &= image_write_dim(w.image.data(), w.image.size(), g, true, &out2) == 0 &&
          save(dir, "disk" + tag + ".dim", AS_DIM, out2);
  }
  return ok ? 0 : 1;
}
