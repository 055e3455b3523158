// --salvage DIR through the built `velko` run headless: sets written by
// mkset with damaged spots on their disks; what lands in the salvage folder
// (bytes, unreadable ranges as zeros, date, attributes), the report's rows
// and summary, the targets left untouched, and --check saying the same
// without writing.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;

typedef std::vector<std::string> Row;

// The bytes with [first, last] made zeros.
std::string zeroed(std::string bytes, size_t first, size_t last) {
  for (size_t i = first; i <= last && i < bytes.size(); i++) bytes[i] = 0;
  return bytes;
}

// The machine: C: to restore to, the temporary drive T:, the set's disks
// on E: with the auto changer.
class SalvageE2E : public ::testing::Test {
 protected:
  Sandbox box;

  void machine(const std::string& floppy_more) {
    for (const char* d : {"c/KOLMA", "t", "state"}) box.mkdir(d);
    box.write("velko.toml",
              "[machine]\nprogram = 'C:\\KOLMA\\VELKO.EXE'\n"
              "[environment]\nTMP = 'T:\\'\n"
              "[drive.C]\ndir = \"c\"\n[drive.T]\ndir = \"t\"\n"
              "[drive.E]\nfloppy = \"disks\"\n" +
                  floppy_more);
    write_kolma_cfg(box, {"#OVERFD=1"});
  }
  void make_set(const std::string& manifest) {
    ProgramRun r = e2e::make_set(box, manifest, {"TZ=UTC"});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
  }
  ProgramRun velko(const std::vector<std::string>& args, const std::string& keys = "") {
    return run_velko(box, args, keys, {"TZ=UTC", "XDG_STATE_HOME=" + box.path("state")});
  }
  std::vector<Row> rows(const std::string& rel = "report.tsv") {
    std::vector<std::string> lines = split_lines(box.read(rel));
    std::vector<Row> out;
    for (size_t i = 1; i < lines.size(); i++) out.push_back(split_tabs(lines[i]));
    return out;
  }
};

// A 40 KB format-2 file with a damaged spot at 16384, a split file whose
// second volume holds a damaged spot, and a good file between them. The
// failure dialog is answered with RET (go on) for each damaged file.
const char kKmaSet[] = R"(format = 2
date = 1996-03-15
time = 23:15:02
[[disk]]
folder = "disk1"
[[file]]
path = 'C:\DOC\BIG.DAT'
size = 40960
attr = 0x21
date = 1995-07-01
time = 10:20:30
[[file]]
path = 'C:\DOC\GOOD.TXT'
text = "good"
[[file]]
path = 'C:\DOC\SPLIT.DAT'
size = 20000
volumes = [ { disk = 1, size = 12000 }, { disk = 1 } ]
)";

TEST_F(SalvageE2E, StoredCopiesKeepEveryReadableByteInPlace) {
  machine("damaged = ['DATA\\BU000001.KMA@16384', 'DATA\\BU000004.KMV@5000']\n");
  make_set(kKmaSet);
  const std::string big = box.read("disks/disk1/DATA/BU000001.KMA");
  ASSERT_EQ(big.size(), 40960u);
  const std::string split =
      box.read("disks/disk1/DATA/BU000003.KMV") + box.read("disks/disk1/DATA/BU000004.KMV");
  ASSERT_EQ(split.size(), 20000u);

  ProgramRun run = velko({"--salvage", "kept", "--report", "report.tsv"}, "RET RET RET RET");
  const std::vector<Row> r = rows();
  ASSERT_EQ(r.size(), 3u) << box.read("report.tsv") << run.err;
  const std::string kept = fs::canonical(box.path("kept")).string();

  // The damaged 1024-byte unit is zeros, every other byte as stored.
  EXPECT_EQ(r[0][0], "failed");
  EXPECT_NE(r[0][5].find("; salvaged to " + kept + "/C/DOC/BIG.DAT: bytes 16384-17407 unreadable"),
            std::string::npos)
      << r[0][5];
  EXPECT_TRUE(box.read("kept/C/DOC/BIG.DAT") == zeroed(big, 16384, 17407));
  EXPECT_EQ(mtime_of(box.path("kept/C/DOC/BIG.DAT")), utc(1995, 7, 1, 10, 20, 30));
  EXPECT_EQ(dos_attributes(box.path("kept/C/DOC/BIG.DAT")), 0x21);

  EXPECT_EQ(r[1][0], "restored");
  EXPECT_FALSE(fs::exists(box.path("kept/C/DOC/GOOD.TXT")));

  // Volume 1 in place, the damaged unit of volume 2 zeros at its offset.
  EXPECT_EQ(r[2][0], "failed");
  EXPECT_NE(r[2][5].find("salvaged to " + kept + "/C/DOC/SPLIT.DAT: bytes 16096-17119 unreadable"),
            std::string::npos)
      << r[2][5];
  EXPECT_TRUE(box.read("kept/C/DOC/SPLIT.DAT") == zeroed(split, 12000 + 4096, 12000 + 5119));

  // The targets are not made, and VELKO's own run is as without --salvage.
  EXPECT_FALSE(fs::exists(box.path("c/DOC/BIG.DAT")));
  EXPECT_FALSE(fs::exists(box.path("c/DOC/SPLIT.DAT")));
  EXPECT_EQ(summary_of(run.err), "velko: 1 restored, 0 left, 0 skipped, 2 failed, 2 salvaged; report: " +
                                     box.path("report.tsv"));
}

TEST_F(SalvageE2E, CheckSaysWhatASalvageWouldLeaveAndWritesNothing) {
  machine("damaged = ['DATA\\BU000001.KMA@16384', 'DATA\\BU000004.KMV@5000']\n");
  make_set(kKmaSet);
  ProgramRun run = velko({"--check", "--salvage", "kept", "--report", "report.tsv"}, "RET");
  EXPECT_EQ(run.status, 1) << run.err;
  const std::vector<Row> r = rows();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0][0], "failed");
  EXPECT_NE(r[0][5].find("; salvage: bytes 16384-17407 unreadable"), std::string::npos) << r[0][5];
  EXPECT_EQ(r[1][0], "restored");
  EXPECT_EQ(r[1][5].find("salvage"), std::string::npos);
  EXPECT_NE(r[2][5].find("; salvage: bytes 16096-17119 unreadable"), std::string::npos) << r[2][5];
  EXPECT_FALSE(fs::exists(box.path("kept")));
  EXPECT_EQ(summary_of(run.err).find("salvaged"), std::string::npos) << run.err;
}

// A split file whose second volume of three is missing: the salvage holds
// volume 1 and says where the file stops being known.
TEST_F(SalvageE2E, AMissingVolumeEndsTheSalvageWhereItWouldBegin) {
  machine("");
  make_set(R"(format = 2
[[disk]]
folder = "disk1"
[[file]]
path = 'C:\SPLIT.DAT'
size = 9000
volumes = [ { disk = 1, size = 4000 }, { disk = 1, size = 3000, store = false }, { disk = 1 } ]
)");
  const std::string first = box.read("disks/disk1/DATA/BU000001.KMV");
  ASSERT_EQ(first.size(), 4000u);
  ProgramRun run = velko({"--salvage", "kept", "--report", "report.tsv"}, "RET RET");
  const std::vector<Row> r = rows();
  ASSERT_EQ(r.size(), 1u) << run.err;
  EXPECT_EQ(r[0][0], "failed");
  EXPECT_NE(r[0][5].find("/C/SPLIT.DAT: volume 2 (from byte 4000 on) cannot be read; volume 3 not read"),
            std::string::npos)
      << r[0][5];
  EXPECT_TRUE(box.read("kept/C/SPLIT.DAT") == first);
}

// Format 1: a stored (-lh0-) member and an -lh5- member, each with a
// damaged spot in its archive; and a member whose CRC is wrong.
class SalvageLzhE2E : public SalvageE2E {
 protected:
  std::string text;   // the -lh5- member's content
  void SetUp() override {
    for (int i = 0; i < 4000; i++) {
      char line[80];
      std::snprintf(line, sizeof line, "%06d the quick brown fox jumps over %d lazy dogs\r\n", i,
                    i * 7 % 1000);
      text += line;
    }
    box.write("lines.txt", text);
    machine("damaged = ['DATA\\BU000001.LZH@20000', 'DATA\\BU000002.LZH@9000']\n");
    make_set(R"(format = 1
date = 1996-03-15
time = 23:15:02
[[disk]]
folder = "disk1"
[[file]]
path = 'C:\DOC\STORED.DAT'
size = 40000
[[file]]
path = 'C:\DOC\PACKED.TXT'
host = "lines.txt"
lzh = "lh5"
attr = 0x21
[[file]]
path = 'C:\DOC\BADCRC.TXT'
text = "a member whose CRC is wrong"
bad_crc = true
)");
  }
  // Where the stored member's data begins in its archive (the header
  // before it, the end mark after it).
  size_t stored_start() { return box.read("disks/disk1/DATA/BU000001.LZH").size() - 40000 - 1; }
};

TEST_F(SalvageLzhE2E, MembersKeepTheirReadableBytesOrTheirTruePrefix) {
  const std::string archive = box.read("disks/disk1/DATA/BU000001.LZH");
  const std::string stored = archive.substr(stored_start(), 40000);
  ProgramRun run = velko({"--salvage", "kept", "--report", "report.tsv"});
  const std::vector<Row> r = rows();
  ASSERT_EQ(r.size(), 3u) << box.read("report.tsv") << run.err;
  const std::string kept = fs::canonical(box.path("kept")).string();

  // The archive's 1024-byte unit over the spot is zeros.
  const size_t a = 19456 - stored_start(), b = 20479 - stored_start();
  EXPECT_EQ(r[0][0], "failed");
  EXPECT_NE(r[0][5].find("; salvaged to " + kept + "/C/DOC/STORED.DAT: bytes " + std::to_string(a) +
                         "-" + std::to_string(b) + " unreadable"),
            std::string::npos)
      << r[0][5];
  EXPECT_TRUE(box.read("kept/C/DOC/STORED.DAT") == zeroed(stored, a, b));

  // A true prefix of the member, the rest of its length named.
  EXPECT_EQ(r[1][0], "failed");
  const std::string prefix = box.read("kept/C/DOC/PACKED.TXT");
  EXPECT_GT(prefix.size(), 0u);
  EXPECT_LT(prefix.size(), text.size());
  EXPECT_TRUE(text.compare(0, prefix.size(), prefix) == 0);
  EXPECT_NE(r[1][5].find("; salvaged to " + kept + "/C/DOC/PACKED.TXT: bytes " +
                         std::to_string(prefix.size()) + "-" + std::to_string(text.size() - 1) +
                         " unreadable"),
            std::string::npos)
      << r[1][5];
  EXPECT_EQ(dos_attributes(box.path("kept/C/DOC/PACKED.TXT")), 0x21);
  EXPECT_EQ(mtime_of(box.path("kept/C/DOC/PACKED.TXT")), utc(1996, 3, 15, 23, 15, 2));

  // Every byte read: written whole, said to be unverified.
  EXPECT_EQ(r[2][0], "failed");
  EXPECT_NE(r[2][5].find(": CRC wrong, content unverified"), std::string::npos) << r[2][5];
  EXPECT_EQ(box.read("kept/C/DOC/BADCRC.TXT"), "a member whose CRC is wrong");

  for (const char* t : {"c/DOC/STORED.DAT", "c/DOC/PACKED.TXT", "c/DOC/BADCRC.TXT"})
    EXPECT_FALSE(fs::exists(box.path(t))) << t;
  EXPECT_EQ(summary_of(run.err), "velko: 0 restored, 0 left, 0 skipped, 3 failed, 3 salvaged; report: " +
                                     box.path("report.tsv"));

  // The check says the same ranges and writes nothing.
  ProgramRun check = velko({"--check", "--salvage", "kept2", "--report", "check.tsv"});
  EXPECT_EQ(check.status, 1) << check.err;
  const std::vector<Row> c = rows("check.tsv");
  ASSERT_EQ(c.size(), 3u);
  EXPECT_NE(c[0][5].find("; salvage: bytes " + std::to_string(a) + "-" + std::to_string(b) +
                         " unreadable"),
            std::string::npos)
      << c[0][5];
  EXPECT_NE(c[1][5].find("; salvage: bytes " + std::to_string(prefix.size()) + "-"), std::string::npos)
      << c[1][5];
  EXPECT_NE(c[2][5].find("; salvage: CRC wrong, content unverified"), std::string::npos) << c[2][5];
  EXPECT_FALSE(fs::exists(box.path("kept2")));
}

// Format 0: three members of one archive, a damaged spot in the second
// one's data: the others are restored, the salvage is the second one's.
TEST_F(SalvageE2E, OneMemberOfAnArchiveIsSalvagedTheOthersRestore) {
  machine("");
  make_set(R"(format = 0
[[disk]]
folder = "disk1"
[[file]]
path = 'C:\ONE.TXT'
size = 3000
pattern = "one "
archive = 1
[[file]]
path = 'C:\TWO.TXT'
size = 5000
pattern = "two "
archive = 1
[[file]]
path = 'C:\THREE.TXT'
size = 3000
pattern = "three "
archive = 1
)");
  const std::string archive = box.read("disks/disk1/BU000001.LZH");
  const size_t two = archive.find("two two ");
  ASSERT_NE(two, std::string::npos);
  machine("damaged = ['BU000001.LZH@" + std::to_string(two + 2500) + "']\n");
  ProgramRun run = velko({"--salvage", "kept", "--report", "report.tsv"});
  const std::vector<Row> r = rows();
  ASSERT_EQ(r.size(), 3u) << run.err;
  EXPECT_EQ(r[0][0], "restored");
  EXPECT_EQ(r[2][0], "restored");
  EXPECT_EQ(r[1][0], "failed");
  const size_t a = (two + 2500) / 1024 * 1024 - two, b = a + 1023;
  EXPECT_NE(r[1][5].find("C/TWO.TXT: bytes " + std::to_string(a) + "-" + std::to_string(b) +
                         " unreadable"),
            std::string::npos)
      << r[1][5];
  std::string want;
  while (want.size() < 5000) want += "two ";
  want.resize(5000);
  EXPECT_TRUE(box.read("kept/C/TWO.TXT") == zeroed(want, a, b));
  EXPECT_FALSE(fs::exists(box.path("kept/C/ONE.TXT")));
  EXPECT_FALSE(fs::exists(box.path("c/TWO.TXT")));
}

// A listed path that climbs out with ".." stays below DIR/X, and a salvage
// folder that cannot be made is refused before the run.
TEST_F(SalvageE2E, SalvagePathsStayInTheFolder) {
  machine("damaged = ['DATA\\BU000001.KMA@10']\n");
  make_set(R"(format = 2
[[disk]]
folder = "disk1"
[[file]]
path = 'C:\..\..\ESC.DAT'
size = 3000
)");
  ProgramRun run = velko({"--salvage", "out/kept", "--report", "report.tsv"}, "RET RET");
  const std::vector<Row> r = rows();
  ASSERT_EQ(r.size(), 1u) << run.err;
  EXPECT_EQ(r[0][0], "failed");
  EXPECT_NE(r[0][5].find("salvaged to"), std::string::npos) << r[0][5];
  EXPECT_EQ(box.read("out/kept/C/ESC.DAT").size(), 3000u);
  EXPECT_FALSE(fs::exists(box.path("out/ESC.DAT")));
  EXPECT_FALSE(fs::exists(box.path("ESC.DAT")));

  box.write("file", "x");
  ProgramRun refused = velko({"--salvage", "file/kept"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("velko: cannot make the salvage folder " + box.path("file/kept")),
            std::string::npos)
      << refused.err;
}

}  // namespace
