#include "tools/mkset/mkset.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "tests/support/testutil.h"
#include "tools/mkset/lzhpack.h"
#include "tools/mkset/testutil_mkset.h"

namespace {

// A list column read the way the restore reads it: blanks skipped, an
// optional sign, digits up to the first non-digit.
long decimal_at(const std::string& line, size_t col) {
  if (col >= line.size()) return 0;
  return std::strtol(line.c_str() + col, nullptr, 10);
}

std::vector<std::string> crlf_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find("\r\n", at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// Writes the manifest into the sandbox and runs the built mkset on it.
int run_mkset(const Sandbox& box, const std::string& manifest, std::string* out = nullptr) {
  box.write("set.toml", manifest);
  std::string text;
  const int rc = run_program({VELKO_BINARY_DIR "/mkset", box.path("set.toml"), box.path("out")}, &text);
  if (out) *out = text;
  return rc;
}

struct MksetTest : ::testing::Test {
  void TearDown() override { mkset_reset_state(); }
};

// Each record kind byte for byte, and read back column by column.
TEST_F(MksetTest, ListRecordColumns) {
  MksetFile f;
  f.mark = '#';
  f.disk = 1;
  f.archive = 12;
  f.date = 960315;
  f.time = 231502;
  f.attr = 0x21;
  f.path = "C:\\DOC\\MEMO.TXT";
  const std::string file = mkset_file_record(f);
  EXPECT_EQ(file, "#1     12     960315 231502          21 C:\\DOC\\MEMO.TXT");
  EXPECT_EQ(decimal_at(file, 1), 1);
  EXPECT_EQ(decimal_at(file, 7), 12);
  EXPECT_EQ(decimal_at(file, 14), 960315);
  EXPECT_EQ(decimal_at(file, 21), 231502);
  EXPECT_EQ(file.substr(37, 3), "21 ");
  EXPECT_EQ(file.substr(40), "C:\\DOC\\MEMO.TXT");

  // The widest values still end before the next field; a leading zero stays.
  f.mark = '*';
  f.disk = 99999;
  f.archive = 999999;
  f.date = 50401;
  f.time = 5;
  f.attr = 0;
  const std::string wide = mkset_file_record(f);
  EXPECT_EQ(wide, "*99999 999999 050401 000005          00 C:\\DOC\\MEMO.TXT");
  EXPECT_EQ(decimal_at(wide, 1), 99999);
  EXPECT_EQ(decimal_at(wide, 7), 999999);
  EXPECT_EQ(decimal_at(wide, 14), 50401);

  // A split-file record: 'D' in column 1 (disk reads 0), archive 0.
  f.mark = '#';
  f.split = true;
  f.archive = 0;
  f.date = 991231;
  f.time = 235958;
  f.attr = 0x20;
  f.path = "C:\\\x83\x5C\\BIG.DAT";
  const std::string split = mkset_file_record(f);
  EXPECT_EQ(split, "#D     0      991231 235958          20 C:\\\x83\x5C\\BIG.DAT");
  EXPECT_EQ(decimal_at(split, 1), 0);

  // A volume record; the fill keeps columns 1 and 7 from reading as numbers.
  const std::string vol = mkset_volume_record("VOLUME:", 3, 1234, 2, 3, f.path);
  EXPECT_EQ(vol, "DVOLUME:3     1234   2     3     C:\\\x83\x5C\\BIG.DAT");
  EXPECT_EQ(decimal_at(vol, 1), 0);
  EXPECT_EQ(decimal_at(vol, 7), 0);
  EXPECT_EQ(decimal_at(vol, 8), 3);
  EXPECT_EQ(decimal_at(vol, 14), 1234);
  EXPECT_EQ(decimal_at(vol, 21), 2);
  EXPECT_EQ(decimal_at(vol, 27), 3);
  EXPECT_EQ(vol.substr(33), f.path);
}

TEST_F(MksetTest, IdLine) {
  MksetDisk d;
  d.number = 12;
  d.subdirs = true;
  d.version = "2.00";
  const std::string line = mkset_id_line(d, 1);
  EXPECT_EQ(line, "#12       1 D KOLMA          2.00");
  EXPECT_EQ(decimal_at(line, 1), 12);
  EXPECT_EQ(line[10], '1');
  EXPECT_EQ(line[12], 'D');
  EXPECT_EQ(line[29], '2');
  d.subdirs = false;
  d.version = "";
  EXPECT_EQ(mkset_id_line(d, 2), "#12       2   KOLMA          ");   // no column 29
  d.has_id_line = true;
  d.id_line = "X";
  EXPECT_EQ(mkset_id_line(d, 0), "X");
}

// Format 0, written by the built binary from a clean state: two disks (the
// second with subdirectories), an archive of two files stored by mkset, one
// compressed by jlha, a split file whose volume records come first and out of
// order, a raw line and a list without a final line end.
TEST_F(MksetTest, Format0RoundTrip) {
  Sandbox box;
  const std::string manifest = R"(
format = 0
date = 1996-03-15
time = 23:15:02
final_newline = false
[[disk]]
folder = "disk1"
[[disk]]
folder = "disk2"
subdirs = true
[[file]]
path = 'C:\DOC\MEMO.TXT'
text = "memo\r\n"
archive = 1
attr = 0x21
[[file]]
path = 'D:\ソフト\表.TXT'
sjis_text = "表"
archive = 1
mark = " "
[[file]]
path = 'C:\BIG.BIN'
pattern = "0123456789"
size = 20000
disk = 2
archive = 1234
lzh = "lh5"
header_level = 0
[[file]]
path = 'C:\SPLIT.DAT'
size = 3000
volumes = [ { disk = 1, size = 1000 }, { disk = 2 } ]
volume_order = [2, 1]
volumes_first = true
[[file]]
line = 'X stray line'
)";
  std::string out;
  ASSERT_EQ(run_mkset(box, manifest, &out), 0) << out;
  EXPECT_EQ(box.read("out/disk1/KMADSKNO.TXT"), "#1        0   KOLMA          2.00\r\n");
  EXPECT_EQ(box.read("out/disk2/KMADSKNO.TXT"), "#2        0 D KOLMA          2.00\r\n");
  EXPECT_FALSE(box.exists("out/disk2/KOLMA.LST"));
  EXPECT_FALSE(box.exists("out/disk1/DATA"));

  const std::string list = box.read("out/disk1/KOLMA.LST");
  EXPECT_EQ(list.substr(list.size() - 12), "X stray line");   // no CR LF after the last line
  const std::vector<std::string> lines = crlf_lines(list);
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "#1     1      960315 231502          21 C:\\DOC\\MEMO.TXT");
  EXPECT_EQ(lines[1], " 1     1      960315 231502          20 D:\\\x83\x5C\x83\x74\x83\x67\\\x95\x5C.TXT");
  EXPECT_EQ(lines[2], "#2     1234   960315 231502          20 C:\\BIG.BIN");
  // Volumes got the numbers after 1234, were listed 2 then 1, before their file.
  EXPECT_EQ(lines[3], "DVOLUME:2     1236   2     2     C:\\SPLIT.DAT");
  EXPECT_EQ(lines[4], "DVOLUME:1     1235   1     2     C:\\SPLIT.DAT");
  EXPECT_EQ(lines[5], "#D     0      960315 231502          20 C:\\SPLIT.DAT");

  // The stored archive: lhasa takes both members, with the listed time as
  // DOS local time (in Tokyo 23:15:02 is 14:15:02 UTC).
  int status = -1;
  auto files = lhasa_extract(box.path("out/disk1/BU000001.LZH"), box.path("x"), &status,
                             {"TZ=Asia/Tokyo"});
  EXPECT_EQ(status, 0);
  EXPECT_EQ(files["doc/memo.txt"], "memo\r\n");
  EXPECT_EQ(files.size(), 2u);
  struct stat st;
  ASSERT_EQ(stat(box.path("x/doc/memo.txt").c_str(), &st), 0);
  std::tm tm = {};
  tm.tm_year = 96;
  tm.tm_mon = 2;
  tm.tm_mday = 15;
  tm.tm_hour = 14;
  tm.tm_min = 15;
  tm.tm_sec = 2;
  EXPECT_EQ(st.st_mtime, timegm(&tm));
  // Header: attribute byte 21h, the Shift-JIS name with '\' separators.
  const std::string arc = box.read("out/disk1/BU000001.LZH");
  EXPECT_EQ(uint8_t(arc[19]), 0x21);
  EXPECT_EQ(arc.substr(22, uint8_t(arc[21])), "DOC\\MEMO.TXT");
  EXPECT_NE(arc.find("\x83\x5C\x83\x74\x83\x67\\\x95\x5C.TXT"), std::string::npos);

  // The jlha archive lies in S001 of disk 2 and extracts.
  files = lhasa_extract(box.path("out/disk2/S001/BU001234.LZH"), box.path("x"), &status);
  EXPECT_EQ(status, 0);
  std::string big;
  while (big.size() < 20000) big += "0123456789";
  EXPECT_EQ(files["big.bin"], big);
  EXPECT_EQ(box.read("out/disk2/S001/BU001234.LZH").substr(2, 5), "-lh5-");

  // The volumes, joined in volume order, are the file's archive.
  const std::string v1 = box.read("out/disk1/BU001235.LDV");
  const std::string v2 = box.read("out/disk2/S001/BU001236.LDV");
  EXPECT_EQ(v1.size(), 1000u);
  box.write("joined.lzh", v1 + v2);
  files = lhasa_extract(box.path("joined.lzh"), box.path("x"), &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(files["split.dat"].size(), 3000u);

  // The same manifest again: the disk folders exist, nothing is touched.
  EXPECT_EQ(run_mkset(box, manifest, &out), MKSET_HOST_ERROR);
  EXPECT_NE(out.find("exists already"), std::string::npos) << out;
}

// Format 1: one archive per file in DATA (stored, and by jlha with a name it
// cannot spell itself), a split file cut evenly over three disks, the list on
// disk 2, a disk without an ID file.
TEST_F(MksetTest, Format1RoundTrip) {
  Sandbox box;
  MksetManifest m;
  std::string error;
  ASSERT_EQ(mkset_parse(R"(
format = 1
list_disk = 2
mark = "*"
[[disk]]
folder = "a"
[[disk]]
folder = "b"
[[disk]]
folder = "c"
id = false
[[file]]
path = 'C:\A.TXT'
text = "alpha"
attr = 0x01
[[file]]
path = 'C:\①\B.TXT'
pattern = "bb"
size = 4000
lzh = "lh6"
attr = 0x27
disk = 2
[[file]]
path = 'C:\SPLIT.DAT'
size = 10000
volumes = [ { disk = 1 }, { disk = 2 }, { disk = 3 } ]
)", box.path("set.toml"), &m, &error), MKSET_OK) << error;
  ASSERT_EQ(mkset_write(m, box.path("out"), &error), MKSET_OK) << error;
  EXPECT_EQ(box.read("out/a/KMADSKNO.TXT").substr(10, 1), "1");
  EXPECT_FALSE(box.exists("out/c/KMADSKNO.TXT"));
  EXPECT_FALSE(box.exists("out/a/KOLMA.LST"));
  const std::vector<std::string> lines = crlf_lines(box.read("out/b/KOLMA.LST"));
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "*1     1      960101 120000          01 C:\\A.TXT");
  EXPECT_EQ(lines[1], "*2     2      960101 120000          27 C:\\\x87\x40\\B.TXT");
  EXPECT_EQ(lines[2], "*D     0      960101 120000          20 C:\\SPLIT.DAT");
  EXPECT_EQ(lines[5], "DVOLUME:3     5      3     3     C:\\SPLIT.DAT");

  int status = -1;
  auto files = lhasa_extract(box.path("out/a/DATA/BU000001.LZH"), box.path("x"), &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(files["a.txt"], "alpha");
  const std::string b = box.read("out/b/DATA/BU000002.LZH");
  std::vector<LzhHeader> headers;
  ASSERT_EQ(lzhpack_parse(b, &headers, &error), LZHPACK_OK) << error;
  ASSERT_EQ(headers.size(), 1u);
  EXPECT_EQ(headers[0].method, "-lh6-");
  EXPECT_EQ(headers[0].attr, 0x27);
  EXPECT_EQ(lzhpack_full_name(headers[0]), "\x87\x40\\B.TXT");
  EXPECT_EQ(headers[0].stamp, lzhpack_dos_stamp(960101, 120000));
  status = -1;
  files = lhasa_extract(box.path("out/b/DATA/BU000002.LZH"), box.path("x"), &status);
  EXPECT_EQ(status, 0);   // the header CRC was made right after the patch
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files.begin()->second, std::string(4000, 'b'));

  std::string joined;
  size_t sizes[3];
  for (int i = 0; i < 3; i++) {
    const std::string v = box.read(std::string("out/") + "abc"[i] + "/DATA/BU00000" +
                                   std::to_string(3 + i) + ".LDV");
    sizes[i] = v.size();
    joined += v;
  }
  EXPECT_EQ(sizes[0], sizes[1]);
  EXPECT_GE(sizes[2], sizes[1]);
  box.write("joined.lzh", joined);
  files = lhasa_extract(box.path("joined.lzh"), box.path("x"), &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(files["split.dat"], m.files[2].content);
}

// Format 2: files stored unchanged, volumes that are pieces of the file, a
// volume left unwritten and one left out of the list, subdirectories.
TEST_F(MksetTest, Format2RoundTrip) {
  Sandbox box;
  box.write("src.bin", std::string("\0\x01\x02\r\n\x1A", 6));
  MksetManifest m;
  std::string error;
  ASSERT_EQ(mkset_parse(R"(
format = 2
subdirs = true
[[disk]]
folder = "d1"
[[disk]]
folder = "d2"
[[file]]
path = 'C:\HOST.BIN'
host = "src.bin"
archive = 1500
[[file]]
path = 'C:\EMPTY.TXT'
[[file]]
path = 'C:\SPLIT.DAT'
byte = 0x55
size = 100
volumes = [ { disk = 1, size = 30 }, { disk = 2, size = 30, listed = false }, { disk = 2, store = false } ]
)", box.path("set.toml"), &m, &error), MKSET_OK) << error;
  ASSERT_EQ(mkset_write(m, box.path("out"), &error), MKSET_OK) << error;
  EXPECT_EQ(box.read("out/d1/DATA/S001/BU001500.KMA"), std::string("\0\x01\x02\r\n\x1A", 6));
  EXPECT_TRUE(box.exists("out/d1/DATA/S001/BU001501.KMA"));
  EXPECT_EQ(box.read("out/d1/DATA/S001/BU001501.KMA"), "");
  EXPECT_EQ(box.read("out/d1/DATA/S001/BU001502.KMV"), std::string(30, 'U'));
  EXPECT_EQ(box.read("out/d2/DATA/S001/BU001503.KMV"), std::string(30, 'U'));
  EXPECT_FALSE(box.exists("out/d2/DATA/S001/BU001504.KMV"));
  EXPECT_TRUE(box.exists("out/d2/DATA"));
  const std::vector<std::string> lines = crlf_lines(box.read("out/d1/KOLMA.LST"));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[3], "DVOLUME:1     1502   1     3     C:\\SPLIT.DAT");
  EXPECT_EQ(lines[4], "DVOLUME:2     1504   3     3     C:\\SPLIT.DAT");
}

// Faults in the manifest name their line and column, and write nothing.
TEST_F(MksetTest, ManifestErrors) {
  struct Case {
    const char* text;
    const char* error;   // the expected end of the message
  } cases[] = {
      {"[[disk]]\nfolder = \"d\"\n", "set.toml:1:1: the manifest needs format = 0, 1 or 2"},
      {"format = 3\n", "set.toml:1:10: format must be 0 to 2"},
      {"format = 0\n[[disk]]\nfolder = \"d\"\n[[file]]\npath = 'C:\\A'\nsizes = 3\n",
       "set.toml:6:1: unknown key 'sizes' in [[file]]"},
      {"format = 0\n[[disk]]\nfolder = \"..\"\n",
       "set.toml:3:10: folder must be one folder name (no '/', not '.' or '..')"},
      {"format = 0\n[[disk]]\nfolder = \"d\"\n[[file]]\npath = 'C:\\\xF0\x9F\x98\x80'\n",
       "set.toml:5:8: path has a character with no Shift-JIS form"},
      {"format = 0\n[[disk]]\nfolder = \"d\"\n[[file]]\npath = 'C:\\A'\ndisk = 2\n",
       "set.toml:4:1: no disk 2 in the set"},
      {"format = 0\n[[disk]]\nfolder = \"d\"\n[[file]]\npath = 'C:\\A'\ntext = 'x'\nsize = 2\n",
       "a file has one of text, sjis_text, host and size"},
      {"format = 2\n[[disk]]\nfolder = \"d\"\n[[file]]\npath = 'C:\\A'\nvolumes = [{}, {}]\n"
       "volume_order = [1, 1]\n",
       "set.toml:7:20: volume 1 is listed twice"},
      {"format = 0\n[[disk]]\nfolder = \"d\"\n[[file]]\npath = 'C:\\A'\ndate = 1979-12-31\n",
       "set.toml:6:8: date must lie in 1980 to 2079"},
      {"format = 0\n[[disk]]\nfolder = \"d\"\n[[file]]\npath = 'C:\\A'\narchive = 1\n"
       "[[file]]\npath = 'C:\\B'\narchive = 1\nlzh = 'lh5'\n",
       "set.toml:7:1: archive 1 is given another disk, lzh or header_level than its first file (line 4)"},
      {"format = = 0\n", "set.toml:1:"},
  };
  for (const Case& c : cases) {
    MksetManifest m;
    std::string error;
    EXPECT_EQ(mkset_parse(c.text, "set.toml", &m, &error), MKSET_BAD_MANIFEST) << c.text;
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
  // Faults that show only when the set is laid out: nothing is written.
  const struct {
    const char* text;
    const char* error;
  } late[] = {
      {"format = 1\n[[disk]]\nfolder = \"d\"\n[[file]]\npath = 'C:\\A'\narchive = 7\n"
       "[[file]]\npath = 'C:\\B'\narchive = 7\n",
       "set.toml:7:1: d/DATA/BU000007.LZH is written twice (also from line 4)"},
      {"format = 2\n[[disk]]\nfolder = \"d\"\n[[file]]\npath = 'C:\\A'\nsize = 10\n"
       "volumes = [{size = 6, disk = 1}, {size = 6, disk = 1}]\n",
       "set.toml:4:1: the volume sizes add up to 12, the file has 10 bytes"},
  };
  for (const auto& c : late) {
    Sandbox box;
    MksetManifest m;
    std::string error;
    ASSERT_EQ(mkset_parse(c.text, "set.toml", &m, &error), MKSET_OK) << error;
    EXPECT_EQ(mkset_write(m, box.path("out"), &error), MKSET_BAD_MANIFEST);
    EXPECT_EQ(error, c.error);
    EXPECT_FALSE(box.exists("out"));
  }
}

// jlha missing: the set is not written, and says why.
TEST_F(MksetTest, ArchiverMissing) {
  Sandbox box;
  lzhpack_jlha_program = box.path("no-such-jlha");
  MksetManifest m;
  std::string error;
  ASSERT_EQ(mkset_parse("format = 1\nlzh = 'lh5'\n[[disk]]\nfolder = \"d\"\n[[file]]\n"
                        "path = 'C:\\A'\n", "set.toml", &m, &error), MKSET_OK) << error;
  EXPECT_EQ(mkset_write(m, box.path("out"), &error), MKSET_ARCHIVER);
  EXPECT_NE(error.find("cannot run"), std::string::npos) << error;
  EXPECT_FALSE(box.exists("out"));
}

}  // namespace
