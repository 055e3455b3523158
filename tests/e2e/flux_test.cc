// Flux images as the machine's disks, through the built programs run
// headless: sets written by mkset as SCP, HFE and KryoFlux flux (mkset's own
// MFM writer, with jitter, the 300 rpm rescaling and damaged sectors), read
// by the machine's decoder; then the restored tree, the report, the stderr
// lines and the exit status.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/disk/fat.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/imageset.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;

const char kSet[] = R"(format = 2
date = 1997-07-07
time = 07:07:06
[[disk]]
folder = "fd01"
[[file]]
path = 'C:\BIG\RANDOM.DAT'
size = 200000
attr = 0x20
[[file]]
path = 'C:\README.TXT'
text = "read me\r\n"
attr = 0x21
[[file]]
path = 'C:\漢字\隠し.SYS'
text = "hidden\r\n"
attr = 0x26
date = 2001-02-03
time = 04:05:06
[[file]]
path = 'C:\DOC\WEAK.TXT'
size = 5000
[[file]]
path = 'C:\DOC\DEAD.TXT'
size = 5000
[[file]]
path = 'C:\DOC\TWICE.TXT'
size = 5000
)";

class FluxE2E : public ImageSetE2E {
 protected:
  // mkset with the options, the set into `out` of the sandbox.
  void mkset(const std::string& manifest, const std::vector<std::string>& options, const std::string& out = "disks") {
    box.write("set.toml", manifest);
    std::vector<std::string> args = options;
    args.push_back(box.path("set.toml"));
    args.push_back(box.path(out));
    ProgramRun r = run_in(box, kMkset, args, kUtc);
    ASSERT_EQ(r.status, 0) << r.err << r.out;
  }
  // The address of the sector under byte `offset` of a file of the image,
  // read through the disk module ("C12 H0 R3").
  std::string sector_of(const std::string& image, const std::string& path, uint32_t offset) {
    FatVolume v;
    EXPECT_EQ(fat_open(box.path(image).c_str(), &v), FAT_OK) << v.reason;
    FatEntry e;
    EXPECT_EQ(fat_lookup(&v, path.data(), path.size(), &e), FAT_OK) << path;
    uint32_t lba = 0;
    EXPECT_EQ(fat_sector_of(&v, &e, offset, &lba), FAT_OK);
    return image_sector_name(&v.image, lba);
  }
};

// A stored file of the set as mkset writes it in a disk folder
// ("DATA/BU000001.KMA").
std::string stored_file(const std::string& rel) {
  Sandbox plain;
  plain.write("set.toml", kSet);
  ProgramRun r = run_in(plain, kMkset, {plain.path("set.toml"), plain.path("disks")}, kUtc);
  EXPECT_EQ(r.status, 0) << r.err;
  return plain.read("disks/fd01/" + rel);
}

TEST_F(FluxE2E, AFormat2SetRestoresFromEveryFluxKind) {
  const std::string random = stored_file("DATA/BU000001.KMA");
  ASSERT_EQ(random.size(), 200000u);
  const struct {
    std::vector<std::string> options;
    const char* disk;
  } cases[] = {
      {{"--image", "scp", "--revs", "2", "--jitter", "5"}, "fd01.scp"},
      {{"--image", "scp", "--revs", "2", "--jitter", "5", "--rpm300"}, "fd01.scp"},
      {{"--image", "hfe"}, "fd01.hfe"},
      {{"--image", "kryoflux", "--revs", "2", "--jitter", "3"}, "fd01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options.back());
    fs::remove_all(box.path("disks"));
    for (const char* d : {"c/BIG", "c/README.TXT", "c/漢字", "c/DOC"}) fs::remove_all(box.path(d));
    mkset(kSet, c.options);
    ASSERT_TRUE(fs::exists(box.path(std::string("disks/") + c.disk)));
    ProgramRun run = run_velko(box, {"--report", "report.tsv"}, "", kUtc);
    ASSERT_EQ(run.status, 0) << run.err << run.transcript;
    expect_restored({
        {"c/BIG/RANDOM.DAT", random, utc(1997, 7, 7, 7, 7, 6), 0x20},
        {"c/README.TXT", "read me\r\n", utc(1997, 7, 7, 7, 7, 6), 0x21},
        {"c/漢字/隠し.SYS", "hidden\r\n", utc(2001, 2, 3, 4, 5, 6), 0x26},
    });
    const std::vector<std::string> report = split_lines(box.read("report.tsv"));
    ASSERT_EQ(report.size(), 7u);
    for (size_t i = 1; i < report.size(); i++) EXPECT_EQ(report[i].rfind("restored\t", 0), 0u) << report[i];
    // No sector was unreadable: the summary line alone.
    EXPECT_EQ(split_lines(run.err).size(), 1u) << run.err;
  }
}

// A sector wrong in the first revolution and right in the second restores;
// one wrong in every revolution fails its file alone, named in the report,
// on stderr and by --check; so does one read right twice with different
// data, named as a conflict.
TEST_F(FluxE2E, DamagedSectorsFailTheirFileAloneAndAreNamed) {
  mkset(kSet, {"--image", "scp", "--revs", "2", "--jitter", "4", "--weak", "DATA\\BU000004.KMA@100",
               "--dead", "DATA\\BU000005.KMA@2000", "--conflict", "fd01:DATA\\BU000006.KMA@4500"});
  const std::string dead = sector_of("disks/fd01.scp", "DATA\\BU000005.KMA", 2000);
  const std::string twice = sector_of("disks/fd01.scp", "DATA\\BU000006.KMA", 4500);
  const std::string line = "velko: fd01.scp: 2 sectors unreadable: " + dead + ", " + twice + " (conflict)";

  // Each failed copy asks what to do: RET goes on.
  ProgramRun run = run_velko(box, {"--report", "report.tsv"}, "RET RET", kUtc);
  ASSERT_EQ(run.status, 0) << run.err << run.transcript;
  const std::vector<std::string> report = split_lines(box.read("report.tsv"));
  ASSERT_EQ(report.size(), 7u) << box.read("report.tsv");
  EXPECT_EQ(report[4].rfind("restored\tC:\\DOC\\WEAK.TXT\t", 0), 0u) << report[4];
  EXPECT_EQ(read_file(box.path("c/DOC/WEAK.TXT")), stored_file("DATA/BU000004.KMA"));
  EXPECT_EQ(report[5].rfind("failed\tC:\\DOC\\DEAD.TXT\t", 0), 0u) << report[5];
  EXPECT_NE(report[5].find("unreadable sector " + dead + " on fd01.scp"), std::string::npos) << report[5];
  EXPECT_FALSE(fs::exists(box.path("c/DOC/DEAD.TXT")));
  EXPECT_EQ(report[6].rfind("failed\tC:\\DOC\\TWICE.TXT\t", 0), 0u) << report[6];
  EXPECT_NE(report[6].find("unreadable sector " + twice + " on fd01.scp (conflict)"), std::string::npos)
      << report[6];
  for (int i : {1, 2, 3}) EXPECT_EQ(report[i].rfind("restored\t", 0), 0u) << report[i];
  const std::vector<std::string> err = split_lines(run.err);
  ASSERT_EQ(err.size(), 2u) << run.err;
  EXPECT_EQ(err[0], line);
  EXPECT_EQ(err[1].rfind("velko: 4 restored, 0 left, 0 skipped, 2 failed;", 0), 0u) << err[1];

  // --check says the same without restoring.
  fs::remove_all(box.path("c/DOC"));
  run = run_velko(box, {"--check", "--report", "check.tsv"}, "", kUtc);
  EXPECT_EQ(run.status, 1) << run.err << run.transcript;
  const std::vector<std::string> check = split_lines(box.read("check.tsv"));
  ASSERT_EQ(check.size(), 7u);
  EXPECT_EQ(check[4].rfind("restored\tC:\\DOC\\WEAK.TXT\t", 0), 0u) << check[4];
  EXPECT_NE(check[5].find("unreadable sector " + dead + " on fd01.scp"), std::string::npos) << check[5];
  EXPECT_NE(check[6].find("unreadable sector " + twice + " on fd01.scp (conflict)"), std::string::npos) << check[6];
  EXPECT_FALSE(fs::exists(box.path("c/DOC")));
  EXPECT_EQ(split_lines(run.err)[0], line);
}

// A format-0 set on a KryoFlux folder and an HFE file, both in a folder of
// disks: the auto changer finds them, the machine's LHA reads the archives,
// and a member over a dead sector fails alone, its detail naming the sector.
TEST_F(FluxE2E, AFolderOfFluxDisksAndTheArchiverNamesTheSector) {
  const char set[] = R"(format = 0
date = 1996-03-15
time = 23:15:02
[[disk]]
folder = "fd01"
image = "kryoflux"
[[disk]]
folder = "fd02"
image = "hfe"
[[file]]
path = 'C:\DOC\MEMO.TXT'
text = "memo\r\n"
archive = 1
attr = 0x21
[[file]]
path = 'C:\WORK\DATA.BIN'
size = 30000
archive = 2
disk = 2
[[file]]
path = 'C:\WORK\OTHER.TXT'
text = "other\r\n"
archive = 3
disk = 2
)";
  mkset(set, {"--dead", "fd02:BU000002.LZH@20000"}, "made");
  const std::string dead = sector_of("made/fd02.hfe", "BU000002.LZH", 20000);
  box.mkdir("disks");
  fs::rename(box.path("made"), box.path("disks/box"));
  ProgramRun run = run_velko(box, {"--report", "report.tsv"}, "", kUtc);
  ASSERT_EQ(run.status, 0) << run.err << run.transcript;
  expect_restored({
      {"c/DOC/MEMO.TXT", "memo\r\n", utc(1996, 3, 15, 23, 15, 2), 0x21},
      {"c/WORK/OTHER.TXT", "other\r\n", utc(1996, 3, 15, 23, 15, 2), 0x20},
  });
  EXPECT_FALSE(fs::exists(box.path("c/WORK/DATA.BIN")));
  const std::vector<std::string> report = split_lines(box.read("report.tsv"));
  ASSERT_EQ(report.size(), 4u) << box.read("report.tsv");
  EXPECT_EQ(report[2].rfind("failed\tC:\\WORK\\DATA.BIN\t", 0), 0u) << report[2];
  EXPECT_NE(report[2].find("unreadable sector " + dead + " on box/fd02.hfe"), std::string::npos) << report[2];
  EXPECT_EQ(split_lines(run.err)[0], "velko: box/fd02.hfe: 1 sector unreadable: " + dead) << run.err;
}

}  // namespace
