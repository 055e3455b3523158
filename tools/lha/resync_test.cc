// velko-lha past a damaged header: archives of three members at header
// levels 0, 1 and 2 with the second member's header damaged in the ways a
// failing disk damages one, extracted and tested; and archives whose chain
// is whole but whose member data holds a copy of a header (a member that is
// itself an LZH file), which must never be taken for one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/names.h"
#include "platform/dos/dos.h"
#include "platform/dos/lharesults.h"
#include "platform/dos/spawn.h"
#include "tests/support/reset.h"
#include "tests/support/testutil.h"
#include "tools/lha/lha.h"
#include "tools/mkset/lzhpack.h"

namespace fs = std::filesystem;

namespace {

void put16(std::string* s, size_t at, uint32_t v) {
  (*s)[at] = char(v & 0xFF);
  (*s)[at + 1] = char((v >> 8) & 0xFF);
}
void put32(std::string* s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) (*s)[at + i] = char((v >> (8 * i)) & 0xFF);
}

// A stored (-lh0-) member with a level-2 header: the header CRC in extended
// header 00h, the name in 01h, the attribute byte in 40h.
std::string level2_member(const std::string& name, const std::string& data) {
  const std::vector<std::string> exts = {std::string("\x00\x00\x00", 3), "\x01" + name,
                                         std::string("\x40\x20\x00", 3)};
  std::string chain;
  for (size_t i = 0; i < exts.size(); i++) {
    const size_t next = i + 1 < exts.size() ? exts[i + 1].size() + 2 : 0;
    chain += exts[i] + char(next & 0xFF) + char(next >> 8);
  }
  std::string h(26, '\0');
  put16(&h, 0, uint32_t(h.size() + chain.size()));
  h.replace(2, 5, "-lh0-");
  put32(&h, 7, uint32_t(data.size()));
  put32(&h, 11, uint32_t(data.size()));
  put32(&h, 15, 827000000);
  h[19] = 0x20;
  h[20] = 2;
  put16(&h, 21, lha_crc16(0, data.data(), data.size()));
  h[23] = 'M';
  put16(&h, 24, uint32_t(exts[0].size() + 2));
  h += chain;
  put16(&h, 27, lha_crc16(0, h.data(), h.size()));   // 00h's data follows its type byte at 26
  return h + data;
}

// The header of the member at `at` made right again after a change: the
// checksum of levels 0 and 1, the CRC of level 2.
void fix_header(std::string* a, size_t at) {
  const int level = uint8_t((*a)[at + 20]);
  if (level < 2) {
    const size_t bytes = uint8_t((*a)[at]) + 2;
    uint8_t sum = 0;
    for (size_t i = 2; i < bytes; i++) sum = uint8_t(sum + uint8_t((*a)[at + i]));
    (*a)[at + 1] = char(sum);
    return;
  }
  const size_t bytes = uint8_t((*a)[at]) | uint8_t((*a)[at + 1]) << 8;
  put16(a, at + 27, 0);
  put16(a, at + 27, lha_crc16(0, a->data() + at, bytes));
}

struct Member {
  std::string name, data;
};

// The archive and where each member's header starts.
std::string archive_of(const std::vector<Member>& members, int level, std::vector<size_t>* starts) {
  std::string a;
  for (const Member& m : members) {
    starts->push_back(a.size());
    if (level == 2) {
      a += level2_member(m.name, m.data);
      continue;
    }
    LzhMember lm;
    lm.name = m.name;
    lm.data = m.data;
    lm.stamp = lzhpack_dos_stamp(960315, 231502);
    std::string one, error;
    EXPECT_EQ(lzhpack_stored({lm}, level, &one, &error), LZHPACK_OK) << error;
    a += one.substr(0, one.size() - 1);   // without its end mark
  }
  return a + '\0';
}

std::string g_output;
void capture(int, const char* bytes, uint32_t count) { g_output.append(bytes, count); }

std::vector<std::string> words_of(const std::string& line) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at < line.size()) {
    const size_t sp = line.find(' ', at);
    words.push_back(line.substr(at, sp == std::string::npos ? std::string::npos : sp - at));
    if (sp == std::string::npos) break;
    at = sp + 1;
  }
  return words;
}

class LhaResync : public ::testing::Test {
 protected:
  Sandbox box;
  void SetUp() override {
    reset_all_state();
    box.mkdir("c");
    box.mkdir("d");
    std::string err;
    ASSERT_EQ(0, box.start("[drive.C]\ndir = \"c\"\n[drive.D]\ndir = \"d\"\n", &err)) << err;
    dos_set_output_sink(capture);
  }
  void TearDown() override {
    unsetenv(kLhaResultsVariable);
    lha_reset_state();
  }
  // Runs a command line: its status; the results in *results ("KIND PATH").
  int run(const std::string& line, std::vector<std::string>* results) {
    g_output.clear();
    // The results file as VELKO makes it for a run and reads it back.
    setenv(kLhaResultsVariable, lha_results_make_file().c_str(), 1);
    const int rc = lha_run(words_of(line), LHA_MODE_LHA, false);
    lha_results_collect();
    std::vector<LhaResult> out;
    EXPECT_TRUE(lha_results_of_last_run(&out));
    results->clear();
    const char* kinds[] = {"ok", "kept", "failed", "missing", "archive", "passed"};
    for (const LhaResult& r : out)
      results->push_back(std::string(kinds[r.kind]) + " " + (r.kind == LHA_RESULT_PASSED ? "" : r.path));
    return rc;
  }
  std::vector<std::string> files() {
    std::vector<std::string> out;
    for (auto& e : fs::recursive_directory_iterator(box.path("d")))
      if (e.is_regular_file()) out.push_back(fs::relative(e.path(), box.path("d")).string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(LhaResync, MembersAfterADamagedHeaderAreRead) {
  const std::vector<Member> members = {{"ONE.TXT", "first member\r\n"},
                                       {"TWO.TXT", "second member\r\n"},
                                       {"THREE.TXT", "third member\r\n"}};
  enum { FLIP_NAME, FLIP_CHECK, SIZE_PAST_END, SIZE_PAST_END_CHECKED };
  for (int level : {0, 1, 2}) {
    for (int damage : {FLIP_NAME, FLIP_CHECK, SIZE_PAST_END, SIZE_PAST_END_CHECKED}) {
      SCOPED_TRACE("level " + std::to_string(level) + ", damage " + std::to_string(damage));
      std::vector<size_t> at;
      std::string a = archive_of(members, level, &at);
      const size_t second = at[1];
      switch (damage) {
        case FLIP_NAME: {
          const size_t name = a.find("TWO.TXT");
          a[name + 1] = char(a[name + 1] ^ 0x04);
          break;
        }
        case FLIP_CHECK:   // the checksum byte, or a byte of the CRC
          a[second + (level < 2 ? 1 : 27)] ^= 0x10;
          break;
        case SIZE_PAST_END:
        case SIZE_PAST_END_CHECKED:
          put32(&a, second + 7, 0x00100000);
          if (damage == SIZE_PAST_END_CHECKED) fix_header(&a, second);
          break;
      }
      box.write("c/A.LZH", a);
      fs::remove_all(box.path("d"));
      box.mkdir("d");
      std::vector<std::string> results;
      EXPECT_EQ(run("x -a1n1c C:\\A.LZH D:\\", &results), LHA_EXIT_FAILED) << g_output;
      EXPECT_EQ(files(), (std::vector<std::string>{"ONE.TXT", "THREE.TXT"})) << g_output;
      EXPECT_EQ(box.read("d/THREE.TXT"), "third member\r\n");
      EXPECT_EQ(results, (std::vector<std::string>{"ok ONE.TXT", "passed ", "ok THREE.TXT"})) << g_output;
      EXPECT_NE(g_output.find("LHA: damaged header at offset " + std::to_string(second)), std::string::npos)
          << g_output;
      EXPECT_NE(g_output.find(std::to_string(at[2] - second) + " bytes passed over"), std::string::npos)
          << g_output;
      // A test reads the archive the same way.
      EXPECT_EQ(run("t C:\\A.LZH", &results), LHA_EXIT_FAILED) << g_output;
      EXPECT_EQ(results, (std::vector<std::string>{"ok ONE.TXT", "passed ", "ok THREE.TXT"})) << g_output;
      // A name asked for in the passed-over range is not found for the
      // damaged header.
      EXPECT_EQ(run("x -p1 C:\\A.LZH D:\\ \\TWO.TXT", &results), LHA_EXIT_FAILED) << g_output;
      EXPECT_EQ(results, (std::vector<std::string>{"passed ", "missing \\TWO.TXT"})) << g_output;
    }
  }
}

// A member that is itself an LZH file holds headers that pass every check.
// While the chain is whole they are data; after a damaged header they are
// not taken for the outer archive's members either.
TEST_F(LhaResync, AnArchiveInsideAMemberIsNoHeaderOfItsOwn) {
  for (int level : {0, 1, 2}) {
    SCOPED_TRACE(level);
    std::vector<size_t> inner_at;
    const std::string inner =
        archive_of({{"INNER1.TXT", "inner one"}, {"THREE.TXT", "a copy of the next member's header"}},
                   level, &inner_at);
    std::vector<size_t> at;
    const std::string whole =
        archive_of({{"ONE.TXT", "one"}, {"NESTED.LZH", inner}, {"THREE.TXT", "three"}}, level, &at);
    box.write("c/A.LZH", whole);
    fs::remove_all(box.path("d"));
    box.mkdir("d");
    std::vector<std::string> results;
    EXPECT_EQ(run("x -a1n1c C:\\A.LZH D:\\", &results), LHA_EXIT_OK) << g_output;
    EXPECT_EQ(results, (std::vector<std::string>{"ok ONE.TXT", "ok NESTED.LZH", "ok THREE.TXT"}));
    EXPECT_EQ(box.read("d/NESTED.LZH"), inner);
    EXPECT_EQ(box.read("d/THREE.TXT"), "three");

    // The nested member's header damaged, its size too: the look forward
    // passes over the inner archive's headers to the outer third member.
    std::string a = whole;
    put32(&a, at[1] + 7, 0x00100000);
    a[at[1] + 22] ^= 0x01;
    box.write("c/A.LZH", a);
    fs::remove_all(box.path("d"));
    box.mkdir("d");
    EXPECT_EQ(run("x -a1n1c C:\\A.LZH D:\\", &results), LHA_EXIT_FAILED) << g_output;
    EXPECT_EQ(results, (std::vector<std::string>{"ok ONE.TXT", "passed ", "ok THREE.TXT"})) << g_output;
    EXPECT_EQ(files(), (std::vector<std::string>{"ONE.TXT", "THREE.TXT"}));
    EXPECT_EQ(box.read("d/THREE.TXT"), "three");
  }
}

// A header that passes its check but whose member then fails its CRC is
// counted damaged: never restored, and its sizes are not followed.
TEST_F(LhaResync, AFoundHeaderWhoseMemberFailsIsDamaged) {
  std::vector<size_t> at;
  std::string a = archive_of({{"ONE.TXT", "one"}, {"TWO.TXT", "two two"}, {"THREE.TXT", "three"}}, 1, &at);
  a[at[0] + 1] ^= 0x01;                      // the first header's checksum
  a[at[2] - 3] ^= 0x01;                      // a byte of the second member's data
  box.write("c/A.LZH", a);
  std::vector<std::string> results;
  EXPECT_EQ(run("x -a1n1c C:\\A.LZH D:\\", &results), LHA_EXIT_FAILED) << g_output;
  EXPECT_EQ(results, (std::vector<std::string>{"passed ", "failed TWO.TXT", "ok THREE.TXT"})) << g_output;
  EXPECT_EQ(files(), (std::vector<std::string>{"THREE.TXT"}));
}

TEST(LhaHeaderCheck, ConfirmsHeadersByTheirOwnCheck) {
  std::vector<size_t> at;
  for (int level : {0, 1, 2}) {
    SCOPED_TRACE(level);
    at.clear();
    std::string a = archive_of({{"NAME.TXT", "data"}}, level, &at);
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(a.data());
    uint64_t span = 0;
    ASSERT_EQ(lha_header_check(raw, a.size(), &span), LHA_CHECK_HEADER);
    EXPECT_EQ(span, a.size() - 1);   // up to the end mark
    EXPECT_EQ(lha_header_claimed_span(raw, a.size()), span);
    EXPECT_EQ(lha_header_check(raw, 20, &span), LHA_CHECK_SHORT);
    std::string bad = a;
    bad[a.find("NAME") + 1] ^= 0x01;
    EXPECT_EQ(lha_header_check(reinterpret_cast<const uint8_t*>(bad.data()), bad.size(), &span),
              LHA_CHECK_WRONG);
    EXPECT_EQ(lha_header_check(raw + 1, a.size() - 1, &span), LHA_CHECK_NONE);
  }
}

}  // namespace

namespace {

// velko-lha run by the machine into a folder of many files: it finds an
// existing file whatever the case of its host name from the index its
// parent handed it, and the parent's index takes in what the child made and
// renamed, and still sees a change from outside afterwards.
TEST(LhaChildIndex, TheParentsIndexIsSharedAndKept) {
  if (access(VELKO_BINARY_DIR "/velko-lha", X_OK) != 0) GTEST_SKIP() << "velko-lha is not built";
  reset_all_state();
  Sandbox box;
  for (int i = 0; i < 100; i++) box.write("c/FLAT/F" + std::to_string(i) + ".DAT", "x");
  box.write("c/FLAT/memo.txt", "old memo");
  box.write("c/LHA.EXE", "MZ");
  std::vector<size_t> at;
  box.write("c/A.LZH", archive_of({{"FLAT\\MEMO.TXT", "new memo"}, {"FLAT\\NEW.TXT", "new"}}, 1, &at));
  ASSERT_EQ(box.start("[drive.C]\ndir = \"c\"\n"), 0);
  setenv("VELKO_LHA", VELKO_BINARY_DIR "/velko-lha", 1);
  dos_set_output_sink(nullptr);
  DosFileStatus st;
  ASSERT_EQ(dos_file_status("C:\\FLAT\\F1.DAT", &st), 0);   // the parent's index of FLAT
  int code = -1;
  ASSERT_EQ(dos_exec("C:\\LHA.EXE", " x -c C:\\A.LZH C:\\", SPAWN_OUTPUT_CONSOLE, &code), SPAWN_OK);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(box.read("c/FLAT/memo.txt"), "new memo");
  EXPECT_FALSE(box.exists("c/FLAT/MEMO.TXT"));
  EXPECT_EQ(box.read("c/FLAT/NEW.TXT"), "new");
  size_t n = 0;
  for (auto& e : fs::directory_iterator(box.path("c/FLAT"))) {
    n++;
    EXPECT_EQ(e.path().filename().string().find("LHA$"), std::string::npos);
  }
  EXPECT_EQ(n, 102u);
  EXPECT_EQ(dos_file_status("C:\\FLAT\\new.txt", &st), 0);
  EXPECT_EQ(dos_file_status("C:\\FLAT\\LHA$0000.TMP", &st), DOSERR_FILE_NOT_FOUND);
  box.write("c/FLAT/outside.txt", "o");
  EXPECT_EQ(dos_file_status("C:\\FLAT\\OUTSIDE.TXT", &st), 0);
  unsetenv("VELKO_LHA");
}

}  // namespace
