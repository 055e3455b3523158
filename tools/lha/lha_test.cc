#include "tools/lha/lha.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/names.h"
#include "platform/dos/dos.h"
#include "platform/dos/lharesults.h"
#include "platform/dos/tempjournal.h"
#include "tests/support/testutil.h"
#include "tools/mkset/lzhpack.h"

namespace fs = std::filesystem;

namespace {

const std::string kSoft = "\x83\x5C\x83\x74\x83\x67";   // ソフト (trail bytes 5Ch, 74h, 67h)
const std::string kHyo = "\x95\x5C";                     // 表 (trail byte 5Ch)

std::vector<std::string> words_of(const std::string& line) {
  std::vector<std::string> words;
  std::string w;
  for (char c : line) {
    if (c == ' ') {
      if (!w.empty()) words.push_back(w);
      w.clear();
    } else {
      w += c;
    }
  }
  if (!w.empty()) words.push_back(w);
  return words;
}

TEST(LhaCommandLine, TakesTheRestoreCommandLinesApart) {
  struct Case {
    std::string line;
    char command;
    bool a, c, p;
    int dirs;
    std::string archive, target;
    std::vector<std::string> names;
  } cases[] = {
      {"x -a1n1 B:\\DATA\\BU000012.LZH C:\\", 'x', true, false, false, -1,
       "B:\\DATA\\BU000012.LZH", "C:\\", {}},
      {"x -a1n1c B:\\DATA\\BU000012.LZH C:\\", 'x', true, true, false, -1,
       "B:\\DATA\\BU000012.LZH", "C:\\", {}},
      {"e -a1n1m1 B:\\A.LZH D:\\WORK\\", 'e', true, false, false, -1, "B:\\A.LZH", "D:\\WORK\\", {}},
      {"e -a1n2cx0m1 B:\\A.LZH D:\\WORK\\", 'e', true, true, false, 0, "B:\\A.LZH", "D:\\WORK\\", {}},
      {"x -p1a1n1 B:\\A.LZH C:\\ \\DOC\\MEMO.TXT", 'x', true, false, true, -1, "B:\\A.LZH", "C:\\",
       {"\\DOC\\MEMO.TXT"}},
      // '/' switches, a letter alone, unknown letters, a drive as target.
      {"E /A /c /z9q B:\\A.LZH D:", 'e', true, true, false, -1, "B:\\A.LZH", "D:", {}},
      {"x -x1 -a0 A.LZH ONE TWO", 'x', false, false, false, 1, "A.LZH", "", {"ONE", "TWO"}},
      // 表 ends in the byte 5Ch: a name, not a target directory.
      {"x A.LZH C:\\" + kHyo, 'x', false, false, false, -1, "A.LZH", "", {"C:\\" + kHyo}},
      {"x A.LZH C:\\" + kHyo + "\\", 'x', false, false, false, -1, "A.LZH", "C:\\" + kHyo + "\\", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    LhaCommand cmd;
    std::string error;
    ASSERT_EQ(lha_parse_command(words_of(c.line), &cmd, &error), 0) << error;
    EXPECT_EQ(cmd.command, c.command);
    EXPECT_EQ(cmd.attributes, c.a);
    EXPECT_EQ(cmd.no_time_check, c.c);
    EXPECT_EQ(cmd.full_paths, c.p);
    EXPECT_EQ(cmd.dirs, c.dirs);
    EXPECT_EQ(cmd.archive, c.archive);
    EXPECT_EQ(cmd.target, c.target);
    EXPECT_EQ(cmd.names, c.names);
  }
  for (const char* bad : {"", "-a1n1", "a B:\\A.LZH", "l B:\\A.LZH", "x -a1n1"}) {
    LhaCommand cmd;
    std::string error;
    EXPECT_EQ(lha_parse_command(words_of(bad), &cmd, &error), LHA_EXIT_USAGE) << bad;
    EXPECT_FALSE(error.empty());
  }
}

std::string archive_of(const std::vector<LzhMember>& members, int level) {
  std::string a, error;
  EXPECT_EQ(lzhpack_stored(members, level, &a, &error), LZHPACK_OK) << error;
  return a;
}

LzhMember member(const std::string& name, const std::string& data, uint8_t attr = 0x20,
                 uint32_t stamp = lzhpack_dos_stamp(960315, 231502)) {
  LzhMember m;
  m.name = name;
  m.data = data;
  m.attr = attr;
  m.stamp = stamp;
  return m;
}

// A level-2 header: directory and file name in extended headers 02h/01h,
// the attribute byte in 40h, a Unix time. Each extended header is its type
// and data followed by the size of the next one.
std::string level2_header(const std::string& dir, const std::string& file, uint8_t attr, uint32_t t) {
  const std::vector<std::string> exts = {char(0x02) + dir, char(0x01) + file,
                                         std::string("\x40") + char(attr) + '\0'};
  std::string chain;
  for (size_t i = 0; i < exts.size(); i++) {
    const size_t next = i + 1 < exts.size() ? exts[i + 1].size() + 2 : 0;
    chain += exts[i] + char(next & 0xFF) + char(next >> 8);
  }
  std::string h(26, '\0');
  const size_t total = h.size() + chain.size();
  h[0] = char(total & 0xFF);
  h[1] = char(total >> 8);
  h.replace(2, 5, "-lh0-");
  for (int i = 0; i < 4; i++) h[15 + i] = char(t >> (8 * i));
  h[19] = 0x20;
  h[20] = 2;
  h[23] = 'M';
  h[24] = char(exts[0].size() + 2);
  return h + chain;
}

TEST(LhaHeader, NamesDatesAndAttributesFromTheRawBytes) {
  const uint32_t stamp = lzhpack_dos_stamp(960315, 231502);
  for (int level : {0, 1}) {
    SCOPED_TRACE(level);
    const std::string a = archive_of({member(kSoft + "\\" + kHyo + ".TXT", "x", 0x21, stamp)}, level);
    LhaHeaderInfo info;
    ASSERT_EQ(lha_header_info(reinterpret_cast<const uint8_t*>(a.data()), a.size(), &info), 0);
    EXPECT_EQ(info.level, level);
    EXPECT_EQ(info.parts, (std::vector<std::string>{kSoft, kHyo + ".TXT"}));
    EXPECT_FALSE(info.lone_lead);
    EXPECT_EQ(info.date, stamp >> 16);
    EXPECT_EQ(info.time, stamp & 0xFFFF);
    EXPECT_TRUE(info.has_attr);
    EXPECT_EQ(info.attr, 0x21);
    EXPECT_EQ(lha_stored_name(info), kSoft + "\\" + kHyo + ".TXT");
  }
  {
    // Level 2: FFh separators, the attribute byte in its extended header,
    // Unix time given as DOS local time.
    const uint32_t t = 827000000;
    const std::string h = level2_header("A\xff" + kSoft + "\xff", kHyo + ".TXT", 0x03, t);
    LhaHeaderInfo info;
    ASSERT_EQ(lha_header_info(reinterpret_cast<const uint8_t*>(h.data()), h.size(), &info), 0);
    EXPECT_EQ(info.parts, (std::vector<std::string>{"A", kSoft, kHyo + ".TXT"}));
    EXPECT_TRUE(info.has_attr);
    EXPECT_EQ(info.attr, 0x03);
    uint16_t date, time;
    dos_time_from_host(t, &date, &time);
    EXPECT_EQ(info.date, date);
    EXPECT_EQ(info.time, time);
    // A lead byte before an FFh separator has lost its trail byte.
    const std::string bad = level2_header("A\x83\xff", "B", 0x20, t);
    ASSERT_EQ(lha_header_info(reinterpret_cast<const uint8_t*>(bad.data()), bad.size(), &info), 0);
    EXPECT_TRUE(info.lone_lead);
  }
  {
    // Unix separators and an absolute path in a level-0 name; a name cut at NUL.
    const std::string a = archive_of({member(std::string("/tmp/x.txt\0junk", 15), "")}, 0);
    LhaHeaderInfo info;
    ASSERT_EQ(lha_header_info(reinterpret_cast<const uint8_t*>(a.data()), a.size(), &info), 0);
    EXPECT_EQ(info.parts, (std::vector<std::string>{"", "tmp", "x.txt"}));
  }
  LhaHeaderInfo info;
  const uint8_t short_header[10] = {};
  EXPECT_EQ(lha_header_info(short_header, sizeof short_header, &info), 1);
}

TEST(LhaHeader, StoredPathsAreCleanedOrRefused) {
  struct Case {
    std::vector<std::string> parts;
    bool lone_lead;
    int code;
    std::vector<std::string> clean;
    int stripped;
  } cases[] = {
      {{"DOC", "MEMO.TXT"}, false, LHA_PATH_OK, {"DOC", "MEMO.TXT"}, 0},
      {{"", "tmp", "x"}, false, LHA_PATH_OK, {"tmp", "x"}, LHA_PATH_HAD_ROOT},
      {{"C:", "DOC", "X"}, false, LHA_PATH_OK, {"DOC", "X"}, LHA_PATH_HAD_DRIVE},
      {{"c:X"}, false, LHA_PATH_OK, {"X"}, LHA_PATH_HAD_DRIVE},
      {{"A", "", ".", "B"}, false, LHA_PATH_OK, {"A", "B"}, 0},
      {{kSoft, kHyo}, false, LHA_PATH_OK, {kSoft, kHyo}, 0},
      {{"..", "X"}, false, LHA_PATH_DOTDOT, {}, 0},
      {{"A", "..", "..", "X"}, false, LHA_PATH_DOTDOT, {}, 0},
      {{"X", "A:B"}, false, LHA_PATH_INVALID, {}, 0},
      {{"*.TXT"}, false, LHA_PATH_INVALID, {}, 0},
      {{"A\x83", "B"}, true, LHA_PATH_INVALID, {}, 0},
      {{"", ""}, false, LHA_PATH_EMPTY, {}, LHA_PATH_HAD_ROOT},
      {{"C:"}, false, LHA_PATH_EMPTY, {}, LHA_PATH_HAD_DRIVE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.parts));
    LhaHeaderInfo info;
    info.parts = c.parts;
    info.lone_lead = c.lone_lead;
    std::vector<std::string> parts;
    int stripped = -1;
    EXPECT_EQ(lha_clean_path(info, &parts, &stripped), c.code);
    if (c.code == LHA_PATH_OK) {
      EXPECT_EQ(parts, c.clean);
    }
    if (c.code == LHA_PATH_OK || c.code == LHA_PATH_EMPTY) {
      EXPECT_EQ(stripped, c.stripped);
    }
  }
}

TEST(LhaNames, MatchStoredPaths) {
  struct Case {
    std::string name, stored;
    bool full, match;
  } cases[] = {
      {"\\DOC\\MEMO.TXT", "DOC\\MEMO.TXT", true, true},
      {"\\doc\\memo.txt", "DOC\\MEMO.TXT", true, true},
      {"DOC\\MEMO.TXT", "\\DOC\\MEMO.TXT", true, true},
      {"\\MEMO.TXT", "DOC\\MEMO.TXT", true, false},
      {"\\\\DOC\\MEMO.TXT", "DOC\\MEMO.TXT", true, false},   // only one leading '\' goes
      {"MEMO.TXT", "DOC\\MEMO.TXT", false, true},
      {"MEMO.TXT", "DOC\\MEMO.TXT", true, false},
      {"\\DOC\\*.TXT", "DOC\\MEMO.TXT", true, true},
      {"*.*", "DOC\\MEMO", false, true},
      {"M?MO.TXT", "DOC\\MEMO.TXT", false, true},
      {"\\" + kSoft + "\\" + kHyo + ".TXT", kSoft + "\\" + kHyo + ".TXT", true, true},
      // Only ASCII letters fold: ソ (83 5C) and ピ (83 73) are not ソ with a case.
      {"\\" + kSoft, "\x83\x7C\x83\x74\x83\x67", true, false},
      {"\x83\x5C", "\x83\x7C", true, false},
      // 表 (95 5C) ends in the byte 5Ch: it does not start a directory.
      {kHyo + ".TXT", "A\\" + kHyo + ".TXT", false, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(lha_name_matches(c.name, c.stored, c.full), c.match) << c.name << " / " << c.stored;
}

TEST(LhaOutput, PrintableNamesAndCrc) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"\\DOC\\MEMO.TXT", "\\DOC\\MEMO.TXT"},
      {kSoft + "\\" + kHyo, kSoft + "\\" + kHyo},
      {"\x1b]2;title\x07\n", "%1B]2;title%07%0A"},
      {"100%", "100%25"},
      {"\xb1\xb2", "\xb1\xb2"},           // half-width katakana
      {"A\x83", "A%83"},                  // a lead byte at the end
      {"\x83\x0a", "%83%0A"},             // a lead byte before a control byte
      {"\x80\xa0\xfd\xff\x7f", "%80%A0%FD%FF%7F"},
  };
  for (const Case& c : cases) EXPECT_EQ(lha_printable(c.in), c.out);
  EXPECT_EQ(lha_crc16(0, "123456789", 9), 0xBB3D);
  EXPECT_EQ(lha_crc16(lha_crc16(0, "1234", 4), "56789", 5), 0xBB3D);
  // Eight bytes at a time or one: the same CRC.
  std::string bytes(1000, 0);
  for (size_t i = 0; i < bytes.size(); i++) bytes[i] = char(i * 37 + i / 7);
  uint16_t one = 0;
  for (char c : bytes) one = lha_crc16(one, &c, 1);
  EXPECT_EQ(lha_crc16(0, bytes.data(), bytes.size()), one);
}

// ------------------------------------------------------------ extraction

std::string g_output;
void capture(int, const char* bytes, uint32_t count) { g_output.append(bytes, count); }

// A machine with C: (the archives), D: (the target) and F: (a 100-byte
// budget); what velko-lha prints is captured.
class LhaExtract : public ::testing::Test {
 protected:
  Sandbox box;
  void SetUp() override {
    box.mkdir("c");
    box.mkdir("d");
    box.mkdir("f");
    std::string err;
    ASSERT_EQ(0, box.start("[drive.C]\ndir = \"c\"\n[drive.D]\ndir = \"d\"\n"
                           "[drive.F]\ndir = \"f\"\nfree = 100\n",
                           &err))
        << err;
    g_output.clear();
    dos_set_output_sink(capture);
  }
  void TearDown() override { lha_reset_state(); }

  int run(const std::string& line, bool sjis = false) {
    g_output.clear();
    return lha_run(words_of(line), LHA_MODE_LHA, sjis);
  }
  // The files below a sandbox folder, by relative host path.
  std::vector<std::string> files(const std::string& rel) {
    std::vector<std::string> out;
    for (auto& e : fs::recursive_directory_iterator(box.path(rel)))
      if (e.is_regular_file()) out.push_back(fs::relative(e.path(), box.path(rel)).string());
    std::sort(out.begin(), out.end());
    return out;
  }
  DosFileStatus status(const std::string& dos) {
    DosFileStatus st;
    EXPECT_EQ(dos_file_status(dos.c_str(), &st), 0) << dos;
    return st;
  }
  // Sets the modification time of a DOS file (YYMMDD HHMMSS as the list has them).
  void set_time(const std::string& dos, int32_t yymmdd, int32_t hhmmss) {
    int h;
    ASSERT_EQ(dos_open(dos.c_str(), DOS_OPEN_READWRITE, &h), 0);
    const uint32_t s = lzhpack_dos_stamp(yymmdd, hhmmss);
    ASSERT_EQ(dos_set_ftime(h, uint16_t(s >> 16), uint16_t(s & 0xFFFF)), 0);
    ASSERT_EQ(dos_close(h), 0);
  }
  void put_archive(const std::string& rel, const std::vector<LzhMember>& members, int level = 1) {
    box.write(rel, archive_of(members, level));
  }
  std::vector<LzhMember> set_members() {
    return {member("DOC\\MEMO.TXT", "memo\r\n", 0x21), member(kSoft + "\\" + kHyo + ".TXT", "sjis"),
            member("README", "readme", 0x02)};
  }
};

TEST_F(LhaExtract, WholeArchiveBelowTheTargetDrive) {
  for (int level : {0, 1}) {
    SCOPED_TRACE(level);
    put_archive("c/A.LZH", set_members(), level);
    fs::remove_all(box.path("d"));
    box.mkdir("d");
    EXPECT_EQ(run("x -a1n1 C:\\A.LZH D:\\"), LHA_EXIT_OK);
    EXPECT_EQ(g_output,
              "Extracting \\DOC\\MEMO.TXT ... ok\n"
              "Extracting \\ソフト\\表.TXT ... ok\n"
              "Extracting \\README ... ok\n");
    EXPECT_EQ(files("d"), (std::vector<std::string>{"DOC/MEMO.TXT", "README", "ソフト/表.TXT"}));
    EXPECT_EQ(box.read("d/DOC/MEMO.TXT"), "memo\r\n");
    EXPECT_EQ(box.read("d/ソフト/表.TXT"), "sjis");
    const DosFileStatus st = status("D:\\DOC\\MEMO.TXT");
    EXPECT_EQ(std::vector<int>({st.year, st.month, st.day, st.hour, st.minute, st.second}),
              std::vector<int>({1996, 3, 15, 23, 15, 2}));
    uint8_t attr = 0;
    EXPECT_EQ(dos_get_attr("D:\\DOC\\MEMO.TXT", &attr), 0);
    EXPECT_EQ(attr, 0x21);
    EXPECT_EQ(dos_get_attr("D:\\README", &attr), 0);
    EXPECT_EQ(attr, 0x02);
    EXPECT_TRUE(files("c") == std::vector<std::string>{"A.LZH"}) << "no temporary file is left";
  }
  // Without a1 the attribute bytes stay out; on the emulated screen the
  // lines are Shift-JIS with CR LF.
  fs::remove_all(box.path("d"));
  box.mkdir("d");
  EXPECT_EQ(run("x -n1 C:\\A.LZH D:\\", true), LHA_EXIT_OK);
  EXPECT_EQ(g_output, "Extracting \\DOC\\MEMO.TXT ... ok\r\n"
                      "Extracting \\" + kSoft + "\\" + kHyo + ".TXT ... ok\r\n"
                      "Extracting \\README ... ok\r\n");
  uint8_t attr = 0xFF;
  EXPECT_EQ(dos_get_attr("D:\\README", &attr), 0);
  EXPECT_EQ(attr, 0x00);
}

TEST_F(LhaExtract, FlatOrWithDirectoriesIntoATargetDirectory) {
  put_archive("c/A.LZH", set_members());
  struct Case {
    std::string line;
    std::vector<std::string> files;
  } cases[] = {
      {"e -a1n1m1 C:\\A.LZH D:\\WORK\\", {"WORK/MEMO.TXT", "WORK/README", "WORK/表.TXT"}},
      {"e -a1n2x0m1 C:\\A.LZH D:\\WORK\\SUB\\", {"WORK/SUB/MEMO.TXT", "WORK/SUB/README", "WORK/SUB/表.TXT"}},
      {"e -x1 C:\\A.LZH D:\\WORK\\", {"WORK/DOC/MEMO.TXT", "WORK/README", "WORK/ソフト/表.TXT"}},
      {"x -x0 C:\\A.LZH D:\\WORK\\", {"WORK/MEMO.TXT", "WORK/README", "WORK/表.TXT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    fs::remove_all(box.path("d"));
    box.mkdir("d");
    EXPECT_EQ(run(c.line), LHA_EXIT_OK) << g_output;
    EXPECT_EQ(files("d"), c.files);
  }
  // Without a target the current directory takes the files.
  fs::remove_all(box.path("d"));
  box.mkdir("d/CUR");
  ASSERT_EQ(dos_set_drive(3), 0);
  ASSERT_EQ(dos_chdir("D:\\CUR"), 0);
  EXPECT_EQ(run("x C:\\A.LZH"), LHA_EXIT_OK);
  EXPECT_EQ(files("d"), (std::vector<std::string>{"CUR/DOC/MEMO.TXT", "CUR/README", "CUR/ソフト/表.TXT"}));
}

TEST_F(LhaExtract, NamedMembersOnly) {
  put_archive("c/A.LZH", set_members());
  EXPECT_EQ(run("x -p1a1n1 C:\\A.LZH D:\\ \\doc\\memo.txt"), LHA_EXIT_OK);
  EXPECT_EQ(g_output, "Extracting \\DOC\\MEMO.TXT ... ok\n");
  EXPECT_EQ(files("d"), (std::vector<std::string>{"DOC/MEMO.TXT"}));

  // A Shift-JIS name as the restore passes it; without p1 a bare name
  // matches the last component.
  EXPECT_EQ(run("x -p1a1n1 C:\\A.LZH D:\\ \\" + kSoft + "\\" + kHyo + ".TXT"), LHA_EXIT_OK);
  EXPECT_EQ(run("e C:\\A.LZH D:\\FLAT\\ readme"), LHA_EXIT_OK);
  EXPECT_EQ(files("d"), (std::vector<std::string>{"DOC/MEMO.TXT", "FLAT/README", "ソフト/表.TXT"}));

  // p1 compares whole paths: \MEMO.TXT is not DOC\MEMO.TXT.
  EXPECT_EQ(run("x -p1 C:\\A.LZH D:\\NEW\\ \\MEMO.TXT"), LHA_EXIT_FAILED);
  EXPECT_EQ(g_output, "\\MEMO.TXT ... not in the archive\n");
  EXPECT_FALSE(box.exists("d/NEW/MEMO.TXT"));
}

TEST_F(LhaExtract, ExistingFilesByTimeAndReadOnly) {
  put_archive("c/A.LZH", {member("MEMO.TXT", "new", 0x20, lzhpack_dos_stamp(960315, 231502))});
  struct Case {
    int32_t date, time;   // of the existing file
    const char* switches;
    bool replaced;
  } cases[] = {
      {970101, 0, "-a1n1", false},        // newer
      {960315, 231502, "-a1n1", false},   // as new
      {960315, 231500, "-a1n1", true},    // older
      {970101, 0, "-a1n1c", true},        // c: no check
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.date) + " " + c.switches);
    box.write("d/MEMO.TXT", "old");
    set_time("D:\\MEMO.TXT", c.date, c.time);
    EXPECT_EQ(run(std::string("x ") + c.switches + " C:\\A.LZH D:\\"), LHA_EXIT_OK);
    EXPECT_EQ(box.read("d/MEMO.TXT"), c.replaced ? "new" : "old");
    EXPECT_EQ(g_output, c.replaced ? "Extracting \\MEMO.TXT ... ok\n"
                                   : "Extracting \\MEMO.TXT ... skipped (the existing file is as new or newer)\n");
  }
  // A read-only file is not replaced, whatever its time.
  box.write("d/MEMO.TXT", "old");
  set_time("D:\\MEMO.TXT", 900101, 0);
  ASSERT_EQ(dos_set_attr("D:\\MEMO.TXT", DOSATTR_READONLY), 0);
  EXPECT_EQ(run("x -a1n1c C:\\A.LZH D:\\"), LHA_EXIT_FAILED);
  EXPECT_EQ(g_output, "Extracting \\MEMO.TXT ... access denied (read-only file), not replaced\n");
  EXPECT_EQ(box.read("d/MEMO.TXT"), "old");
  EXPECT_EQ(files("d"), (std::vector<std::string>{"MEMO.TXT"}));
}

TEST_F(LhaExtract, DamagedMembersLeaveTheOldFile) {
  std::vector<LzhMember> members = {member("GOOD.TXT", "good"), member("MEMO.TXT", "damaged data")};
  members[1].bad_crc = true;
  for (int level : {0, 1}) {
    SCOPED_TRACE(level);
    put_archive("c/A.LZH", members, level);
    fs::remove(box.path("d/GOOD.TXT"));
    box.write("d/MEMO.TXT", "old");
    set_time("D:\\MEMO.TXT", 900101, 0);
    EXPECT_EQ(run("x -a1n1 C:\\A.LZH D:\\"), LHA_EXIT_FAILED);
    EXPECT_EQ(g_output, "Extracting \\GOOD.TXT ... ok\n"
                        "Extracting \\MEMO.TXT ... CRC error, not written\n");
    EXPECT_EQ(box.read("d/MEMO.TXT"), "old");
    EXPECT_EQ(files("d"), (std::vector<std::string>{"GOOD.TXT", "MEMO.TXT"}));
  }
  // A full disk: nothing of the member stays, the budget is whole again.
  put_archive("c/B.LZH", {member("BIG.DAT", std::string(150, 'b')), member("SMALL.DAT", "s")});
  EXPECT_EQ(run("x C:\\B.LZH F:\\"), LHA_EXIT_FAILED);
  EXPECT_EQ(g_output, "Extracting \\BIG.DAT ... disk full\nExtracting \\SMALL.DAT ... ok\n");
  EXPECT_EQ(files("f"), (std::vector<std::string>{"SMALL.DAT"}));
  EXPECT_EQ(dos_drive_budget('F'), 99u);
}

TEST_F(LhaExtract, HostileNamesStayBelowTheTarget) {
  put_archive("c/A.LZH", {member("C:\\X.TXT", "drive"), member("\\ROOT.TXT", "root"),
                          member("..\\..\\EVIL.TXT", "evil"), member("A\\..\\..\\EVIL2.TXT", "evil"),
                          member("\x1b[2J\x1b]0;pwned\x07.TXT", "esc"), member("A:B", "drive-relative"),
                          member("DIR\\A:B", "colon")},
              0);
  EXPECT_EQ(run("x -a1n1 C:\\A.LZH D:\\T\\"), LHA_EXIT_FAILED);
  EXPECT_EQ(g_output,
            "Extracting C:\\X.TXT ... ok (drive letter removed)\n"
            "Extracting \\ROOT.TXT ... ok (made relative to the target)\n"
            "Extracting \\..\\..\\EVIL.TXT ... refused ('..' in the path)\n"
            "Extracting \\A\\..\\..\\EVIL2.TXT ... refused ('..' in the path)\n"
            "Extracting \\%1B[2J%1B]0;pwned%07.TXT ... ok\n"
            "Extracting A:B ... ok (drive letter removed)\n"
            "Extracting \\DIR\\A:B ... refused (not a DOS name)\n");
  EXPECT_EQ(files("d"),
            (std::vector<std::string>{"T/%1B[2J%1B]0;pwned%07.TXT", "T/B", "T/ROOT.TXT", "T/X.TXT"}));
  EXPECT_EQ(files("c"), (std::vector<std::string>{"A.LZH"}));
}

TEST_F(LhaExtract, UnreadableArchivesAndDamagedHeaders) {
  EXPECT_EQ(run("x C:\\NONE.LZH D:\\"), LHA_EXIT_USAGE);
  EXPECT_EQ(g_output, "LHA: cannot open C:\\NONE.LZH: file not found\n");
  box.write("c/TEXT.LZH", std::string(200, 'x'));
  EXPECT_EQ(run("x C:\\TEXT.LZH D:\\"), LHA_EXIT_USAGE);
  EXPECT_EQ(g_output, "LHA: C:\\TEXT.LZH is not an LZH archive, or its first header is damaged\n");
  EXPECT_EQ(run("x"), LHA_EXIT_USAGE);
  EXPECT_EQ(g_output.substr(0, 15), "LHA: no archive");
  EXPECT_EQ(run("x C:\\TEXT.LZH Q:\\"), LHA_EXIT_USAGE);
  EXPECT_EQ(g_output, "LHA: no target directory Q:\\: invalid drive\n");
  // An archive of no members (just the end mark) is done.
  box.write("c/EMPTY.LZH", std::string(1, '\0'));
  EXPECT_EQ(run("x C:\\EMPTY.LZH D:\\"), LHA_EXIT_OK);
  EXPECT_EQ(g_output, "");

  // The second header's checksum is wrong: the first member is extracted,
  // the rest of the archive is reported.
  std::string a = archive_of({member("ONE.TXT", "one"), member("TWO.TXT", "two")}, 1);
  const size_t second = uint8_t(a[0]) + 2 + 3;
  a[second + 1] = char(a[second + 1] ^ 0x55);
  box.write("c/BAD.LZH", a);
  EXPECT_EQ(run("x C:\\BAD.LZH D:\\"), LHA_EXIT_FAILED);
  EXPECT_EQ(g_output, "Extracting \\ONE.TXT ... ok\nLHA: damaged header at offset " +
                          std::to_string(second) + ": 37 bytes passed over\n");
  EXPECT_EQ(files("d"), (std::vector<std::string>{"ONE.TXT"}));
}

TEST_F(LhaExtract, FilesThatMerelyBearOurTemporaryNamesStay) {
  // A user's (or a restored) file named like our temporary files, in any
  // case, and a folder of such a name: the extraction beside them keeps them.
  for (const char* f : {"d/LHA$0000.TMP", "d/lha$0001.tmp", "d/VELK0001.$$$"}) box.write(f, f);
  box.mkdir("d/LHA$0002.TMP");
  put_archive("c/A.LZH", {member("MEMO.TXT", "memo")});
  EXPECT_EQ(run("x -a1n1 C:\\A.LZH D:\\"), LHA_EXIT_OK) << g_output;
  EXPECT_EQ(files("d"), (std::vector<std::string>{"LHA$0000.TMP", "MEMO.TXT", "VELK0001.$$$",
                                                  "lha$0001.tmp"}));
  for (const char* f : {"d/LHA$0000.TMP", "d/lha$0001.tmp", "d/VELK0001.$$$"})
    EXPECT_EQ(box.read(f), f);
  EXPECT_TRUE(fs::is_directory(box.path("d/LHA$0002.TMP")));
  EXPECT_EQ(box.read("d/MEMO.TXT"), "memo");
}

// A short member for a new target is decoded into a file with no name and
// named when whole and right: the journal of temporary files hears nothing
// of it. A long member, and one that replaces a file, go through LHA$nnnn.TMP
// and its journal lines as before; none of them leaves a temporary file.
TEST_F(LhaExtract, AShortMemberForANewTargetGetsItsNameOnlyWhenWhole) {
  std::string big(40000, 'x');
  for (size_t i = 0; i < big.size(); i++) big[i] = char(i * 7 + i / 251);
  box.write("d/OLD.TXT", "old");
  put_archive("c/A.LZH", {member("NEW.TXT", "short", 0x22), member("OLD.TXT", "new"),
                          member("BIG.BIN", big)});
  ASSERT_EQ(run("x -a1c C:\\A.LZH D:\\"), LHA_EXIT_OK) << g_output;
  EXPECT_EQ(box.read("d/NEW.TXT"), "short");
  EXPECT_EQ(box.read("d/OLD.TXT"), "new");
  EXPECT_EQ(box.read("d/BIG.BIN"), big);
  uint8_t attr = 0;
  EXPECT_EQ(dos_get_attr("D:\\NEW.TXT", &attr), 0);
  EXPECT_EQ(attr, 0x22);
  const DosFileStatus st = status("D:\\NEW.TXT");
  EXPECT_EQ(std::vector<int>({st.year, st.month, st.day, st.hour, st.minute, st.second}),
            std::vector<int>({1996, 3, 15, 23, 15, 2}));
  EXPECT_EQ(files("d"), (std::vector<std::string>{"BIG.BIN", "NEW.TXT", "OLD.TXT"}));
  std::ifstream in(temp_journal_path());
  const std::string journal((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The journal is the test binary's: only the entries below this sandbox's D: count.
  size_t made = 0;
  std::istringstream lines(journal);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("E\t", 0) == 0 && line.find("\t" + box.path("d/")) != std::string::npos) made++;
  EXPECT_EQ(made, 2u) << journal;   // OLD.TXT's and BIG.BIN's temporary files, not NEW.TXT's
  EXPECT_EQ(journal.find(box.path("d/NEW.TXT")), std::string::npos) << journal;
}

TEST_F(LhaExtract, SymbolicLinkMembersAreRefused) {
  // A name that joins a link and its target with '|' (here with a data
  // method, not the directory method), and a member whose Unix mode is a
  // link: neither makes a folder or a file.
  std::vector<LzhHeader> headers;
  std::string error;
  ASSERT_EQ(lzhpack_parse(archive_of({member("LINK|SUB\\TARGET", ""), member("LINK2", "SUB\\X"),
                                      member("MEMO.TXT", "memo")},
                                     1),
                          &headers, &error),
            LZHPACK_OK)
      << error;
  headers[1].ext.push_back({0x50, std::string("\xff\xa1", 2)});   // mode 120777 (octal)
  std::string a;
  ASSERT_EQ(lzhpack_serialize(headers, &a, &error), LZHPACK_OK) << error;
  box.write("c/LINKS.LZH", a);
  EXPECT_EQ(run("x -a1n1 C:\\LINKS.LZH D:\\"), LHA_EXIT_FAILED);
  EXPECT_EQ(g_output,
            "Extracting \\LINK|SUB\\TARGET ... refused (symbolic link)\n"
            "Extracting \\LINK2 ... refused (symbolic link)\n"
            "Extracting \\MEMO.TXT ... ok\n");
  EXPECT_EQ(files("d"), std::vector<std::string>{"MEMO.TXT"});
  EXPECT_EQ(std::distance(fs::directory_iterator(box.path("d")), fs::directory_iterator()), 1);
}

// A test decodes every member and writes nothing, not even the target
// directory it may be given.
TEST_F(LhaExtract, TestChecksEveryMemberAndWritesNothing) {
  std::vector<LzhMember> members = {member("DOC\\GOOD.TXT", "good"), member("BAD.TXT", "damaged data"),
                                    member("..\\OUT.TXT", "out")};
  members[1].bad_crc = true;
  put_archive("c/A.LZH", members);
  const std::vector<std::string> before = files("c");
  EXPECT_EQ(run("t C:\\A.LZH"), LHA_EXIT_FAILED);
  EXPECT_EQ(g_output,
            "Testing \\DOC\\GOOD.TXT ... ok\n"
            "Testing \\BAD.TXT ... CRC error\n"
            "Testing \\..\\OUT.TXT ... refused ('..' in the path)\n");
  EXPECT_EQ(run("t -p1 C:\\A.LZH D:\\NEW\\ \\DOC\\GOOD.TXT"), LHA_EXIT_OK);
  EXPECT_EQ(g_output, "Testing \\DOC\\GOOD.TXT ... ok\n");
  EXPECT_EQ(files("c"), before);
  EXPECT_TRUE(files("d").empty());
  EXPECT_FALSE(fs::exists(box.path("d/NEW")));
}

// With VELKO_LHA_RESULTS set, each member's result goes to that file:
// extracted, kept, failed, a name asked for that is not there, and what
// broke the run off.
TEST_F(LhaExtract, ResultsFileHoldsEachMembersOutcome) {
  // The file VELKO makes for each run and reads back once the run is over.
  auto next_run = [] { setenv(kLhaResultsVariable, lha_results_make_file().c_str(), 1); };
  auto results = [&]() {
    lha_results_collect();
    std::vector<LhaResult> out;
    EXPECT_TRUE(lha_results_of_last_run(&out));
    std::vector<std::string> lines;
    for (const LhaResult& r : out)
      lines.push_back(std::to_string(r.kind) + " " + sjis_to_utf8(r.path) + " | " + r.detail);
    next_run();
    return lines;
  };
  next_run();

  std::vector<LzhMember> members = {member("DOC\\MEMO.TXT", "memo"), member("OLD.TXT", "old"),
                                    member(kSoft + "\\" + kHyo + ".TXT", "damaged"),
                                    member("..\\OUT.TXT", "out")};
  members[2].bad_crc = true;
  put_archive("c/A.LZH", members);
  box.write("d/OLD.TXT", "newer");
  set_time("D:\\OLD.TXT", 991231, 235958);
  EXPECT_EQ(run("x -a1n1 C:\\A.LZH D:\\"), LHA_EXIT_FAILED);
  EXPECT_EQ(results(), (std::vector<std::string>{
                           "0 DOC\\MEMO.TXT | ",
                           "1 OLD.TXT | skipped (the existing file is as new or newer)",
                           "2 ソフト\\表.TXT | CRC error, not written",
                           "2 OUT.TXT | refused ('..' in the path)",
                       }));

  EXPECT_EQ(run("x -p1a1n1 C:\\A.LZH D:\\ \\DOC\\MEMO.TXT \\NONE.TXT"), LHA_EXIT_FAILED);
  EXPECT_EQ(results(), (std::vector<std::string>{"1 DOC\\MEMO.TXT | skipped (the existing file is as new or newer)",
                                                 "3 \\NONE.TXT | not in the archive"}));

  EXPECT_EQ(run("t C:\\MISSING.LZH"), LHA_EXIT_USAGE);
  EXPECT_EQ(results(), (std::vector<std::string>{"4 C:\\MISSING.LZH | the archive cannot be opened: file not found"}));

  // A header damaged after the first member: the bytes passed over.
  std::string a = archive_of({member("ONE.TXT", "one"), member("TWO.TXT", "two")}, 1);
  const size_t second = uint8_t(a[0]) + 2 + 3;
  a[second + 1] = char(a[second + 1] ^ 0x55);   // its header checksum
  box.write("c/B.LZH", a);
  EXPECT_EQ(run("t C:\\B.LZH"), LHA_EXIT_FAILED) << g_output;
  EXPECT_EQ(results(), (std::vector<std::string>{
                           "0 ONE.TXT | ", "5 C:\\B.LZH | damaged header at offset " + std::to_string(second) +
                                               ": 37 bytes passed over"}));
  unsetenv(kLhaResultsVariable);
}

// A damaged spot on the disk fails only the reads over it: the archive is
// read in large blocks, and a block that fails is read again in the
// decoder's own pieces, so the members before and after the spot (even
// those in the same block) restore, and only the member over it fails.
TEST_F(LhaExtract, DamagedSpotFailsOnlyItsMember) {
  const std::string two = "<<second member>>" + std::string(100000, 'b');
  const std::string a = archive_of({member("ONE.DAT", std::string(100000, 'a')), member("TWO.DAT", two),
                                    member("THREE.DAT", "three")},
                                   1);
  box.write("disks/d1/BIG.LZH", a);
  struct Case {
    size_t spot;
    int status;
    std::string output;
  } cases[] = {
      // In the second member's data, in the block that ends the first one.
      {a.find("<<second") + 10, LHA_EXIT_FAILED,
       "Extracting \\ONE.DAT ... ok\n"
       "Extracting \\TWO.DAT ... read error in the archive: disk error\n"
       "Extracting \\THREE.DAT ... ok\n"},
      // In the first member's header: the look forward finds the second.
      {5, LHA_EXIT_FAILED,
       "LHA: damaged header at offset 0 (read error: disk error): " + std::to_string(a.find("TWO.DAT") - 22) +
           " bytes passed over, read on at offset " + std::to_string(a.find("TWO.DAT") - 22) + "\n"
           "Extracting \\TWO.DAT ... ok\n"
           "Extracting \\THREE.DAT ... ok\n"},
      // In the third member's header: no header follows it.
      {a.find("THREE.DAT"), LHA_EXIT_FAILED,
       "Extracting \\ONE.DAT ... ok\n"
       "Extracting \\TWO.DAT ... ok\n"
       "LHA: damaged header at offset " + std::to_string(a.find("THREE.DAT") - 22) +
           " (read error: disk error): 42 bytes passed over\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spot);
    std::string err;
    ASSERT_EQ(0, box.start("[drive.A]\nfloppy = \"disks\"\ninserted = \"d1\"\n"
                           "damaged = ['BIG.LZH@" + std::to_string(c.spot) + "']\n"
                           "[drive.C]\ndir = \"c\"\n[drive.D]\ndir = \"d\"\n",
                           &err))
        << err;
    dos_set_output_sink(capture);
    fs::remove_all(box.path("d"));
    box.mkdir("d");
    EXPECT_EQ(run("x -a1n1c A:\\BIG.LZH D:\\"), c.status);
    EXPECT_EQ(g_output, c.output);
    EXPECT_EQ(files("d").size(), 2u);
  }
}

}  // namespace
