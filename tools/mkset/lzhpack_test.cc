/*
 * Checks the LZH routines from three sides: against fixed byte offsets, by feeding their output
 * back through lzhpack_parse, and by letting the lhasa program read it. The archive tests run at
 * header level 0 and again at level 1 through one loop, with SCOPED_TRACE naming the level in a
 * failure. Files for lhasa go into a Sandbox made inside the loop, so each level starts with an
 * empty one. The last test changes the global program name and has to put it back.
 */
#include "tools/mkset/lzhpack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/testutil.h"
#include "tools/mkset/testutil_mkset.h"

namespace {

// Reads a little-endian dword. The uint8_t casts keep bytes from 80h up from being sign-extended
// into the higher bits; the caller must make sure that s[at + 3] exists.
uint32_t le32(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 |
         uint32_t(uint8_t(s[at + 2])) << 16 | uint32_t(uint8_t(s[at + 3])) << 24;
}

TEST(Lzhpack, CrcAndDosStamp) {
  EXPECT_EQ(lzhpack_crc16("123456789"), 0xBB3D);   // the CRC-16 check value
  EXPECT_EQ(lzhpack_crc16(""), 0);
  // The integers carry no leading zeros: 50401 is 05-04-01, and 10203 is 01:02:03, whose odd
  // second comes back as 2.
  struct Case {
    int32_t date, time;
    int year, month, day, hour, minute, second;
  } cases[] = {
      {991231, 235958, 1999, 12, 31, 23, 59, 58},
      {991231, 235959, 1999, 12, 31, 23, 59, 58},   // odd seconds go down
      {50401, 0, 2005, 4, 1, 0, 0, 0},
      {800101, 120000, 1980, 1, 1, 12, 0, 0},
      {791231, 10203, 2079, 12, 31, 1, 2, 2},
  };
  for (const Case& c : cases) {
    const uint32_t s = lzhpack_dos_stamp(c.date, c.time);
    // The year takes the top seven bits, counted from 1980, so 2079 reads as 99.
    EXPECT_EQ(s >> 25, uint32_t(c.year - 1980)) << c.date;
    EXPECT_EQ((s >> 21) & 0x0F, uint32_t(c.month)) << c.date;
    EXPECT_EQ((s >> 16) & 0x1F, uint32_t(c.day)) << c.date;
    EXPECT_EQ((s >> 11) & 0x1F, uint32_t(c.hour)) << c.time;
    EXPECT_EQ((s >> 5) & 0x3F, uint32_t(c.minute)) << c.time;
    EXPECT_EQ((s & 0x1F) * 2, uint32_t(c.second)) << c.time;
  }
}

// The stored writer's headers, byte for byte where the layout matters, and
// lhasa reads them (and sees a damaged CRC as damaged).
TEST(Lzhpack, StoredArchives) {
  const std::string so = "\x83\x5C";   // a character whose trail byte is 5Ch
  std::vector<LzhMember> members(2);
  members[0].name = "DIR\\" + so + "\\A.TXT";
  members[0].data = "first file\n";
  members[0].stamp = lzhpack_dos_stamp(960315, 231502);
  members[0].attr = 0x23;
  members[1].name = "B.TXT";
  members[1].data = "";
  members[1].attr = 0x20;
  for (int level : {0, 1}) {
    SCOPED_TRACE(level);
    std::string a, error;
    ASSERT_EQ(lzhpack_stored(members, level, &a, &error), LZHPACK_OK) << error;
    const size_t n = members[0].name.size();
    // The first byte counts neither itself nor the checksum byte after it, hence the + 2.
    const size_t size = uint8_t(a[0]) + 2;
    // Level 0 is 22 bytes up to the name, the name, and 2 CRC bytes; level 1 adds the OS ID and a
    // 2-byte next-header size, which makes 27.
    EXPECT_EQ(size, (level == 0 ? 24 : 27) + n);
    uint8_t sum = 0;
    for (size_t i = 2; i < size; i++) sum = uint8_t(sum + uint8_t(a[i]));
    EXPECT_EQ(uint8_t(a[1]), sum);
    EXPECT_EQ(a.substr(2, 5), "-lh0-");
    EXPECT_EQ(le32(a, 7), members[0].data.size());
    EXPECT_EQ(le32(a, 11), members[0].data.size());
    EXPECT_EQ(le32(a, 15), members[0].stamp);
    EXPECT_EQ(uint8_t(a[19]), 0x23);
    EXPECT_EQ(uint8_t(a[20]), level);
    EXPECT_EQ(a.substr(22, uint8_t(a[21])), members[0].name);
    EXPECT_EQ(uint32_t(uint8_t(a[22 + n])) | uint32_t(uint8_t(a[23 + n])) << 8,
              lzhpack_crc16(members[0].data));
    if (level == 1) {
      EXPECT_EQ(a[24 + n], 'M');
      EXPECT_EQ(a.substr(25 + n, 2), std::string(2, '\0'));   // no extended headers
    }
    EXPECT_EQ(a.substr(size, members[0].data.size()), members[0].data);
    EXPECT_EQ(a.back(), '\0');

    Sandbox box;
    box.write("a.lzh", a);
    std::string out;
    EXPECT_EQ(run_program({"lhasa", "t", box.path("a.lzh")}, &out), 0) << out;
    std::vector<LzhMember> bad = members;
    bad[0].bad_crc = true;
    ASSERT_EQ(lzhpack_stored(bad, level, &a, &error), LZHPACK_OK);
    box.write("bad.lzh", a);
    EXPECT_NE(run_program({"lhasa", "t", box.path("bad.lzh")}, &out), 0) << out;
  }
  // A 240-byte name makes a level-1 header of 267 bytes; less the first two that is 265, more than
  // the one-byte size field can hold.
  members[0].name = std::string(240, 'N');
  std::string a, error;
  EXPECT_EQ(lzhpack_stored(members, 1, &a, &error), LZHPACK_BAD_INPUT);
}

// A level-1 name goes into the directory header with FFh only at the real
// separators (never at a trail byte 5Ch), and back.
TEST(Lzhpack, LevelOneDirectoryHeader) {
  LzhHeader h;
  h.level = 1;
  h.ext = {{0x00, std::string(2, '\0')}, {0x02, "OLD\xFF"}};
  lzhpack_set_full_name(&h, "\x83\x5C\\DOC\\\x95\x5C.TXT");
  EXPECT_EQ(h.name, "\x95\x5C.TXT");
  ASSERT_EQ(h.ext.size(), 2u);
  // The literal is split because "\xFFD" would be read as one longer hex escape. The 5Ch inside
  // the first character must survive as it is.
  EXPECT_EQ(h.ext[1].second, "\x83\x5C\xFF" "DOC\xFF");
  EXPECT_EQ(lzhpack_full_name(h), "\x83\x5C\\DOC\\\x95\x5C.TXT");
  lzhpack_set_full_name(&h, "TOP.TXT");
  EXPECT_EQ(h.name, "TOP.TXT");
  // What is left is the header of type 00h, which the renaming must not drop.
  EXPECT_EQ(h.ext.size(), 1u);   // the directory header is gone
}

// jlha compresses; the headers then carry the set's names (also those jlha
// spells wrong, like NEC row 13), attributes and times, and still read.
TEST(Lzhpack, JlhaPatched) {
  std::vector<LzhMember> members(3);
  members[0].name = "\x87\x40\\\x81\x60.TXT";   // ①\～.TXT
  members[0].data = std::string(3000, 'x') + "end";
  members[0].attr = 0x27;
  members[0].stamp = lzhpack_dos_stamp(991231, 235958);
  members[1].name = "\x83\x5C\x83\x74\x83\x67\\DOC\\\x95\x5C.TXT";   // ソフト\DOC\表.TXT
  members[1].data = "short";
  members[1].attr = 0x01;
  members[2].name = "..\\UP.TXT";   // cannot be laid out as a host path: a placeholder
  members[2].data = "up";
  for (int level : {0, 1}) {
    SCOPED_TRACE(level);
    std::string a, error;
    ASSERT_EQ(lzhpack_jlha(members, level, 5, &a, &error), LZHPACK_OK) << error;
    std::vector<LzhHeader> h;
    ASSERT_EQ(lzhpack_parse(a, &h, &error), LZHPACK_OK) << error;
    ASSERT_EQ(h.size(), 3u);
    EXPECT_EQ(h[0].method, "-lh5-");
    for (size_t i = 0; i < 3; i++) {
      EXPECT_EQ(h[i].level, level);
      EXPECT_EQ(lzhpack_full_name(h[i]), members[i].name);
      EXPECT_EQ(h[i].attr, members[i].attr);
      EXPECT_EQ(h[i].stamp, members[i].stamp);
    }
    Sandbox box;
    box.write("a.lzh", a);
    int status = -1;
    std::map<std::string, std::string> files =
        lhasa_extract(box.path("a.lzh"), box.path("x"), &status);
    EXPECT_EQ(status, 0);
    bool found = false;
    // The file is looked for by its content, so the check does not depend on how lhasa spells the
    // names on the host.
    for (const auto& [name, data] : files) found = found || data == members[0].data;
    EXPECT_TRUE(found);
  }
}

TEST(Lzhpack, JlhaMissing) {
  // This is a global that later tests would see too. The checks below use EXPECT, which goes on
  // after a failure, so the reset at the end is still reached.
  lzhpack_jlha_program = "/nonexistent/jlha";
  std::vector<LzhMember> members(1);
  members[0].name = "A.TXT";
  std::string a, error;
  EXPECT_EQ(lzhpack_jlha(members, 1, 5, &a, &error), LZHPACK_NO_JLHA);
  EXPECT_NE(error.find("cannot run /nonexistent/jlha"), std::string::npos) << error;
  lzhpack_reset_state();
}

}  // namespace
