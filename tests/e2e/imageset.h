// Support for the end-to-end tests of image disks: disk folders laid out as
// flat images by mkfs.fat and filled by mmd and mcopy (which nobody here
// wrote), wrapped into a container by the disk module's writers, and the
// mounted view of a flat image for finding where its files lie.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/disk/fat.h"
#include "tests/e2e/harness.h"

namespace e2e {

inline const std::vector<std::string> kUtc = {"TZ=UTC"};
inline const ImageGeometry k2HD = {77, 2, 8, 1024}, k1440 = {80, 2, 18, 512};

// A format-0 set of three disks, one archive on each: C:\DOC\MEMO.TXT
// (archive 1, 21h), C:\DOC\ソフト\表.TXT (archive 2, 23h, 2005-04-01
// 08:30:00) and C:\WORK\DATA.BIN (archive 3, 300,000 bytes of "0123456789
// the data of the work\r\n", 1999-12-31 23:59:58).
extern const char kThreeDiskSet[];

// True when mkfs.fat, mcopy, mmd and the machine's LHA are there (a test
// failure names what is missing).
bool have_image_tools();
// mkfs.fat, mcopy, ... run in the sandbox with a fixed environment.
ProgramRun image_tool(const Sandbox& box, const std::string& name, const std::vector<std::string>& args);

std::string str(const std::vector<uint8_t>& v);
// `unit` repeated to n bytes.
std::string pattern(size_t n, const std::string& unit);
std::vector<uint8_t> bytes(const std::string& s);

// A folder laid out by mkfs.fat (the PC-98 2HD layout of `cylinders`
// cylinders, or 1.44 MB) and filled by mmd and mcopy -m, parents first: the
// flat image's bytes.
std::vector<uint8_t> image_of_folder(const Sandbox& box, const std::string& folder, bool hd,
                                     uint32_t cylinders = 77);
// The geometry of a flat image made so.
ImageGeometry flat_geometry(const std::vector<uint8_t>& flat);
// The flat image in a container: by an extension (".fdi", ".d88", ".nfd"
// for NFD r0, ".fdd", ".dcp", ".dim"; any other: the flat image itself), or
// "nfd1" for NFD r1. `status` per logical sector as the writers take it.
std::vector<uint8_t> wrapped(const std::vector<uint8_t>& flat, const std::string& kind,
                             const std::vector<int>* status = nullptr);

// The mounted view of a flat image.
struct Flat {
  FatVolume v;
  explicit Flat(const std::vector<uint8_t>& flat);
  FatEntry entry(const std::string& path);
  uint32_t sector_of(uint32_t cluster) const { return v.data_start + (cluster - 2) * v.sectors_per_cluster; }
  // Byte offset of a sector in the flat image.
  size_t at(uint32_t sector) const { return size_t(sector) * v.bytes_per_sector; }
  // The logical sectors that hold a file's data, in chain order.
  std::vector<uint32_t> sectors_of(const std::string& path);
  // Sets a FAT12 entry in every copy of the table.
  void set_fat(std::vector<uint8_t>* flat, uint32_t cluster, uint32_t next);
};

// The machine of the image tests: C: to restore to, T: for the work files, the
// floppy drive E: over disks/ (or over the one image `floppy`).
class ImageSetE2E : public ::testing::Test {
 protected:
  Sandbox box;

  void SetUp() override { machine("disks"); }
  // floppy_more: more lines of drive E: (damaged spots, ...).
  void machine(const std::string& floppy, const std::string& floppy_more = "") {
    for (const char* d : {"c/KOLMA", "t"}) box.mkdir(d);
    box.write("velko.toml",
              "[machine]\nprogram = 'C:\\KOLMA\\VELKO.EXE'\n[environment]\nTMP = 'T:\\'\n"
              "[drive.C]\ndir = \"c\"\n[drive.T]\ndir = \"t\"\n[drive.E]\nfloppy = \"" + floppy +
                  "\"\n" + floppy_more);
    write_kolma_cfg(box, {});
  }
  void make_set(const std::string& manifest) {
    ProgramRun r = e2e::make_set(box, manifest, kUtc);
    ASSERT_EQ(r.status, 0) << r.err << r.out;
  }
  // Replaces the disk folder disks/NAME by the image `to` (below the
  // sandbox) in the container of its extension, after `patch` had the flat
  // image.
  void to_image(const std::string& name, const std::string& to, bool hd = true,
                const std::function<void(std::vector<uint8_t>*)>& patch = nullptr,
                const std::vector<int>* status = nullptr) {
    std::vector<uint8_t> flat = image_of_folder(box, "disks/" + name, hd);
    if (patch) patch(&flat);
    box.write(to, str(wrapped(flat, std::filesystem::path(to).extension().string(), status)));
    std::filesystem::remove_all(box.path("disks/" + name));
  }
  // The machine's LHA run from the host on a machine whose E: is one image.
  ProgramRun lha_on(const std::string& image, const std::vector<std::string>& args) {
    box.write("lha.toml", "[drive.C]\ndir = \"c\"\n[drive.E]\nfloppy = \"" + image + "\"\n");
    return run_in(box, kLha, args, {"VELKO_MACHINE=" + box.path("lha.toml"), "TZ=UTC"});
  }
  struct Want {
    const char* host;
    std::string content;
    time_t mtime;
    int attributes;
  };
  void expect_restored(const std::vector<Want>& want) {
    for (const Want& w : want) {
      SCOPED_TRACE(w.host);
      EXPECT_TRUE(read_file(box.path(w.host)) == w.content);
      EXPECT_EQ(mtime_of(box.path(w.host)), w.mtime);
      EXPECT_EQ(dos_attributes(box.path(w.host)), w.attributes);
    }
  }
};

}  // namespace e2e
