// Two entries of one disk, through the built programs run headless: images
// of one disk made twice (identical, or one of them with unreadable sectors
// or a wrong byte), and disks of two sets that carry one number.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/e2e/imageset.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;

class CopiesE2E : public ImageSetE2E {
 protected:
  // The flat image of disks/NAME (the folder then goes).
  std::vector<uint8_t> flat_of(const std::string& name) {
    std::vector<uint8_t> flat = image_of_folder(box, "disks/" + name, true);
    fs::remove_all(box.path("disks/" + name));
    return flat;
  }
  // Per logical sector of a 2HD disk, B0h (a data CRC error) on the third
  // sector of each file named.
  std::vector<int> bad_under(const std::vector<uint8_t>& flat, const std::vector<std::string>& files) {
    std::vector<int> status(k2HD.cylinders * k2HD.heads * k2HD.sectors, 0);
    Flat f(flat);
    for (const std::string& file : files) status[f.sectors_of(file).at(2)] = 0xB0;
    return status;
  }
  std::vector<std::string> report_of(const std::string& name) { return split_lines(box.read(name)); }
  // The report row of a path, "" when none.
  std::string row(const std::vector<std::string>& report, const std::string& path) {
    for (const std::string& r : report)
      if (r.find("\t" + path + "\t") != std::string::npos) return r;
    return "";
  }
};

// Text that lh5 packs to some twelve sectors.
std::string rows() {
  std::string t;
  for (int i = 0; i < 2000; i++)
    t += "row " + std::to_string(i) + " " + std::to_string((i * 7919) % 10007) + "\r\n";
  return t;
}

// Two disks: the list disk and disk 2, which holds an lh5 member.
std::string two_disks() {
  std::string text;
  for (char c : rows()) text += c == '\r' ? "\\r" : c == '\n' ? "\\n" : std::string(1, c);
  return R"(format = 0
date = 1996-03-15
time = 23:15:02
[[disk]]
folder = "disk1"
[[disk]]
folder = "disk2"
[[file]]
path = 'C:\ONE.TXT'
text = "one\r\n"
archive = 1
[[file]]
path = 'C:\WORK\TWO.DAT'
text = ")" + text + R"("
archive = 2
disk = 2
lzh = "lh5"
)";
}

TEST_F(CopiesE2E, TheSameDiskImagedTwiceIsOneDisk) {
  if (!have_image_tools()) return;
  make_set(two_disks());
  to_image("disk1", "disks/fd1.d88");
  const std::vector<uint8_t> flat = flat_of("disk2");
  box.write("disks/fd2.d88", str(wrapped(flat, ".d88")));
  box.write("disks/fd2-copy.d88", str(wrapped(flat, ".d88")));

  ProgramRun run = run_velko(box, {"--report", "report.tsv"}, "", kUtc);
  ASSERT_EQ(run.status, 0) << run.err << run.transcript;
  EXPECT_EQ(screens(run.transcript).size(), 1u) << run.transcript;   // nothing was asked
  EXPECT_EQ(read_file(box.path("c/ONE.TXT")), "one\r\n");
  EXPECT_TRUE(read_file(box.path("c/WORK/TWO.DAT")) == rows());
  EXPECT_EQ(row(report_of("report.tsv"), "C:\\WORK\\TWO.DAT").rfind("restored\t", 0), 0u);
}

TEST_F(CopiesE2E, UnreadableSectorsAreReadFromTheSpareImage) {
  if (!have_image_tools()) return;
  // An lh5 member, and a format-2 file, each under a sector fd2a.d88
  // cannot read; fd2b.d88 reads them good.
  const std::string format2 = R"(format = 2
date = 1997-07-07
time = 07:07:06
[[disk]]
folder = "disk1"
[[disk]]
folder = "disk2"
[[file]]
path = 'C:\ONE.TXT'
text = "one\r\n"
[[file]]
path = 'C:\WORK\TWO.DAT'
size = 40000
disk = 2
)";
  for (const std::string& manifest : {two_disks(), format2}) {
    SCOPED_TRACE(manifest.substr(0, 10));
    fs::remove_all(box.path("disks"));
    fs::remove_all(box.path("c/WORK"));
    make_set(manifest);
    // The lh5 archive, or the format-2 file (the one file of disk 2's DATA
    // folder, which holds the file's bytes as they are).
    std::string on_disk = "BU000002.LZH", want = rows();
    if (manifest == format2) {
      for (const auto& e : fs::directory_iterator(box.path("disks/disk2/DATA"))) {
        on_disk = "DATA\\" + e.path().filename().string();
        want = read_file(e.path());
      }
      ASSERT_EQ(want.size(), 40000u);
    }
    to_image("disk1", "disks/fd1.d88");
    const std::vector<uint8_t> flat = flat_of("disk2");
    const std::vector<int> status = bad_under(flat, {on_disk});
    box.write("disks/fd2a.d88", str(wrapped(flat, ".d88", &status)));
    box.write("disks/fd2b.d88", str(wrapped(flat, ".d88")));

    ProgramRun run = run_velko(box, {"--report", "report.tsv"}, "", kUtc);
    ASSERT_EQ(run.status, 0) << run.err << run.transcript;
    EXPECT_EQ(screens(run.transcript).size(), 1u) << run.transcript;
    EXPECT_EQ(row(report_of("report.tsv"), "C:\\WORK\\TWO.DAT").rfind("restored\t", 0), 0u)
        << box.read("report.tsv");
    EXPECT_TRUE(read_file(box.path("c/WORK/TWO.DAT")) == want);

    // fd2a.d88 alone does not restore the file: its sector really is
    // unreadable.
    fs::remove(box.path("disks/fd2b.d88"));
    fs::remove_all(box.path("c/WORK"));
    run = run_velko(box, {"--report", "alone.tsv"}, "", kUtc);
    EXPECT_NE(row(report_of("alone.tsv"), "C:\\WORK\\TWO.DAT").rfind("restored\t", 0), 0u)
        << box.read("alone.tsv");
  }
}

TEST_F(CopiesE2E, ADamagedSpotOnOneImageIsReadFromItsCopy) {
  if (!have_image_tools()) return;
  make_set(R"(format = 2
[[disk]]
folder = "disk1"
[[file]]
path = 'C:\BIG.DAT'
size = 40000
)");
  std::string kma;
  for (const auto& e : fs::directory_iterator(box.path("disks/disk1/DATA"))) kma = e.path().filename().string();
  const std::string want = read_file(box.path("disks/disk1/DATA/" + kma));
  const std::vector<uint8_t> flat = flat_of("disk1");
  box.write("disks/fd1.d88", str(wrapped(flat, ".d88")));
  box.write("disks/fd1-copy.d88", str(wrapped(flat, ".d88")));
  const std::string base = box.read("velko.toml");
  box.write("velko.toml", base + "damaged = ['fd1.d88:DATA\\" + kma + "@16384']\n");

  ProgramRun run = run_velko(box, {"--report", "report.tsv"}, "", kUtc);
  ASSERT_EQ(run.status, 0) << run.err << run.transcript;
  EXPECT_EQ(screens(run.transcript).size(), 1u) << run.transcript;
  EXPECT_EQ(row(report_of("report.tsv"), "C:\\BIG.DAT").rfind("restored\t", 0), 0u) << box.read("report.tsv");
  EXPECT_TRUE(read_file(box.path("c/BIG.DAT")) == want);

  // The spot named for every disk is on the copy too: the file is not restored.
  fs::remove(box.path("c/BIG.DAT"));
  box.write("velko.toml", base + "damaged = ['DATA\\" + kma + "@16384']\n");
  run = run_velko(box, {"--report", "both.tsv"}, "", kUtc);
  EXPECT_NE(row(report_of("both.tsv"), "C:\\BIG.DAT").rfind("restored\t", 0), 0u) << box.read("both.tsv");
  EXPECT_FALSE(fs::exists(box.path("c/BIG.DAT")));
}

TEST_F(CopiesE2E, AWrongByteUnderAMemberIsDecodedAgainFromTheOtherCopy) {
  if (!have_image_tools()) return;
  make_set(two_disks());
  to_image("disk1", "disks/fd1.d88");
  const std::vector<uint8_t> good = flat_of("disk2");
  // Raw images, so the wrong byte reads like any other.
  std::vector<uint8_t> wrong = good;
  {
    Flat f(good);
    wrong[f.at(f.sectors_of("BU000002.LZH").at(1)) + 100] ^= 0x5A;
  }
  box.write("disks/fd2a.hdm", str(wrong));
  box.write("disks/fd2b.hdm", str(good));

  ProgramRun run = run_velko(box, {"--report", "report.tsv"}, "", kUtc);
  ASSERT_EQ(run.status, 0) << run.err << run.transcript;
  EXPECT_EQ(screens(run.transcript).size(), 1u) << run.transcript;
  const std::string r = row(report_of("report.tsv"), "C:\\WORK\\TWO.DAT");
  EXPECT_EQ(r.rfind("restored\t", 0), 0u) << r;
  EXPECT_NE(r.find("fd2b.hdm"), std::string::npos) << r;   // the copy that served
  EXPECT_TRUE(read_file(box.path("c/WORK/TWO.DAT")) == rows());

  // --check tells the same.
  fs::remove_all(box.path("c/WORK"));
  run = run_velko(box, {"--check", "--report", "check.tsv"}, "", kUtc);
  const std::string c = row(report_of("check.tsv"), "C:\\WORK\\TWO.DAT");
  EXPECT_EQ(c.rfind("restored\t", 0), 0u) << box.read("check.tsv") << run.err;
  EXPECT_NE(c.find("fd2b.hdm"), std::string::npos) << c;
  EXPECT_FALSE(fs::exists(box.path("c/WORK/TWO.DAT")));

  // Without the good copy the member fails; its bytes really were wrong.
  fs::remove(box.path("disks/fd2b.hdm"));
  run = run_velko(box, {"--report", "alone.tsv"}, "", kUtc);
  EXPECT_EQ(row(report_of("alone.tsv"), "C:\\WORK\\TWO.DAT").rfind("failed\t", 0), 0u)
      << box.read("alone.tsv");

  // The machine's LHA says which copy gave the member.
  box.write("disks/fd2b.hdm", str(good));
  box.write("lha.toml", "[drive.C]\ndir = \"c\"\n[drive.E]\nfloppy = \"disks\"\ninserted = \"fd2a.hdm\"\n");
  ProgramRun t = run_in(box, kLha, {"t", "E:\\BU000002.LZH"},
                        {"VELKO_MACHINE=" + box.path("lha.toml"), "TZ=UTC"});
  EXPECT_EQ(t.status, 0) << t.out << t.err;
  EXPECT_NE(t.out.find("ok (from the copy fd2b.hdm)"), std::string::npos) << t.out;
}

TEST_F(CopiesE2E, DisksOfTwoSetsWithOneNumberAreNeverMixed) {
  if (!have_image_tools()) return;
  make_set(two_disks());
  to_image("disk1", "disks/fd1.d88");
  const std::vector<uint8_t> ours = flat_of("disk2");
  // Another set's disk 2: another file under the same sectors.
  make_set(R"(format = 0
[[disk]]
folder = "other1"
[[disk]]
folder = "other2"
[[file]]
path = 'C:\X.TXT'
text = "x\r\n"
[[file]]
path = 'C:\Y.DAT'
size = 30000
disk = 2
lzh = "lh5"
)");
  fs::remove_all(box.path("disks/other1"));
  const std::vector<uint8_t> theirs = flat_of("other2");
  const std::vector<int> status = bad_under(ours, {"BU000002.LZH"});
  box.write("disks/fd2a.d88", str(wrapped(ours, ".d88", &status)));
  box.write("disks/fd2x.d88", str(wrapped(theirs, ".d88")));

  // The changer leaves disk 2 to the user, who puts in the set's own.
  ProgramRun run = run_velko(box, {"--report", "report.tsv"}, "INSERT:fd2a.d88 RET", kUtc);
  ASSERT_EQ(run.status, 0) << run.err << run.transcript;
  EXPECT_EQ(screens(run.transcript).size(), 2u) << run.transcript;   // one prompt: disk 2
  EXPECT_EQ(row(report_of("report.tsv"), "C:\\WORK\\TWO.DAT").rfind("failed\t", 0), 0u)
      << box.read("report.tsv");
  EXPECT_FALSE(fs::exists(box.path("c/WORK/TWO.DAT")));
}

}  // namespace
