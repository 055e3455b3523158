// Disk images as the machine's disks, through the built programs run
// headless: sets written by mkset as folders, laid out as raw images by
// mkfs.fat and filled by mmd and mcopy (which nobody here wrote), wrapped
// into FDI, D88 and NFD r0 containers by the disk module's writers; then
// the restored tree, the transcript, stderr and the exit status.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/disk/fat.h"
#include "platform/disk/imagewrite.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/imageset.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;

class ImagesE2E : public ImageSetE2E {};

// Five disks, one archive on each.
const char kFiveDisks[] = R"(format = 0
date = 1996-03-15
time = 23:15:02
[[disk]]
folder = "disk1"
[[disk]]
folder = "disk2"
[[disk]]
folder = "disk3"
[[disk]]
folder = "disk4"
[[disk]]
folder = "disk5"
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
[[file]]
path = 'C:\WORK\DATA.BIN'
size = 300000
pattern = "0123456789 the data of the work\r\n"
archive = 3
disk = 3
lzh = "lh5"
[[file]]
path = 'C:\TOOLS\RAND.COM'
size = 200000
archive = 4
disk = 4
attr = 0x22
[[file]]
path = 'C:\日本\長い名前.DOC'
text = "five\r\n"
archive = 5
disk = 5
lzh = "lh6"
date = 1999-12-31
time = 23:59:58
)";

TEST_F(ImagesE2E, DisksOfEveryKindSideBySideRestoreThroughTheAutoChanger) {
  if (!have_image_tools()) return;
  make_set(kFiveDisks);
  const std::string rand_com = read_file(box.path("disks/disk4/BU000004.LZH"));
  // disk1 stays a folder; disk2 is a raw image whose boot sector's parameter
  // block is blank, as early PC-98 DOS left it; the others are containers.
  to_image("disk2", "disks/disk2.hdm", true, [](std::vector<uint8_t>* flat) {
    std::fill(flat->begin() + 11, flat->begin() + 62, 0);
  });
  to_image("disk3", "disks/disk3.fdi");
  to_image("disk4", "disks/disk4.d88");
  to_image("disk5", "disks/disk5.nfd");
  ASSERT_FALSE(rand_com.empty());

  ProgramRun run = run_velko(box, {}, "", kUtc);
  ASSERT_EQ(run.status, 0) << run.err << run.transcript;
  std::vector<Screen> s = screens(run.transcript);
  ASSERT_EQ(s.size(), 1u) << run.transcript;   // nothing was asked: every disk came by itself
  EXPECT_EQ(s[0].header, "=== exit 0 ===");
  EXPECT_EQ(run.err.find("no disk"), std::string::npos) << run.err;
  expect_restored({
      {"c/DOC/MEMO.TXT", "memo\r\n", utc(1996, 3, 15, 23, 15, 2), 0x21},
      {"c/DOC/ソフト/表.TXT", "日本語のメモ\r\n", utc(2005, 4, 1, 8, 30, 0), 0x20},
      {"c/WORK/DATA.BIN", pattern(300000, "0123456789 the data of the work\r\n"),
       utc(1996, 3, 15, 23, 15, 2), 0x20},
      {"c/日本/長い名前.DOC", "five\r\n", utc(1999, 12, 31, 23, 59, 58), 0x20},
  });
  // The stored member is the archive less its header: its bytes end it.
  const std::string got = read_file(box.path("c/TOOLS/RAND.COM"));
  ASSERT_EQ(got.size(), 200000u);
  EXPECT_TRUE(rand_com.compare(rand_com.size() - 1 - got.size(), got.size(), got) == 0);
  EXPECT_EQ(dos_attributes(box.path("c/TOOLS/RAND.COM")), 0x22);
}

TEST_F(ImagesE2E, AFormat2SetOnOne144MegabyteImage) {
  if (!have_image_tools()) return;
  machine("fd1.img");   // a drive of that one image, in the slot from the start
  make_set(R"(format = 2
date = 1997-07-07
time = 07:07:06
[[disk]]
folder = "fd1"
[[file]]
path = 'C:\BIG\RANDOM.DAT'
size = 600000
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
)");
  const std::string random = read_file(box.path("disks/fd1/DATA/BU000001.KMA"));
  ASSERT_EQ(random.size(), 600000u);
  to_image("fd1", "fd1.img", false);

  ProgramRun run = run_velko(box, {}, "", kUtc);
  ASSERT_EQ(run.status, 0) << run.err << run.transcript;
  EXPECT_EQ(screens(run.transcript).size(), 1u) << run.transcript;
  expect_restored({
      {"c/BIG/RANDOM.DAT", random, utc(1997, 7, 7, 7, 7, 6), 0x20},
      {"c/README.TXT", "read me\r\n", utc(1997, 7, 7, 7, 7, 6), 0x21},
      {"c/漢字/隠し.SYS", "hidden\r\n", utc(2001, 2, 3, 4, 5, 6), 0x26},
  });

  // The same drive given on the command line, over the machine file's own E:.
  fs::remove_all(box.path("c/BIG"));
  box.mkdir("empty");
  machine("empty");
  run = run_velko(box, {"--floppy", "E=fd1.img"}, "", kUtc);
  ASSERT_EQ(run.status, 0) << run.err << run.transcript;
  EXPECT_EQ(read_file(box.path("c/BIG/RANDOM.DAT")), random);
}

TEST_F(ImagesE2E, TheManualChangerAndTheKeyScriptTakeImagesByTheirFileNames) {
  if (!have_image_tools()) return;
  make_set(R"(format = 0
[[disk]]
folder = "disk1"
[[disk]]
folder = "disk2"
[[file]]
path = 'C:\ONE.TXT'
text = "one\r\n"
[[file]]
path = 'C:\TWO.TXT'
text = "two\r\n"
disk = 2
)");
  to_image("disk1", "disks/disk1.d88");
  to_image("disk2", "disks/disk2.fdi");
  box.write("disks/junk.hdm", "no disk");
  // A name with ESC and BEL, which could retitle the user's terminal.
  box.write("disks/e\x1b]0;X\x07.d88", "no disk either");
  box.write("velko.toml", box.read("velko.toml") + "changer = \"manual\"\ninserted = \"disk1.d88\"\n");

  // The list disk is in from the start; disk 2 goes in by the key script.
  ProgramRun run = run_velko(box, {}, "INSERT:disk2.fdi RET", kUtc);
  ASSERT_EQ(run.status, 0) << run.err << run.transcript;
  std::vector<Screen> s = screens(run.transcript);
  ASSERT_EQ(s.size(), 2u) << run.transcript;   // one prompt: disk 2
  EXPECT_EQ(read_file(box.path("c/ONE.TXT")), "one\r\n");
  EXPECT_EQ(read_file(box.path("c/TWO.TXT")), "two\r\n");
  EXPECT_NE(run.err.find("velko: drive E: junk.hdm is no disk: "), std::string::npos) << run.err;
  // Control bytes of a name on stderr are escaped.
  EXPECT_NE(run.err.find("velko: drive E: e\\x1B]0;X\\x07.d88 is no disk: "), std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find_first_of("\x1b\x07"), std::string::npos) << run.err;

  // A file that is no disk does not go in: the key script says so.
  fs::remove(box.path("c/TWO.TXT"));
  run = run_velko(box, {}, "INSERT:junk.hdm RET", kUtc);
  EXPECT_EQ(run.status, 2) << run.err << run.transcript;
  EXPECT_NE(run.err.find("'INSERT:junk.hdm': 'junk.hdm' on drive E: is no disk"), std::string::npos)
      << run.err;
}

// ソフト is 83 5C 83 74 83 67 and 表 95 5C: both trail bytes are the DOS
// separator. mtools cannot write such names, so the test writes them into
// the directory entries itself; the machine's LHA then opens the archive
// by that path (its name is the test's, its content a set's archive).
TEST_F(ImagesE2E, ShiftJisNamesWithBackslashTrailBytes) {
  if (!have_image_tools()) return;
  make_set(R"(format = 0
[[disk]]
folder = "disk1"
[[file]]
path = 'C:\OUT\中身.TXT'
text = "inside\r\n"
date = 2002-02-02
time = 12:34:56
)");
  box.mkdir("disks/sjis/SOFT");
  fs::copy_file(box.path("disks/disk1/BU000001.LZH"), box.path("disks/sjis/SOFT/HYO.TXT"));
  fs::remove_all(box.path("disks/disk1"));
  to_image("sjis", "sjis.d88", true, [](std::vector<uint8_t>* flat) {
    Flat f(*flat);
    const uint8_t soft[11] = {0x83, 0x5C, 0x83, 0x74, 0x83, 0x67, ' ', ' ', ' ', ' ', ' '};
    const uint8_t hyo[11] = {0x95, 0x5C, ' ', ' ', ' ', ' ', ' ', ' ', 'T', 'X', 'T'};
    auto rename = [&](size_t dir_at, size_t dir_size, const char* old, const uint8_t* name) {
      for (size_t i = dir_at; i < dir_at + dir_size; i += 32) {
        if (std::memcmp(flat->data() + i, old, 11) != 0) continue;
        std::memcpy(flat->data() + i, name, 11);
        return;
      }
      ADD_FAILURE() << old << " is not in its directory";
    };
    const FatEntry dir = f.entry("SOFT");
    rename(f.at(f.sector_of(dir.cluster)), f.v.bytes_per_sector, "HYO     TXT", hyo);
    rename(f.at(f.v.root_start), f.v.root_entries * 32, "SOFT       ", soft);
  });
  box.write("velko.toml", "[drive.C]\ndir = \"c\"\n[drive.E]\nfloppy = \"sjis.d88\"\n");
  for (const char* archive : {"E:\\ソフト\\表.TXT", "e:/ソフト/表.txt"}) {
    SCOPED_TRACE(archive);
    fs::remove_all(box.path("c/OUT"));
    ProgramRun r = run_in(box, kLha, {"x", archive, "C:\\"},
                          {"VELKO_MACHINE=" + box.path("velko.toml"), "TZ=UTC"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(read_file(box.path("c/OUT/中身.TXT")), "inside\r\n");
    EXPECT_EQ(mtime_of(box.path("c/OUT/中身.TXT")), utc(2002, 2, 2, 12, 34, 56));
  }
  // Without the trail bytes respected, ソ alone would be a directory.
  ProgramRun r = run_in(box, kLha, {"x", "E:\\ソ\\表.TXT", "C:\\"},
                        {"VELKO_MACHINE=" + box.path("velko.toml")});
  EXPECT_EQ(r.status, 2) << r.out;
  EXPECT_NE(r.out.find("path not found"), std::string::npos) << r.out;
}

TEST_F(ImagesE2E, CrcErrorsUnderOneArchiveFailItsMemberAlone) {
  if (!have_image_tools()) return;
  make_set(R"(format = 0
date = 1996-03-15
time = 23:15:02
[[disk]]
folder = "disk1"
[[file]]
path = 'C:\GOOD.TXT'
text = "good\r\n"
archive = 1
[[file]]
path = 'C:\BAD.BIN'
size = 20000
archive = 2
)");
  box.write("c/BAD.BIN", "the file as it was");
  set_local_mtime(box.path("c/BAD.BIN"), 1990, 1, 1, 12);   // older: the archive's member replaces it
  std::vector<int> status(k2HD.cylinders * k2HD.heads * k2HD.sectors, 0);
  to_image("disk1", "disks/disk1.d88", true, [&](std::vector<uint8_t>* flat) {
    Flat f(*flat);
    const FatEntry e = f.entry("BU000002.LZH");
    status[f.sector_of(e.cluster) + 10] = 0xB0;   // a data CRC error in the member's bytes
  }, &status);

  ProgramRun run = run_velko(box, {"--report", "report.tsv"}, "", kUtc);
  ASSERT_EQ(run.status, 0) << run.err << run.transcript;
  EXPECT_EQ(screens(run.transcript).back().header, "=== exit 0 ===");
  const std::vector<std::string> report = split_lines(box.read("report.tsv"));
  ASSERT_EQ(report.size(), 3u) << box.read("report.tsv");
  EXPECT_EQ(report[1].rfind("restored\tC:\\GOOD.TXT\t", 0), 0u) << report[1];
  EXPECT_EQ(report[2].rfind("failed\tC:\\BAD.BIN\t", 0), 0u) << report[2];
  EXPECT_NE(report[2].find("disk error"), std::string::npos) << report[2];
  EXPECT_EQ(read_file(box.path("c/GOOD.TXT")), "good\r\n");
  EXPECT_EQ(read_file(box.path("c/BAD.BIN")), "the file as it was");
  for (const auto& e : fs::directory_iterator(box.path("c")))
    EXPECT_TRUE(e.path().filename() == "GOOD.TXT" || e.path().filename() == "BAD.BIN" ||
                e.path().filename() == "KOLMA")
        << e.path();   // no half-written file beside it
  // What the machine's LHA says of the archive: the read failed, and the
  // member is not written.
  ProgramRun t = lha_on("disks/disk1.d88", {"x", "E:\\BU000002.LZH", "C:\\TRY\\"});
  EXPECT_EQ(t.status, 1) << t.out << t.err;
  EXPECT_NE(t.out.find("read error in the archive: disk error"), std::string::npos) << t.out;
  EXPECT_FALSE(fs::exists(box.path("c/TRY/BAD.BIN")));
  EXPECT_EQ(lha_on("disks/disk1.d88", {"x", "E:\\BU000001.LZH", "C:\\TRY\\"}).status, 0);
  EXPECT_EQ(read_file(box.path("c/TRY/GOOD.TXT")), "good\r\n");
}

// An image of a hostile disk: a good flat image made wrong in one way.
struct Hostile {
  const char* file;
  std::function<std::vector<uint8_t>(const std::vector<uint8_t>& flat)> make;
  const char* reason;   // what the line on stderr says
};

TEST_F(ImagesE2E, HostileImagesAreNamedAndNeverRead) {
  if (!have_image_tools()) return;
  make_set(R"(format = 0
[[disk]]
folder = "disk1"
[[file]]
path = 'C:\KEPT.TXT'
text = "kept\r\n"
)");
  box.mkdir("good");
  box.write("good/KMADSKNO.TXT", "K7\r\n");
  const std::vector<uint8_t> flat = image_of_folder(box, "good", true);
  auto put32 = [](std::vector<uint8_t>* b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) (*b)[at + i] = uint8_t(v >> (8 * i));
  };
  const Hostile hostile[] = {
      {"cut.d88", [&](const std::vector<uint8_t>& f) {
         std::vector<uint8_t> b = wrapped(f, ".d88");
         b.resize(b.size() / 2);
         return b;
       }, "shorter than its D88 header says"},
      {"head.fdi", [&](const std::vector<uint8_t>& f) {
         std::vector<uint8_t> b = wrapped(f, ".fdi");
         put32(&b, 8, uint32_t(b.size() + 4096));   // the header size past the end
         return b;
       }, "FDI header size 1269760 is past the end of the file"},
      {"track.d88", [&](const std::vector<uint8_t>& f) {
         std::vector<uint8_t> b = wrapped(f, ".d88");
         put32(&b, 0x20 + 4 * 5, 0x100);             // a track offset into the header
         return b;
       }, "D88 track 5 offset 256 is inside the header"},
      {"claim.d88", [&](const std::vector<uint8_t>& f) {
         std::vector<uint8_t> b = wrapped(f, ".d88");
         put32(&b, 0x1C, 1u << 30);                  // a 1 GB file size
         return b;
       }, "of 1073741824 bytes"},
      {"claim.fdi", [&](const std::vector<uint8_t>& f) {
         std::vector<uint8_t> b = wrapped(f, ".fdi");
         put32(&b, 12, 1u << 30);                    // 1 GB of data
         return b;
       }, "FDI data size does not match its geometry"},
      {"short.hdm", [&](const std::vector<uint8_t>& f) {
         return std::vector<uint8_t>(f.begin(), f.begin() + 1000000);
       }, "not a disk image"},
      {"empty.nfd", [&](const std::vector<uint8_t>&) { return std::vector<uint8_t>(); }, "no NFD signature"},
  };
  for (const Hostile& h : hostile) box.write(std::string("disks/") + h.file, str(h.make(flat)));
  // A 1 GB file (sparse) is refused by its size, never read.
  box.write("disks/huge.img", "");
  ASSERT_EQ(truncate(box.path("disks/huge.img").c_str(), 1l << 30), 0);

  ProgramRun run = run_velko(box, {}, "", kUtc);
  ASSERT_EQ(run.status, 0) << run.err << run.transcript;
  EXPECT_EQ(read_file(box.path("c/KEPT.TXT")), "kept\r\n");
  std::vector<std::string> lines = split_lines(run.err);
  auto line_of = [&](const std::string& file) {
    std::string found;
    int n = 0;
    for (const std::string& l : lines)
      if (l.rfind("velko: drive E: " + file + " is no disk: ", 0) == 0) found = l, n++;
    EXPECT_EQ(n, 1) << file << "\n" << run.err;
    return found;
  };
  for (const Hostile& h : hostile) EXPECT_NE(line_of(h.file).find(h.reason), std::string::npos) << run.err;
  EXPECT_NE(line_of("huge.img").find("too large"), std::string::npos);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find(" is no disk: ") != std::string::npos; }),
            long(std::size(hostile) + 1))
      << run.err;
}

// Disks whose file system is broken: a cluster chain that loops under an
// archive, and a directory whose cluster leads back to itself. The run goes
// on past each, as past a bad floppy.
TEST_F(ImagesE2E, BrokenChainsAreDataErrors) {
  if (!have_image_tools()) return;
  std::string manifest = R"(format = 1
date = 1996-03-15
time = 23:15:02
[[disk]]
folder = "disk1"
[[disk]]
folder = "disk2"
[[file]]
path = 'C:\LOOP.BIN'
size = 20000
[[file]]
path = 'C:\FINE.TXT'
text = "fine\r\n"
[[file]]
path = 'C:\BEHIND.TXT'
text = "behind a looping directory\r\n"
disk = 2
)";
  make_set(manifest);
  // 40 small files before the archive fill DATA's first cluster of disk 2.
  for (int i = 0; i < 40; i++) box.write("disks/disk2/DATA/A" + std::to_string(100 + i) + ".TXT", "x");
  to_image("disk1", "disks/disk1.d88", true, [](std::vector<uint8_t>* flat) {
    Flat f(*flat);
    const FatEntry e = f.entry("DATA\\BU000001.LZH");
    f.set_fat(flat, e.cluster + 1, e.cluster);   // its second cluster leads back to the first
  });
  to_image("disk2", "disks/disk2.nfd", true, [](std::vector<uint8_t>* flat) {
    Flat f(*flat);
    const FatEntry e = f.entry("DATA");
    f.set_fat(flat, e.cluster, e.cluster);       // DATA's first cluster is its own next
  });

  ProgramRun run = run_velko(box, {}, "", kUtc);
  ASSERT_EQ(run.status, 0) << run.err << run.transcript;
  EXPECT_EQ(read_file(box.path("c/FINE.TXT")), "fine\r\n");
  EXPECT_FALSE(fs::exists(box.path("c/LOOP.BIN")));
  EXPECT_FALSE(fs::exists(box.path("c/BEHIND.TXT")));
  ProgramRun t = lha_on("disks/disk1.d88", {"x", "E:\\DATA\\BU000001.LZH", "C:\\TRY\\"});
  EXPECT_NE(t.out.find("read error in the archive: disk error"), std::string::npos) << t.out;
  t = lha_on("disks/disk2.nfd", {"x", "E:\\DATA\\BU000003.LZH", "C:\\TRY\\"});
  EXPECT_NE(t.out.find("cannot open E:\\DATA\\BU000003.LZH: disk error"), std::string::npos) << t.out;
  // What lies in DATA's first cluster is still found.
  EXPECT_EQ(lha_on("disks/disk2.nfd", {"x", "E:\\DATA\\A100.TXT", "C:\\TRY\\"}).status, 2);
}

}  // namespace

// A read error in the first member of a five-member archive (a damaged spot
// on a disk folder, a D88 sector with status B0h): a restore fails that
// member alone, and a check fails exactly the same member, stored or
// compressed.
TEST_F(ImagesE2E, CheckAndRestoreFailTheSameMembers) {
  if (!have_image_tools()) return;
  struct Case {
    const char* name;
    const char* method;
    bool image;   // a D88 sector with status B0h, else a damaged spot on the folder
  } cases[] = {{"lh0, damaged spot", "lh0", false},
               {"lh5, damaged spot", "lh5", false},
               {"lh5, D88 status B0h", "lh5", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(box.path("disks"));
    fs::remove_all(box.path("c"));
    std::string manifest = std::string("format = 0\nlzh = \"") + c.method +
                           "\"\ndate = 1996-03-15\ntime = 23:15:02\n[[disk]]\nfolder = \"disk1\"\n";
    for (int i = 1; i <= 5; i++)
      manifest += "[[file]]\npath = 'C:\\M" + std::to_string(i) + ".BIN'\nsize = " +
                  std::to_string(i == 1 ? 40000 : 3000 + i) + "\narchive = 1\n";
    make_set(manifest);
    // The middle of the first member's packed bytes.
    const std::string a = box.read("disks/disk1/BU000001.LZH");
    ASSERT_GT(a.size(), 30u);
    const size_t packed = uint8_t(a[7]) | uint8_t(a[8]) << 8 | uint8_t(a[9]) << 16;
    const size_t spot = uint8_t(a[0]) + 2 + packed / 2;
    std::string damaged = "damaged = ['BU000001.LZH@" + std::to_string(spot) + "']\n";
    if (c.image) {
      std::vector<int> status(k2HD.cylinders * k2HD.heads * k2HD.sectors, 0);
      to_image("disk1", "disks/disk1.d88", true, [&](std::vector<uint8_t>* flat) {
        Flat f(*flat);
        const FatEntry e = f.entry("BU000001.LZH");
        status[f.sector_of(e.cluster) + spot / f.v.bytes_per_sector] = 0xB0;
      }, &status);
      damaged.clear();
    }
    machine("disks", damaged);
    std::vector<std::vector<std::string>> reports;
    for (bool check : {true, false}) {
      std::vector<std::string> args = {"--report", "report.tsv"};
      if (check) args.insert(args.begin(), "--check");
      ProgramRun run = run_velko(box, args, "", kUtc);
      EXPECT_EQ(run.status, check ? 1 : 0) << run.err << run.transcript;
      std::vector<std::string> statuses;
      for (const std::string& line : split_lines(box.read("report.tsv")))
        statuses.push_back(line.substr(0, line.find('\t')));
      reports.push_back(statuses);
      if (!check) {
        EXPECT_NE(box.read("report.tsv").find("read error in the archive"), std::string::npos);
      }
    }
    EXPECT_EQ(reports[0], (std::vector<std::string>{"status", "failed", "restored", "restored", "restored",
                                                    "restored"}));
    EXPECT_EQ(reports[1], reports[0]);
    EXPECT_FALSE(fs::exists(box.path("c/M1.BIN")));
    for (int i = 2; i <= 5; i++) EXPECT_EQ(fs::file_size(box.path("c/M" + std::to_string(i) + ".BIN")), 3000u + i);
  }
}
