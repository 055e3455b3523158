#include "platform/dos/dos.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/boot/platform.h"
#include "platform/dos/hostpath.h"
#include "platform/dos/zdrive.h"
#include "tests/support/testutil.h"

namespace fs = std::filesystem;

namespace {

// Sets TZ for the test's lifetime.
struct ScopedTz {
  std::string old;
  bool had;
  explicit ScopedTz(const char* tz) {
    const char* o = getenv("TZ");
    had = o != nullptr;
    if (had) old = o;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTz() {
    if (had)
      setenv("TZ", old.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
};

uint16_t date_word(int y, int m, int d) { return uint16_t((y - 1980) << 9 | m << 5 | d); }
uint16_t time_word(int h, int m, int s) { return uint16_t(h << 11 | m << 5 | s / 2); }

// Writes a whole file through DOS; the DOS error of the first failing call.
int put(const char* path, const std::string& bytes, uint8_t attr = 0) {
  int h;
  int rc = dos_create(path, attr, &h);
  if (rc) return rc;
  uint32_t done = 0;
  rc = dos_write(h, bytes.data(), uint32_t(bytes.size()), &done);
  int rc2 = dos_close(h);
  if (rc) return rc;
  if (done != bytes.size()) return -1;
  return rc2;
}

// Reads a whole file through DOS ("<error N>" when it fails).
std::string get(const char* path) {
  int h;
  int rc = dos_open(path, DOS_OPEN_READ, &h);
  if (rc) return "<error " + std::to_string(rc) + ">";
  std::string out;
  char buf[700];
  uint32_t done;
  while ((rc = dos_read(h, buf, sizeof buf, &done)) == 0 && done > 0) out.append(buf, done);
  dos_close(h);
  if (rc) return "<error " + std::to_string(rc) + ">";
  return out;
}

// A machine with C: and D: (D: with a 1000-byte budget) over sandbox folders.
class DosFiles : public ::testing::Test {
 protected:
  Sandbox sb;
  void SetUp() override {
    sb.mkdir("c");
    sb.mkdir("d");
    std::string err;
    ASSERT_EQ(0, sb.start("[drive.C]\ndir = \"c\"\n[drive.D]\ndir = \"d\"\nfree = 1000\n", &err))
        << err;
  }
  mode_t mode(const std::string& rel) {
    struct stat st;
    EXPECT_EQ(0, lstat(sb.path(rel).c_str(), &st));
    return st.st_mode & 07777;
  }
  std::string xattr(const std::string& rel) {
    char buf[64];
    ssize_t n = lgetxattr(sb.path(rel).c_str(), "user.DOSATTRIB", buf, sizeof buf);
    return n < 0 ? "<none>" : std::string(buf, size_t(n));
  }
};

}  // namespace

TEST(DosTime, WordsRoundTripInLocalTime) {
  ScopedTz tz("UTC");
  struct Case {
    int y, mo, d, h, mi, s;
  } cases[] = {{1980, 1, 1, 0, 0, 0},    {1999, 12, 31, 23, 59, 58}, {2000, 2, 29, 12, 30, 0},
               {2038, 1, 19, 3, 14, 8},  {2107, 12, 31, 23, 59, 58}};
  for (const Case& c : cases) {
    uint16_t dw = date_word(c.y, c.mo, c.d), tw = time_word(c.h, c.mi, c.s);
    int64_t t = dos_time_to_host(dw, tw);
    struct tm tm = {};
    tm.tm_year = c.y - 1900, tm.tm_mon = c.mo - 1, tm.tm_mday = c.d;
    tm.tm_hour = c.h, tm.tm_min = c.mi, tm.tm_sec = c.s;
    EXPECT_EQ(int64_t(timegm(&tm)), t) << c.y;
    uint16_t d2, t2;
    dos_time_from_host(t, &d2, &t2);
    EXPECT_EQ(dw, d2) << c.y;
    EXPECT_EQ(tw, t2) << c.y;
  }
  uint16_t d, t;
  // Odd seconds go down to the 2-second step.
  dos_time_from_host(dos_time_to_host(date_word(2001, 5, 6), time_word(7, 8, 10)) + 1, &d, &t);
  EXPECT_EQ(time_word(7, 8, 10), t);
  // Out of range: clamped to the first and last representable moments.
  dos_time_from_host(0, &d, &t);
  EXPECT_EQ(date_word(1980, 1, 1), d);
  EXPECT_EQ(0, t);
  dos_time_from_host(int64_t(5000000000LL), &d, &t);   // year 2128
  EXPECT_EQ(date_word(2107, 12, 31), d);
  EXPECT_EQ(time_word(23, 59, 58), t);
}

TEST(DosTime, LocalTimeFollowsTz) {
  uint16_t dw = date_word(1999, 12, 31), tw = time_word(23, 59, 58);
  int64_t tokyo, utc;
  {
    ScopedTz tz("Asia/Tokyo");
    tokyo = dos_time_to_host(dw, tw);
  }
  {
    ScopedTz tz("UTC");
    utc = dos_time_to_host(dw, tw);
  }
  EXPECT_EQ(9 * 3600, utc - tokyo);
}

TEST(DosAttrCodec, EncodesTextWithNul) {
  EXPECT_EQ(std::string("0x21\0", 5), dos_attr_encode(0x21));
  EXPECT_EQ(std::string("0x27\0", 5), dos_attr_encode(0xFF));   // only the kept bits
  EXPECT_EQ(std::string("0x2\0", 4), dos_attr_encode(0x12));
  EXPECT_EQ("", dos_attr_encode(0x10));
}

TEST(DosAttrCodec, DecodesTextAndSambaForms) {
  // Samba's NDR blob after the text: pad to 2, version 3, level 3, pad to 4,
  // valid flags, attribute 0x22 (differs from the text: the blob wins).
  std::string ndr("0x20\0", 5);
  ndr += std::string("\0\3\0\3\0\0\0\1\0\0\0\x22\0\0\0", 15);
  ndr += std::string(32, '\0');
  std::string v1_alone("\1\0\1\0\x21\0\0\0", 8);      // NDR, version 1: attrib first
  std::string v4_packed("\4\0\x11\0\0\0\x06\0\0\0", 10);  // version, flags, attrib
  struct Case {
    std::string value;
    bool ok;
    uint8_t attr;
  } cases[] = {
      {std::string("0x21\0", 5), true, 0x21}, {"0x21", true, 0x21},
      {"0X1", true, 0x01},                     {std::string("0xff\0", 5), true, 0x27},
      {ndr, true, 0x22},                       {v1_alone, true, 0x21},
      {v4_packed, true, 0x06},                 {"0x", false, 0},
      {"0x2g", false, 0},                      {"hello", false, 0},
      {std::string("\7\0\7\0", 4), false, 0},  {"", false, 0},
      // A text followed by bytes that are no blob: the text counts.
      {std::string("0x2\0zz", 6), true, 0x02},
  };
  for (const Case& c : cases) {
    uint8_t attr = 0xEE;
    bool ok = dos_attr_decode(c.value.data(), c.value.size(), &attr);
    EXPECT_EQ(c.ok, ok) << testing::PrintToString(c.value);
    if (c.ok && ok) {
      EXPECT_EQ(c.attr, attr) << testing::PrintToString(c.value);
    }
  }
}

TEST(DosEnvironment, UpperCaseNamesInOrder) {
  platform_reset_state();
  dos_setenv("path", "Z:\\");
  dos_setenv("Tmp", "C:\\TEMP");
  dos_setenv("PATH", "C:\\BIN;Z:\\");   // replaced in place
  // A Shift-JIS name: the trail byte 61h ('a') is no letter to upper-case.
  dos_setenv("\x83" "a" "x", "1");
  ASSERT_EQ(3, dos_environment_count());
  EXPECT_STREQ("PATH=C:\\BIN;Z:\\", dos_environment_entry(0));
  EXPECT_STREQ("TMP=C:\\TEMP", dos_environment_entry(1));
  EXPECT_STREQ("\x83" "a" "X=1", dos_environment_entry(2));
  EXPECT_STREQ("C:\\TEMP", dos_getenv("tmp"));
  dos_setenv("TMP", "");
  dos_setenv("PATH", nullptr);
  EXPECT_EQ(nullptr, dos_getenv("TMP"));
  EXPECT_EQ(1, dos_environment_count());
  EXPECT_EQ(nullptr, dos_environment_entry(1));
}

TEST(DosMemory, SixHundredKilobytesAtOnce) {
  platform_reset_state();
  void *a, *b, *c;
  ASSERT_EQ(0, dos_alloc(0x6000, &a));                  // 384 KiB
  EXPECT_EQ(DOSERR_NO_MEMORY, dos_alloc(0x3601, &b));   // 216 KiB and 16 bytes more
  ASSERT_EQ(0, dos_alloc(0x3600, &b));                  // exactly 600 KiB in all
  EXPECT_EQ(DOSERR_NO_MEMORY, dos_alloc(1, &c));
  EXPECT_EQ(nullptr, c);
  memset(b, 0x55, 0x36000);   // the whole block is usable
  EXPECT_EQ(0, dos_free(a));
  EXPECT_EQ(DOSERR_INVALID_BLOCK, dos_free(a));
  EXPECT_EQ(0, dos_alloc(0x6000, &c));
  dos_free(b);
  dos_free(c);
}

namespace {
std::string g_sunk;
void sink(int handle, const char* bytes, uint32_t count) {
  g_sunk += std::to_string(handle) + ":" + std::string(bytes, count) + ";";
}
}  // namespace

TEST(DosHandles, StandardDevicesAndBadHandles) {
  platform_reset_state();
  g_sunk.clear();
  dos_set_output_sink(sink);
  uint32_t done = 0;
  EXPECT_EQ(0, dos_write(DOS_STDOUT, "out", 3, &done));
  EXPECT_EQ(3u, done);
  EXPECT_EQ(0, dos_write(DOS_STDERR, "err", 3, &done));
  EXPECT_EQ(0, dos_write(4, "prn", 3, &done));   // the printer takes it silently
  EXPECT_EQ("1:out;2:err;", g_sunk);
  char buf[8];
  EXPECT_EQ(0, dos_read(DOS_STDIN, buf, sizeof buf, &done));
  EXPECT_EQ(0u, done);
  EXPECT_EQ(DOSERR_INVALID_HANDLE, dos_read(7, buf, 1, &done));
  EXPECT_EQ(DOSERR_INVALID_HANDLE, dos_write(-1, buf, 1, &done));
  EXPECT_EQ(DOSERR_INVALID_HANDLE, dos_close(DOS_MAX_HANDLES));
  EXPECT_EQ(DOSERR_INVALID_HANDLE, dos_seek(9, 0, DOS_SEEK_SET, &done));
}

TEST_F(DosFiles, CreateWriteSeekRead) {
  int h;
  ASSERT_EQ(0, dos_create("C:\\A.TXT", 0, &h));
  EXPECT_GE(h, 5);
  uint32_t n;
  ASSERT_EQ(0, dos_write(h, "hello world", 11, &n));
  EXPECT_EQ(11u, n);
  ASSERT_EQ(0, dos_seek(h, -5, DOS_SEEK_END, &n));
  EXPECT_EQ(6u, n);
  char buf[16] = {};
  ASSERT_EQ(0, dos_read(h, buf, 16, &n));   // create gives read/write
  EXPECT_EQ("world", std::string(buf, n));
  EXPECT_EQ(DOSERR_SEEK, dos_seek(h, -100, DOS_SEEK_CUR, &n));
  EXPECT_EQ(DOSERR_INVALID_FUNCTION, dos_seek(h, 0, 3, &n));
  // A write of 0 bytes cuts the file at the position.
  ASSERT_EQ(0, dos_seek(h, 5, DOS_SEEK_SET, &n));
  ASSERT_EQ(0, dos_write(h, "", 0, &n));
  ASSERT_EQ(0, dos_close(h));
  EXPECT_EQ("hello", sb.read("c/A.TXT"));
  EXPECT_EQ(DOSERR_INVALID_HANDLE, dos_close(h));
  // Read-only and write-only handles.
  ASSERT_EQ(0, dos_open("c:\\a.txt", DOS_OPEN_READ, &h));
  EXPECT_EQ(DOSERR_ACCESS_DENIED, dos_write(h, "x", 1, &n));
  dos_close(h);
  ASSERT_EQ(0, dos_open("C:\\A.TXT", DOS_OPEN_WRITE, &h));
  EXPECT_EQ(DOSERR_ACCESS_DENIED, dos_read(h, buf, 1, &n));
  ASSERT_EQ(0, dos_write(h, "J", 1, &n));
  dos_close(h);
  EXPECT_EQ("Jello", get("C:\\A.TXT"));
  EXPECT_EQ(DOSERR_INVALID_ACCESS, dos_open("C:\\A.TXT", 3, &h));
}

// Reads are served from a buffer of the handle, but every read gives the
// file's own bytes at the handle's position: small and large reads, seeks
// back and forth, the end of the file, and what another handle of the same
// file wrote meanwhile.
TEST_F(DosFiles, ReadsAreExactAtEveryPosition) {
  std::string bytes(200000, 0);
  for (size_t i = 0; i < bytes.size(); i++) bytes[i] = char(i * 131 + i / 251);
  sb.write("c/BIG.BIN", bytes);
  int r, w;
  ASSERT_EQ(0, dos_open("C:\\BIG.BIN", DOS_OPEN_READ, &r));
  ASSERT_EQ(0, dos_open("C:\\BIG.BIN", DOS_OPEN_WRITE, &w));
  std::string file = bytes;
  std::vector<char> buf(100000);
  uint32_t pos = 0, n;
  // (seek to, then read count): sizes below, at and above the buffer's,
  // reads that start inside what was read ahead and run past it.
  const uint32_t steps[][2] = {{0, 3},          {3, 4},          {7, 65536},    {60000, 10},
                               {65530, 20},     {1000, 100000},  {199990, 64}, {200000, 5},
                               {150000, 70000}, {131072, 65536}, {5, 1}};
  for (const auto& step : steps) {
    ASSERT_EQ(0, dos_seek(r, int32_t(step[0]), DOS_SEEK_SET, &pos));
    ASSERT_EQ(0, dos_read(r, buf.data(), step[1], &n)) << step[0];
    const size_t want = step[0] >= file.size() ? 0 : std::min<size_t>(step[1], file.size() - step[0]);
    ASSERT_EQ(want, n) << step[0];
    EXPECT_EQ(file.substr(step[0], want), std::string(buf.data(), n)) << step[0];
    ASSERT_EQ(0, dos_seek(r, 0, DOS_SEEK_CUR, &pos));
    EXPECT_EQ(step[0] + n, pos);
    // The other handle writes into what this one has read ahead.
    if (step[0] == 60000) {
      ASSERT_EQ(0, dos_seek(w, 60012, DOS_SEEK_SET, &pos));
      ASSERT_EQ(0, dos_write(w, "NEW", 3, &n));
      file.replace(60012, 3, "NEW");
    }
  }
  // Read on from where the last read ended, in small pieces.
  ASSERT_EQ(0, dos_seek(r, 60008, DOS_SEEK_SET, &pos));
  std::string got;
  for (int i = 0; i < 4; i++) {
    ASSERT_EQ(0, dos_read(r, buf.data(), 2, &n));
    got.append(buf.data(), n);
  }
  EXPECT_EQ(file.substr(60008, 8), got);
  // A write through the reading handle's own file and a cut are seen too.
  ASSERT_EQ(0, dos_seek(w, 100, DOS_SEEK_SET, &pos));
  ASSERT_EQ(0, dos_write(w, "", 0, &n));
  ASSERT_EQ(0, dos_seek(r, 90, DOS_SEEK_SET, &pos));
  ASSERT_EQ(0, dos_read(r, buf.data(), 50, &n));
  EXPECT_EQ(file.substr(90, 10), std::string(buf.data(), n));
  // The end found by a read moves with what the other handle writes there.
  ASSERT_EQ(0, dos_read(r, buf.data(), 50, &n));
  EXPECT_EQ(0u, n);
  ASSERT_EQ(0, dos_seek(w, 100, DOS_SEEK_SET, &pos));
  ASSERT_EQ(0, dos_write(w, "MORE", 4, &n));
  ASSERT_EQ(0, dos_read(r, buf.data(), 50, &n));
  EXPECT_EQ("MORE", std::string(buf.data(), n));
  dos_close(r);
  dos_close(w);
}

TEST_F(DosFiles, OpenAndCreateErrors) {
  sb.mkdir("c/DIR");
  sb.write("c/OLD.TXT", "old");
  int h = -1;
  struct Case {
    const char* what;
    int rc;
  } cases[] = {
      {"open missing file", dos_open("C:\\NOPE.TXT", DOS_OPEN_READ, &h)},
      {"open in missing dir", dos_open("C:\\NODIR\\X.TXT", DOS_OPEN_READ, &h)},
      {"open a directory", dos_open("C:\\DIR", DOS_OPEN_READ, &h)},
      {"open the root", dos_open("C:\\", DOS_OPEN_READ, &h)},
      {"create a directory", dos_create("C:\\DIR", 0, &h)},
      {"create in missing dir", dos_create("C:\\NODIR\\X.TXT", 0, &h)},
      {"create-new existing", dos_create_new("C:\\OLD.TXT", 0, &h)},
      {"create volume label", dos_create("C:\\V", DOSATTR_VOLUME, &h)},
      {"unknown drive", dos_open("Q:\\X", DOS_OPEN_READ, &h)},
  };
  int want[] = {2, 3, 5, 5, 5, 3, 80, 5, 15};
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
    EXPECT_EQ(want[i], cases[i].rc) << cases[i].what;
  EXPECT_EQ("old", sb.read("c/OLD.TXT"));
  ASSERT_EQ(0, dos_create_new("C:\\NEW.TXT", 0, &h));
  dos_close(h);
  EXPECT_TRUE(sb.exists("c/NEW.TXT"));
}

TEST_F(DosFiles, HandlesRunOut) {
  sb.write("c/F", "x");
  std::vector<int> open;
  int h, rc;
  while ((rc = dos_open("C:\\F", DOS_OPEN_READ, &h)) == 0) open.push_back(h);
  EXPECT_EQ(DOSERR_TOO_MANY_FILES, rc);
  EXPECT_EQ(size_t(DOS_MAX_HANDLES - 5), open.size());
  dos_close(open[3]);
  ASSERT_EQ(0, dos_open("C:\\F", DOS_OPEN_READ, &h));
  EXPECT_EQ(open[3], h);
  for (int x : open) dos_close(x);
}

TEST_F(DosFiles, ReadOnlyHoldsEvenForRoot) {
  ASSERT_EQ(0, put("C:\\RO.TXT", "keep", DOSATTR_READONLY | DOSATTR_ARCHIVE));
  EXPECT_EQ(0, mode("c/RO.TXT") & 0222);
  EXPECT_EQ(std::string("0x21\0", 5), xattr("c/RO.TXT"));
  uint8_t attr = 0;
  ASSERT_EQ(0, dos_get_attr("C:\\RO.TXT", &attr));
  EXPECT_EQ(0x21, attr);
  int h;
  EXPECT_EQ(DOSERR_ACCESS_DENIED, dos_create("C:\\RO.TXT", 0, &h));
  EXPECT_EQ(DOSERR_ACCESS_DENIED, dos_open("C:\\RO.TXT", DOS_OPEN_WRITE, &h));
  EXPECT_EQ(DOSERR_ACCESS_DENIED, dos_open("C:\\RO.TXT", DOS_OPEN_READWRITE, &h));
  EXPECT_EQ(DOSERR_ACCESS_DENIED, dos_delete("C:\\RO.TXT"));
  EXPECT_EQ("keep", sb.read("c/RO.TXT"));
  // Renaming a read-only file is allowed, as on DOS.
  EXPECT_EQ(0, dos_rename("C:\\RO.TXT", "C:\\RO2.TXT"));
  // Clearing read-only gives back the owner's write bit.
  ASSERT_EQ(0, dos_set_attr("C:\\RO2.TXT", DOSATTR_ARCHIVE));
  EXPECT_NE(0, mode("c/RO2.TXT") & 0200);
  EXPECT_EQ(std::string("0x20\0", 5), xattr("c/RO2.TXT"));
  ASSERT_EQ(0, dos_set_attr("C:\\RO2.TXT", 0));
  EXPECT_EQ("<none>", xattr("c/RO2.TXT"));
  EXPECT_EQ(0, dos_delete("C:\\RO2.TXT"));
}

TEST_F(DosFiles, AttributesFromTheHost) {
  sb.write("c/PLAIN", "x");
  sb.write("c/NOWRITE", "x");
  chmod(sb.path("c/NOWRITE").c_str(), 0444);
  sb.write("c/HIDDEN", "x");
  ASSERT_EQ(0, setxattr(sb.path("c/HIDDEN").c_str(), "user.DOSATTRIB", "0x2", 3, 0));
  sb.mkdir("c/SUB");
  struct Case {
    const char* path;
    uint8_t attr;
  } cases[] = {{"C:\\PLAIN", 0x00}, {"C:\\NOWRITE", 0x01}, {"C:\\HIDDEN", 0x02},
               {"C:\\SUB", 0x10},   {"C:\\", 0x10}};
  for (const Case& c : cases) {
    uint8_t attr = 0xEE;
    EXPECT_EQ(0, dos_get_attr(c.path, &attr)) << c.path;
    EXPECT_EQ(c.attr, attr) << c.path;
  }
  uint8_t attr;
  EXPECT_EQ(DOSERR_FILE_NOT_FOUND, dos_get_attr("C:\\NONE", &attr));
  EXPECT_EQ(DOSERR_PATH_NOT_FOUND, dos_get_attr("C:\\NONE\\X", &attr));
  EXPECT_EQ(DOSERR_FILE_NOT_FOUND, dos_set_attr("C:\\NONE", 0));
  EXPECT_EQ(DOSERR_ACCESS_DENIED, dos_set_attr("C:\\PLAIN", DOSATTR_DIRECTORY));
  // A directory keeps its own bits and its directory bit.
  ASSERT_EQ(0, dos_set_attr("C:\\SUB", DOSATTR_DIRECTORY | DOSATTR_HIDDEN));
  ASSERT_EQ(0, dos_get_attr("C:\\SUB", &attr));
  EXPECT_EQ(0x12, attr);
  // create over a hidden file gives it the new attributes.
  ASSERT_EQ(0, put("C:\\HIDDEN", "y"));
  ASSERT_EQ(0, dos_get_attr("C:\\HIDDEN", &attr));
  EXPECT_EQ(0x00, attr);
}

TEST_F(DosFiles, AttributesThroughAnOpenHandle) {
  int h;
  ASSERT_EQ(0, dos_create_new("C:\\LHA$0000.TMP", 0, &h));
  ASSERT_EQ(0, dos_set_handle_attr(h, DOSATTR_HIDDEN | DOSATTR_ARCHIVE));
  // Read-only is never set this way: the file stays writable and deletable.
  EXPECT_EQ(DOSERR_ACCESS_DENIED, dos_set_handle_attr(h, DOSATTR_READONLY | DOSATTR_ARCHIVE));
  EXPECT_EQ(DOSERR_ACCESS_DENIED, dos_set_handle_attr(h, DOSATTR_DIRECTORY));
  uint32_t n;
  EXPECT_EQ(0, dos_write(h, "x", 1, &n));
  ASSERT_EQ(0, dos_close(h));
  // The attributes go with the file through its rename.
  ASSERT_EQ(0, dos_replace("C:\\LHA$0000.TMP", "C:\\MEMO.TXT"));
  uint8_t attr = 0;
  ASSERT_EQ(0, dos_get_attr("C:\\MEMO.TXT", &attr));
  EXPECT_EQ(DOSATTR_HIDDEN | DOSATTR_ARCHIVE, attr);
  EXPECT_NE(0, mode("c/MEMO.TXT") & 0200);
  // Attribute 0 takes the extended attribute away.
  ASSERT_EQ(0, dos_open("C:\\MEMO.TXT", DOS_OPEN_READWRITE, &h));
  ASSERT_EQ(0, dos_set_handle_attr(h, 0));
  ASSERT_EQ(0, dos_close(h));
  EXPECT_EQ("<none>", xattr("c/MEMO.TXT"));
  EXPECT_EQ(DOSERR_INVALID_HANDLE, dos_set_handle_attr(h, 0));
  // The standard devices lie on no host folder.
  EXPECT_EQ(DOSERR_INVALID_FUNCTION, dos_set_handle_attr(DOS_STDOUT, DOSATTR_ARCHIVE));
}

TEST_F(DosFiles, SetFtimeHoldsThroughLaterWrites) {
  ScopedTz tz("UTC");
  int h;
  ASSERT_EQ(0, dos_create("C:\\T.TXT", 0, &h));
  uint16_t dw = date_word(1999, 12, 31), tw = time_word(23, 59, 58);
  ASSERT_EQ(0, dos_set_ftime(h, dw, tw));
  struct stat st;
  ASSERT_EQ(0, stat(sb.path("c/T.TXT").c_str(), &st));
  EXPECT_EQ(946684798, st.st_mtime);   // at once
  sleep(1);
  uint32_t n;
  ASSERT_EQ(0, dos_write(h, "late", 4, &n));
  uint16_t d2, t2;
  ASSERT_EQ(0, dos_get_ftime(h, &d2, &t2));
  EXPECT_EQ(dw, d2);
  EXPECT_EQ(tw, t2);
  ASSERT_EQ(0, dos_close(h));
  ASSERT_EQ(0, stat(sb.path("c/T.TXT").c_str(), &st));
  EXPECT_EQ(946684798, st.st_mtime);
  DosFileStatus fs;
  ASSERT_EQ(0, dos_file_status("C:\\T.TXT", &fs));
  EXPECT_EQ(4u, fs.size);
  EXPECT_FALSE(fs.is_dir);
  EXPECT_EQ(1999, fs.year);
  EXPECT_EQ(12, fs.month);
  EXPECT_EQ(31, fs.day);
  EXPECT_EQ(23, fs.hour);
  EXPECT_EQ(59, fs.minute);
  EXPECT_EQ(58, fs.second);
  // The status gives the host time to the second.
  struct timespec ts[2] = {{0, UTIME_OMIT}, {946684799, 0}};
  utimensat(AT_FDCWD, sb.path("c/T.TXT").c_str(), ts, 0);
  ASSERT_EQ(0, dos_file_status("C:\\T.TXT", &fs));
  EXPECT_EQ(59, fs.second);
  // The date can be set through a handle opened for reading.
  ASSERT_EQ(0, dos_open("C:\\T.TXT", DOS_OPEN_READ, &h));
  ASSERT_EQ(0, dos_set_ftime(h, date_word(2001, 2, 3), time_word(4, 5, 6)));
  ASSERT_EQ(0, dos_get_ftime(h, &d2, &t2));
  dos_close(h);
  ASSERT_EQ(0, dos_open("C:\\T.TXT", DOS_OPEN_READ, &h));
  ASSERT_EQ(0, dos_get_ftime(h, &d2, &t2));
  dos_close(h);
  EXPECT_EQ(date_word(2001, 2, 3), d2);
  EXPECT_EQ(time_word(4, 5, 6), t2);
  EXPECT_EQ(DOSERR_FILE_NOT_FOUND, dos_file_status("C:\\NONE", &fs));
}

TEST_F(DosFiles, BudgetTakesAndGivesBack) {
  uint64_t free_bytes = 0;
  ASSERT_EQ(0, dos_free_space(4, &free_bytes));
  EXPECT_EQ(1000u, free_bytes);
  int h;
  ASSERT_EQ(0, dos_create("D:\\BIG", 0, &h));
  std::string data(1500, 'x');
  uint32_t n = 0;
  ASSERT_EQ(0, dos_write(h, data.data(), 1500, &n));
  EXPECT_EQ(1000u, n);
  ASSERT_EQ(0, dos_write(h, "y", 1, &n));
  EXPECT_EQ(0u, n);
  // Overwriting inside the file needs no space.
  ASSERT_EQ(0, dos_seek(h, 0, DOS_SEEK_SET, &n));
  ASSERT_EQ(0, dos_write(h, "zz", 2, &n));
  EXPECT_EQ(2u, n);
  // Truncation gives back.
  ASSERT_EQ(0, dos_seek(h, 600, DOS_SEEK_SET, &n));
  ASSERT_EQ(0, dos_write(h, "", 0, &n));
  EXPECT_EQ(400u, dos_drive_budget('D'));
  dos_close(h);
  EXPECT_EQ(600u, sb.read("d/BIG").size());
  // A seek past the end and a write takes the gap as well.
  ASSERT_EQ(0, dos_create("D:\\GAP", 0, &h));
  ASSERT_EQ(0, dos_seek(h, 390, DOS_SEEK_SET, &n));
  ASSERT_EQ(0, dos_write(h, "0123456789abc", 13, &n));
  EXPECT_EQ(10u, n);
  dos_close(h);
  EXPECT_EQ(0u, dos_drive_budget('D'));
  // create over an existing file and delete give back.
  ASSERT_EQ(0, put("D:\\BIG", "small"));
  EXPECT_EQ(595u, dos_drive_budget('D'));
  ASSERT_EQ(0, dos_delete("D:\\BIG"));
  ASSERT_EQ(0, dos_delete("D:\\GAP"));
  EXPECT_EQ(1000u, dos_drive_budget('D'));
  // A drive without a budget reports the host's free space.
  ASSERT_EQ(0, dos_free_space(3, &free_bytes));
  EXPECT_GT(free_bytes, 0u);
  EXPECT_EQ(DOSERR_INVALID_DRIVE, dos_free_space(17, &free_bytes));
}

TEST_F(DosFiles, Directories) {
  sb.write("c/DOC/A.TXT", "a");
  EXPECT_EQ(0, dos_mkdir("C:\\NEW"));
  EXPECT_EQ(DOSERR_ACCESS_DENIED, dos_mkdir("C:\\NEW"));
  EXPECT_EQ(DOSERR_ACCESS_DENIED, dos_mkdir("C:\\DOC\\A.TXT"));
  EXPECT_EQ(DOSERR_PATH_NOT_FOUND, dos_mkdir("C:\\NONE\\SUB"));
  EXPECT_EQ(DOSERR_ACCESS_DENIED, dos_rmdir("C:\\DOC"));   // not empty
  EXPECT_EQ(DOSERR_PATH_NOT_FOUND, dos_rmdir("C:\\DOC\\A.TXT"));
  EXPECT_EQ(DOSERR_PATH_NOT_FOUND, dos_chdir("C:\\DOC\\A.TXT"));
  EXPECT_EQ(DOSERR_PATH_NOT_FOUND, dos_chdir("C:\\NONE"));
  ASSERT_EQ(0, dos_chdir("c:\\doc"));
  std::string dir;
  ASSERT_EQ(0, dos_get_current_dir(0, &dir));
  EXPECT_EQ("DOC", dir);
  EXPECT_EQ("a", get("A.TXT"));   // relative to the current directory
  ASSERT_EQ(0, dos_chdir("C:\\NEW"));
  EXPECT_EQ(DOSERR_CURRENT_DIR, dos_rmdir("C:\\NEW"));
  ASSERT_EQ(0, dos_chdir(".."));
  ASSERT_EQ(0, dos_get_current_dir(3, &dir));
  EXPECT_EQ("", dir);
  EXPECT_EQ(0, dos_rmdir("C:\\NEW"));
  EXPECT_FALSE(sb.exists("c/NEW"));
  // Drives.
  EXPECT_EQ(2, dos_get_drive());
  EXPECT_EQ(DOSERR_INVALID_DRIVE, dos_set_drive(16));
  ASSERT_EQ(0, dos_set_drive(3));
  EXPECT_EQ(3, dos_get_drive());
  EXPECT_EQ(DOSERR_INVALID_DRIVE, dos_get_current_dir(17, &dir));
}

TEST_F(DosFiles, RenameAndReplace) {
  sb.write("c/A", "a");
  sb.write("c/B", "b");
  sb.write("d/X", "x");
  EXPECT_EQ(DOSERR_NOT_SAME_DEVICE, dos_rename("C:\\A", "D:\\A"));
  EXPECT_EQ(DOSERR_ACCESS_DENIED, dos_rename("C:\\A", "C:\\B"));
  EXPECT_EQ(DOSERR_FILE_NOT_FOUND, dos_rename("C:\\NONE", "C:\\C"));
  EXPECT_EQ(DOSERR_PATH_NOT_FOUND, dos_rename("C:\\A", "C:\\NODIR\\C"));
  EXPECT_EQ(0, dos_rename("C:\\A", "C:\\C"));
  EXPECT_EQ("a", sb.read("c/C"));
  EXPECT_FALSE(sb.exists("c/A"));
  ASSERT_EQ(0, dos_replace("C:\\C", "C:\\B"));
  EXPECT_EQ("a", sb.read("c/B"));
  EXPECT_FALSE(sb.exists("c/C"));
  sb.write("c/N", "n");
  ASSERT_EQ(0, dos_set_attr("C:\\B", DOSATTR_READONLY));
  EXPECT_EQ(DOSERR_ACCESS_DENIED, dos_replace("C:\\N", "C:\\B"));
  EXPECT_EQ("a", sb.read("c/B"));
  EXPECT_EQ(DOSERR_NOT_SAME_DEVICE, dos_replace("C:\\N", "D:\\X"));
}

// A file made with no name: the folder shows nothing of it until it is
// named, then the file as written, dated and given attributes through its
// handle; a file never named is gone with its handle, room and all; a name
// taken meanwhile is never written over.
TEST_F(DosFiles, AnUnnamedFileShowsOnlyOnceNamedAndGoesWhenNeverNamed) {
  ScopedTz tz("UTC");
  int h;
  ASSERT_EQ(0, dos_create_unnamed("C:\\NEW.TXT", &h));
  uint32_t n;
  ASSERT_EQ(0, dos_write(h, "data", 4, &n));
  ASSERT_EQ(0, dos_set_ftime(h, date_word(1995, 6, 7), time_word(8, 9, 10)));
  ASSERT_EQ(0, dos_set_handle_attr(h, DOSATTR_HIDDEN | DOSATTR_ARCHIVE));
  EXPECT_TRUE(fs::is_empty(sb.path("c")));
  DosFileStatus st;
  EXPECT_EQ(DOSERR_FILE_NOT_FOUND, dos_file_status("C:\\NEW.TXT", &st));
  ASSERT_EQ(0, dos_link_unnamed(h, "C:\\NEW.TXT"));
  EXPECT_EQ(DOSERR_INVALID_HANDLE, dos_link_unnamed(h, "C:\\OTHER.TXT"));   // named once
  ASSERT_EQ(0, dos_close(h));
  EXPECT_EQ("data", sb.read("c/NEW.TXT"));
  ASSERT_EQ(0, dos_file_status("C:\\NEW.TXT", &st));
  EXPECT_EQ(1995, st.year);
  EXPECT_EQ(10, st.second);
  uint8_t attr = 0;
  ASSERT_EQ(0, dos_get_attr("C:\\new.txt", &attr));
  EXPECT_EQ(DOSATTR_HIDDEN | DOSATTR_ARCHIVE, attr);

  EXPECT_EQ(DOSERR_FILE_EXISTS, dos_create_unnamed("C:\\new.txt", &h));
  EXPECT_EQ(DOSERR_PATH_NOT_FOUND, dos_create_unnamed("C:\\NODIR\\A.TXT", &h));
  EXPECT_EQ(DOSERR_ACCESS_DENIED, dos_create_unnamed("Z:\\A.TXT", &h));
  EXPECT_EQ(DOSERR_INVALID_HANDLE, dos_link_unnamed(DOS_STDOUT, "C:\\A.TXT"));

  // Never named: nothing stays, and the budget has its room back.
  ASSERT_EQ(0, dos_create_unnamed("D:\\LOST", &h));
  ASSERT_EQ(0, dos_write(h, "0123456789", 10, &n));
  EXPECT_EQ(990u, dos_drive_budget('D'));
  ASSERT_EQ(0, dos_close(h));
  EXPECT_TRUE(fs::is_empty(sb.path("d")));
  EXPECT_EQ(1000u, dos_drive_budget('D'));

  // The name taken from outside meanwhile, in the same or another case.
  for (const char* other : {"c/RACE.TXT", "c/race.txt"}) {
    ASSERT_EQ(0, dos_create_unnamed("C:\\RACE.TXT", &h));
    ASSERT_EQ(0, dos_write(h, "ours", 4, &n));
    sb.write(other, "theirs");
    EXPECT_EQ(DOSERR_FILE_EXISTS, dos_link_unnamed(h, "C:\\RACE.TXT")) << other;
    ASSERT_EQ(0, dos_close(h));
    EXPECT_EQ("theirs", sb.read(other));
    fs::remove(sb.path(other));
  }
}

TEST_F(DosFiles, SystemDriveIsReadOnly) {
  const std::string* cfg = zdrive_file("KOLMA.CFG");
  ASSERT_NE(nullptr, cfg);
  EXPECT_EQ(*cfg, get("Z:\\kolma.cfg"));
  int h;
  EXPECT_EQ(DOSERR_ACCESS_DENIED, dos_open("Z:\\KOLMA.CFG", DOS_OPEN_WRITE, &h));
  EXPECT_EQ(DOSERR_ACCESS_DENIED, dos_create("Z:\\KOLMA.CFG", 0, &h));
  EXPECT_EQ(DOSERR_ACCESS_DENIED, dos_create("Z:\\NEW.TXT", 0, &h));
  EXPECT_EQ(DOSERR_ACCESS_DENIED, dos_delete("Z:\\LHA.EXE"));
  EXPECT_EQ(DOSERR_ACCESS_DENIED, dos_mkdir("Z:\\DIR"));
  EXPECT_EQ(DOSERR_ACCESS_DENIED, dos_set_attr("Z:\\LHA.EXE", 0));
  EXPECT_EQ(DOSERR_ACCESS_DENIED, dos_rename("Z:\\LHA.EXE", "Z:\\X.EXE"));
  EXPECT_EQ(DOSERR_FILE_NOT_FOUND, dos_open("Z:\\NONE", DOS_OPEN_READ, &h));
  ASSERT_EQ(0, dos_open("Z:\\KOLMA.CFG", DOS_OPEN_READ, &h));
  uint32_t n;
  char buf[4];
  ASSERT_EQ(0, dos_seek(h, -2, DOS_SEEK_END, &n));
  ASSERT_EQ(0, dos_read(h, buf, 4, &n));
  EXPECT_EQ("\r\n", std::string(buf, n));
  EXPECT_EQ(DOSERR_ACCESS_DENIED, dos_write(h, "x", 1, &n));
  dos_close(h);
  uint64_t free_bytes = 1;
  EXPECT_EQ(0, dos_free_space(26, &free_bytes));
  EXPECT_EQ(0u, free_bytes);
}

TEST(DosDrives, RemovableQuery) {
  Sandbox fl;
  fl.mkdir("c");
  fl.mkdir("disks/one");
  ASSERT_EQ(0, fl.start("[drive.C]\ndir = \"c\"\n[drive.E]\nfloppy = \"disks\"\n"));
  int fixed = -1;
  EXPECT_EQ(0, dos_ioctl_removable(5, &fixed));   // empty slot: still a floppy drive
  EXPECT_EQ(0, fixed);
  EXPECT_EQ(0, dos_ioctl_removable(3, &fixed));
  EXPECT_EQ(1, fixed);
  EXPECT_EQ(0, dos_ioctl_removable(0, &fixed));   // the current drive, C:
  EXPECT_EQ(1, fixed);
  EXPECT_EQ(DOSERR_INVALID_FUNCTION, dos_ioctl_removable(26, &fixed));
  EXPECT_EQ(DOSERR_INVALID_DRIVE, dos_ioctl_removable(4, &fixed));
}
