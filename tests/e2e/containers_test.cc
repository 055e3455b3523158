// The PC-98 containers beyond the first four, end to end: sets written by
// mkset as folders, laid out by mkfs.fat and filled by mmd and mcopy (which
// nobody here wrote), wrapped by the disk module's writers into several
// disks in one D88 file, NFD r1, FDD, DCP and DIM; sector statuses and the
// bad-sector filler under one file; raw images of more than 77 cylinders.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/e2e/imageset.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;

struct Kind {
  const char* name;   // the writer's kind, as wrapped() takes it
  const char* ext;    // the image files' extension; "" for the disks in one set.d88
};

class ContainersE2E : public ImageSetE2E, public ::testing::WithParamInterface<Kind> {
 protected:
  // The set's three disks as images of the kind (the last three tracks of
  // each blank, E5h, as a formatted disk's unused tracks are, so that the
  // containers that can leave them out do).
  void three_disks_as(const Kind& k) {
    make_set(kThreeDiskSet);
    std::vector<uint8_t> set;
    for (const char* disk : {"disk1", "disk2", "disk3"}) {
      std::vector<uint8_t> flat = image_of_folder(box, std::string("disks/") + disk, true);
      std::fill(flat.end() - 3 * 8192, flat.end(), 0xE5);
      const std::vector<uint8_t> image = wrapped(flat, k.name);
      DiskImage back;
      ASSERT_EQ(image_open_bytes(image.data(), image.size(), "x", &back), IMAGE_OK) << back.reason;
      for (uint32_t lba = 0; lba < image_sector_count(&back); lba++) {
        const uint8_t* s;
        ASSERT_EQ(image_read_sector(&back, lba, &s), IMAGE_OK) << lba;
        ASSERT_TRUE(std::equal(s, s + 1024, flat.begin() + lba * 1024)) << disk << " sector " << lba;
      }
      if (*k.ext)
        box.write(std::string("disks/") + disk + k.ext, str(image));
      else
        set.insert(set.end(), image.begin(), image.end());
      fs::remove_all(box.path(std::string("disks/") + disk));
    }
    if (!set.empty()) box.write("disks/set.d88", str(set));
  }
  void expect_the_set_restored() {
    expect_restored({
        {"c/DOC/MEMO.TXT", "memo\r\n", utc(1996, 3, 15, 23, 15, 2), 0x21},
        {"c/DOC/ソフト/表.TXT", "日本語のメモ\r\n", utc(2005, 4, 1, 8, 30, 0), 0x23},
        {"c/WORK/DATA.BIN", pattern(300000, "0123456789 the data of the work\r\n"),
         utc(1999, 12, 31, 23, 59, 58), 0x20},
    });
  }
};

TEST_P(ContainersE2E, AThreeDiskSetRestoresThroughTheAutoChanger) {
  if (!have_image_tools()) return;
  three_disks_as(GetParam());
  ProgramRun run = run_velko(box, {}, "", kUtc);
  ASSERT_EQ(run.status, 0) << run.err << run.transcript;
  std::vector<Screen> s = screens(run.transcript);
  ASSERT_EQ(s.size(), 1u) << run.transcript;   // no prompt: every disk came by itself
  EXPECT_EQ(s[0].header, "=== exit 0 ===");
  EXPECT_EQ(run.err.find("no disk"), std::string::npos) << run.err;
  expect_the_set_restored();
}

INSTANTIATE_TEST_SUITE_P(Kinds, ContainersE2E,
                         testing::Values(Kind{".d88", ""}, Kind{"nfd1", ".nfd"}, Kind{".fdd", ".fdd"},
                                         Kind{".dcp", ".dcp"}, Kind{".dim", ".dim"}),
                         [](const testing::TestParamInfo<Kind>& info) {
                           return *info.param.ext ? std::string(info.param.ext + 1) : std::string("d88multi");
                         });

// The disks of one D88 file by their names: a single-image drive over the
// file has all three, and the manual changer takes set.d88#2 by name.
TEST_F(ImageSetE2E, TheDisksOfOneD88FileByTheirNames) {
  if (!have_image_tools()) return;
  make_set(kThreeDiskSet);
  std::vector<uint8_t> set;
  for (const char* disk : {"disk1", "disk2", "disk3"}) {
    const std::vector<uint8_t> d88 = wrapped(image_of_folder(box, std::string("disks/") + disk, true), ".d88");
    set.insert(set.end(), d88.begin(), d88.end());
    fs::remove_all(box.path(std::string("disks/") + disk));
  }
  box.write("set.d88", str(set));
  box.mkdir("empty");
  machine("empty");
  ProgramRun run = run_velko(box, {"--floppy", "E=set.d88"}, "", kUtc);
  ASSERT_EQ(run.status, 0) << run.err << run.transcript;
  EXPECT_EQ(screens(run.transcript).size(), 1u) << run.transcript;
  expect_restored({{"c/WORK/DATA.BIN", pattern(300000, "0123456789 the data of the work\r\n"),
                    utc(1999, 12, 31, 23, 59, 58), 0x20}});

  fs::remove_all(box.path("c/DOC"));
  fs::remove_all(box.path("c/WORK"));
  fs::rename(box.path("set.d88"), box.path("empty/set.d88"));
  box.write("velko.toml", box.read("velko.toml") + "changer = \"manual\"\ninserted = \"set.d88#1\"\n");
  run = run_velko(box, {}, "INSERT:set.d88#2 RET INSERT:set.d88#3 RET", kUtc);
  ASSERT_EQ(run.status, 0) << run.err << run.transcript;
  EXPECT_EQ(screens(run.transcript).size(), 3u) << run.transcript;   // a prompt for disks 2 and 3
  EXPECT_EQ(read_file(box.path("c/DOC/ソフト/表.TXT")), "日本語のメモ\r\n");
  EXPECT_EQ(read_file(box.path("c/WORK/DATA.BIN")).size(), 300000u);
}

// A format-2 set (stored copies, no CRC to catch wrong bytes) whose second
// file lies on sectors the image marks unreadable: that file fails, the
// others are restored, and the run ends well.
struct Marked {
  const char* label;
  const char* kind;   // for wrapped()
  const char* file;   // the image's name in disks/
  int status;         // the status byte of the file's sectors; -1: the filler in one sector
};

class MarkedSectorsE2E : public ImageSetE2E, public ::testing::WithParamInterface<Marked> {};

TEST_P(MarkedSectorsE2E, FailTheirFileAlone) {
  if (!have_image_tools()) return;
  const Marked& m = GetParam();
  make_set(R"(format = 2
[[disk]]
folder = "disk1"
[[file]]
path = 'C:\A.TXT'
text = "first\r\n"
archive = 1
[[file]]
path = 'C:\B.BIN'
size = 20000
archive = 2
[[file]]
path = 'C:\C.TXT'
text = "third\r\n"
archive = 3
)");
  std::vector<uint8_t> flat = image_of_folder(box, "disks/disk1", true);
  fs::remove_all(box.path("disks/disk1"));
  Flat f(flat);
  const std::vector<uint32_t> under = f.sectors_of("DATA\\BU000002.KMA");
  ASSERT_GE(under.size(), 19u);
  std::vector<int> status(k2HD.cylinders * k2HD.heads * k2HD.sectors, 0);
  if (m.status >= 0) {
    for (uint32_t s : under) status[s] = m.status;
  } else {
    for (size_t i = 0; i < 1024; i += 16) std::copy_n("-=[BAD SECTOR]=-", 16, flat.begin() + long(f.at(under[7]) + i));
  }
  box.write(std::string("disks/") + m.file, str(wrapped(flat, m.kind, &status)));

  // RET at the failure's question: go on.
  ProgramRun run = run_velko(box, {"--report", "report.tsv"}, "RET", kUtc);
  ASSERT_EQ(run.status, 0) << run.err << run.transcript;
  EXPECT_NE(run.transcript.find("[C:\\B.BIN] のリストアに失敗しました"), std::string::npos) << run.transcript;
  const std::vector<std::string> report = split_lines(box.read("report.tsv"));
  ASSERT_EQ(report.size(), 4u) << box.read("report.tsv");
  EXPECT_EQ(report[1].rfind("restored\tC:\\A.TXT\t", 0), 0u) << report[1];
  EXPECT_EQ(report[2].rfind("failed\tC:\\B.BIN\t", 0), 0u) << report[2];
  EXPECT_EQ(report[3].rfind("restored\tC:\\C.TXT\t", 0), 0u) << report[3];
  EXPECT_EQ(read_file(box.path("c/A.TXT")), "first\r\n");
  EXPECT_EQ(read_file(box.path("c/C.TXT")), "third\r\n");
}

INSTANTIATE_TEST_SUITE_P(Statuses, MarkedSectorsE2E,
                         testing::Values(Marked{"nfd0_status_01h", ".nfd", "disk1.nfd", 0x01},
                                         Marked{"nfd1_status_01h", "nfd1", "disk1.nfd", 0x01},
                                         Marked{"raw_with_the_filler", ".hdm", "disk1.hdm", -1}),
                         [](const testing::TestParamInfo<Marked>& info) { return std::string(info.param.label); });

// Raw 2HD images of 80 and 82 cylinders (a disk formatted past its 77).
TEST_F(ImageSetE2E, RawImagesOfMoreCylindersRestore) {
  if (!have_image_tools()) return;
  make_set(kThreeDiskSet);
  uint32_t cylinders = 80;
  for (const char* disk : {"disk1", "disk2", "disk3"}) {
    const std::vector<uint8_t> flat = image_of_folder(box, std::string("disks/") + disk, true, cylinders);
    box.write(std::string("disks/") + disk + ".hdm", str(flat));
    fs::remove_all(box.path(std::string("disks/") + disk));
    cylinders = 82;
  }
  ProgramRun run = run_velko(box, {}, "", kUtc);
  ASSERT_EQ(run.status, 0) << run.err << run.transcript;
  EXPECT_EQ(screens(run.transcript).size(), 1u) << run.transcript;
  EXPECT_EQ(run.err.find("no disk"), std::string::npos) << run.err;
  expect_restored({{"c/WORK/DATA.BIN", pattern(300000, "0123456789 the data of the work\r\n"),
                    utc(1999, 12, 31, 23, 59, 58), 0x20}});
}

}  // namespace
