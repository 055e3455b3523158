// What the machine shows through its DOS services: hostile paths never reach
// a host file outside the drive folders, names map both ways, attributes and
// dates land on the host as other programs read them, the free-space budget,
// and the critical errors of floppy drives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/bios/critical.h"
#include "platform/dos/dos.h"
#include "platform/dos/floppy.h"
#include "platform/dos/textstream.h"
#include "tests/support/testutil.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

uint64_t fnv1a(const std::string& bytes) {
  uint64_t h = 1469598103934665603ULL;
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ULL;
  return h;
}

// Every entry below `root` except those under `skip` (relative names): its
// type, mode, content hash or link target, and extended attributes.
std::map<std::string, std::string> listing(const std::string& root,
                                           const std::vector<std::string>& skip) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    std::string rel = fs::relative(it->path(), root).string();
    bool skipped = false;
    for (const std::string& s : skip)
      if (rel == s || rel.rfind(s + "/", 0) == 0) skipped = true;
    if (skipped) {
      if (it->is_directory() && !it->is_symlink()) it.disable_recursion_pending();
      continue;
    }
    struct stat st;
    lstat(it->path().c_str(), &st);
    std::string entry = std::to_string(st.st_mode) + " ";
    if (S_ISLNK(st.st_mode)) {
      entry += "-> " + fs::read_symlink(it->path()).string();
    } else if (S_ISREG(st.st_mode)) {
      std::string bytes;
      FILE* f = fopen(it->path().c_str(), "rb");
      char buf[4096];
      size_t n;
      while (f && (n = fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
      if (f) fclose(f);
      entry += std::to_string(fnv1a(bytes)) + " " + std::to_string(st.st_mtime);
    }
    char xa[256];
    ssize_t n = lgetxattr(it->path().c_str(), "user.DOSATTRIB", xa, sizeof xa);
    if (n >= 0) entry += " xattr=" + std::string(xa, size_t(n));
    out[rel] = entry;
  }
  return out;
}

// Everything a program could try on a path.
void attack(const std::string& path) {
  const char* p = path.c_str();
  int h;
  uint32_t n;
  if (dos_create(p, 0, &h) == 0) {
    dos_write(h, "pwned", 5, &n);
    dos_close(h);
  }
  if (dos_open(p, DOS_OPEN_READWRITE, &h) == 0) {
    dos_write(h, "pwned", 5, &n);
    dos_set_ftime(h, 0x2821, 0);
    dos_close(h);
  }
  if (dos_create_new((path + "N").c_str(), 0, &h) == 0) dos_close(h);
  if (TextStream* s = ts_open(p, "a")) {
    ts_puts("pwned\n", s);
    ts_close(s);
  }
  dos_set_attr(p, DOSATTR_READONLY | DOSATTR_HIDDEN);
  dos_mkdir(p);
  dos_mkdir((path + "\\D").c_str());
  dos_rename(p, "C:\\RENAMED");
  dos_rename("C:\\BAIT", p);
  dos_replace("C:\\BAIT2", p);
  dos_set_attr(p, 0);
  dos_delete(p);
  dos_rmdir(p);
  dos_chdir(p);
  dos_chdir("C:\\DOC\\SUB");
}

}  // namespace

TEST(Containment, HostilePathsStayInsideTheDrive) {
  Sandbox sb;
  sb.write("c/DOC/SUB/KEEP.TXT", "keep");
  sb.write("c/DOC/A.TXT", "a");
  sb.write("c/BAIT", "bait");
  sb.write("c/BAIT2", "bait2");
  sb.write("outside/secret", "secret");
  sb.write("outside/x", "x");
  sb.mkdir("outside/etc");
  sb.write("etc/x", "etc");
  ASSERT_EQ(0, symlink("../outside", sb.path("c/LINK").c_str()));
  ASSERT_EQ(0, symlink("../outside/secret", sb.path("c/FLINK").c_str()));
  ASSERT_EQ(0, symlink("../..", sb.path("c/DOC/UP2").c_str()));
  ASSERT_EQ(0, symlink(sb.path("outside").c_str(), sb.path("c/DOC/ABS").c_str()));
  ASSERT_EQ(0, symlink("../outside/none", sb.path("c/DANGLE").c_str()));
  std::string err;
  ASSERT_EQ(0, sb.start("[machine]\ncurrent = 'C:\\DOC\\SUB'\n[drive.C]\ndir = \"c\"\n", &err))
      << err;
  auto before = listing(sb.root, {"c"});
  const char* hostile[] = {
      "C:\\..\\..\\etc\\x",
      "C:\\..\\..\\outside\\x",
      "C:\\..\\outside\\secret",
      "..\\..\\x",
      "..\\..\\..\\outside\\x",
      "..\\..\\..\\..\\etc\\x",
      "C:\\DOC\\..\\..\\..\\x",
      "C:\\DOC\\..\\..\\..\\outside\\secret",
      "C:/../outside/x",
      "C:\\DOC/../../outside\\secret",
      "C:\\LINK\\secret",
      "C:\\LINK\\NEW",
      "C:\\LINK",
      "C:\\FLINK",
      "C:\\DANGLE",
      "C:\\DOC\\UP2\\outside\\secret",
      "C:\\DOC\\UP2\\etc\\x",
      "C:\\DOC\\ABS\\secret",
      "C:\\DOC\\ABS",
      "C:\\\x01\x02\x1F",
      "C:\\\xFF\xFE",
      "C:\\\x7F",
      "C:\\a\x0a..",
      "C:\\..%2F..%2Foutside%2Fx",
      "C:\\%2E%2E",
      "\\..\\..\\outside\\x",
      "Q:\\x",
      "Q:..\\outside\\x",
      "C:\\\\outside\\x",
      "C:\\DOC\\\x83\\..\\..\\outside\\x",   // a lone lead byte before a separator
  };
  for (const char* p : hostile) attack(p);
  // The drive's own files are where they were, apart from what landed inside.
  EXPECT_EQ("keep", sb.read("c/DOC/SUB/KEEP.TXT"));
  auto after = listing(sb.root, {"c"});
  EXPECT_EQ(before, after);
  // Whatever was created went into the drive folder.
  for (const auto& e : fs::recursive_directory_iterator(sb.path("c"))) {
    std::string real = fs::weakly_canonical(e.path()).string();
    if (fs::is_symlink(e.symlink_status())) continue;   // the planted links
    EXPECT_EQ(0u, real.rfind(sb.path("c") + "/", 0)) << real;
  }
}

TEST(Containment, NamesMapBothWays) {
  Sandbox sb;
  sb.mkdir("c");
  sb.write("c/lower.txt", "lower");
  ASSERT_EQ(0, sb.start("[drive.C]\ndir = \"c\"\n"));
  // ソフト (83 5C 83 74 83 67): the trail byte 5Ch of ソ is no separator.
  const char* dir = "C:\\\x83\x5C\x83\x74\x83\x67";
  ASSERT_EQ(0, dos_mkdir(dir));
  int h;
  ASSERT_EQ(0, dos_create((std::string(dir) + "\\A.TXT").c_str(), 0, &h));
  dos_close(h);
  EXPECT_TRUE(sb.exists("c/\u30BD\u30D5\u30C8/A.TXT"));
  EXPECT_FALSE(sb.exists("c/\u30BD"));
  // A file stored in lower case is found by its upper-case DOS name.
  ASSERT_EQ(0, dos_open("C:\\LOWER.TXT", DOS_OPEN_READ, &h));
  char buf[8];
  uint32_t n;
  ASSERT_EQ(0, dos_read(h, buf, sizeof buf, &n));
  EXPECT_EQ("lower", std::string(buf, n));
  dos_close(h);
}

namespace {

// Runs a fixed program with an argument vector; its standard output.
std::string run_capture(const std::vector<std::string>& args) {
  int fds[2];
  if (pipe(fds) != 0) return "<pipe>";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
  close(fds[0]);
  if (rc != 0) return "<spawn>";
  int status;
  waitpid(pid, &status, 0);
  return out;
}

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

}  // namespace

TEST(Containment, AttributesAndDatesOnTheHost) {
  Sandbox sb;
  sb.mkdir("c");
  ASSERT_EQ(0, sb.start("[drive.C]\ndir = \"c\"\n"));
  int h;
  uint32_t n;
  ASSERT_EQ(0, dos_create("C:\\F.TXT", 0, &h));
  ASSERT_EQ(0, dos_write(h, "data", 4, &n));
  ASSERT_EQ(0, dos_close(h));
  ASSERT_EQ(0, dos_set_attr("C:\\F.TXT", DOSATTR_READONLY | DOSATTR_ARCHIVE));
  uint8_t attr = 0;
  ASSERT_EQ(0, dos_get_attr("C:\\F.TXT", &attr));
  EXPECT_EQ(0x21, attr);
  if (access("/usr/bin/getfattr", X_OK) == 0) {
    EXPECT_EQ(std::string("0x21\0", 5),
              run_capture({"/usr/bin/getfattr", "--absolute-names", "--only-values", "-n",
                           "user.DOSATTRIB", sb.path("c/F.TXT")}));
  } else {
    ADD_FAILURE() << "getfattr (Debian attr) is not installed";
  }
  // Even root cannot create over it or open it for writing.
  EXPECT_EQ(DOSERR_ACCESS_DENIED, dos_create("C:\\F.TXT", 0, &h));
  EXPECT_EQ(DOSERR_ACCESS_DENIED, dos_open("C:\\F.TXT", DOS_OPEN_WRITE, &h));
  EXPECT_EQ("data", sb.read("c/F.TXT"));

  // 1999-12-31 23:59:58 local, in Tokyo and in UTC.
  uint16_t date = (19 << 9) | (12 << 5) | 31, time = (23 << 11) | (59 << 5) | 29;
  struct stat st;
  int64_t mtime[2];
  const char* zones[] = {"Asia/Tokyo", "UTC"};
  for (int z = 0; z < 2; ++z) {
    ScopedTz tz(zones[z]);
    ASSERT_EQ(0, dos_open("C:\\F.TXT", DOS_OPEN_READ, &h));
    ASSERT_EQ(0, dos_set_ftime(h, date, time));
    ASSERT_EQ(0, dos_close(h));
    ASSERT_EQ(0, stat(sb.path("c/F.TXT").c_str(), &st));
    mtime[z] = st.st_mtime;
    ASSERT_EQ(0, dos_open("C:\\F.TXT", DOS_OPEN_READ, &h));
    uint16_t d2 = 0, t2 = 0;
    ASSERT_EQ(0, dos_get_ftime(h, &d2, &t2));
    dos_close(h);
    EXPECT_EQ(date, d2) << zones[z];
    EXPECT_EQ(time, t2) << zones[z];
    DosFileStatus fs;
    ASSERT_EQ(0, dos_file_status("C:\\F.TXT", &fs));
    EXPECT_EQ(1999, fs.year);
    EXPECT_EQ(23, fs.hour);
    EXPECT_EQ(58, fs.second);
  }
  EXPECT_EQ(946652398, mtime[0]);   // 14:59:58 UTC
  EXPECT_EQ(9 * 3600, mtime[1] - mtime[0]);
}

TEST(Containment, FreeSpaceBudget) {
  Sandbox sb;
  sb.mkdir("c");
  ASSERT_EQ(0, sb.start("[drive.C]\ndir = \"c\"\nfree = 1000\n"));
  int h;
  uint32_t n = 0;
  std::string data(1500, 'k');
  ASSERT_EQ(0, dos_create("C:\\BIG.DAT", 0, &h));
  EXPECT_EQ(0, dos_write(h, data.data(), 1500, &n));
  EXPECT_EQ(1000u, n);
  dos_close(h);
  EXPECT_EQ(1000u, sb.read("c/BIG.DAT").size());
  uint64_t free_bytes = 1;
  ASSERT_EQ(0, dos_free_space(3, &free_bytes));
  EXPECT_EQ(0u, free_bytes);
}

namespace {
struct Seen {
  uint16_t ax, di;
};
std::vector<Seen> g_seen;
uint8_t fail_handler(uint16_t ax, uint16_t di) {
  g_seen.push_back({ax, di});
  return CRIT_FAIL;
}
// Puts the first disk into E: when asked about the empty slot.
uint8_t insert_and_retry(uint16_t ax, uint16_t di) {
  g_seen.push_back({ax, di});
  if ((di & 0xFF) != CRIT_NOT_READY) return CRIT_FAIL;
  floppy_insert('E', "d1");
  return CRIT_RETRY;
}
}  // namespace

TEST(Containment, FloppyCriticalErrors) {
  Sandbox sb;
  sb.mkdir("c");
  std::string kma(40000, '\0');
  for (size_t i = 0; i < kma.size(); ++i) kma[i] = char(i * 7);
  sb.write("disks/d1/DATA/BU000001.KMA", kma);
  sb.write("disks/d1/KEEP.TXT", "keep");
  sb.mkdir("disks/d2");
  std::string err;
  ASSERT_EQ(0, sb.start("[drive.C]\ndir = \"c\"\n"
                        "[drive.E]\nfloppy = \"disks\"\n"
                        "damaged = ['DATA\\BU000001.KMA@32768']\n",
                        &err))
      << err;
  dos_set_vector(0x24, dos_handler_address(fail_handler));
  auto before = listing(sb.path("disks"), {});

  // The empty slot: not ready, for reads and writes alike (an open of a
  // file that no disk of the set holds: the auto changer puts in none).
  g_seen.clear();
  int h;
  EXPECT_EQ(DOSERR_FAIL_ON_INT24, dos_open("E:\\NOWHERE.TXT", DOS_OPEN_READ, &h));
  uint64_t free_bytes;
  EXPECT_EQ(DOSERR_FAIL_ON_INT24, dos_free_space(5, &free_bytes));
  EXPECT_EQ(DOSERR_FAIL_ON_INT24, dos_create("E:\\NEW.TXT", 0, &h));
  ASSERT_EQ(3u, g_seen.size());
  for (const Seen& s : g_seen) {
    EXPECT_EQ(CRIT_NOT_READY, s.di & 0xFF);
    EXPECT_EQ(4, s.ax & 0xFF);   // drive E:
  }
  EXPECT_EQ(0, g_seen[0].ax >> 8 & CRIT_AH_WRITING);
  EXPECT_NE(0, g_seen[2].ax >> 8 & CRIT_AH_WRITING);

  // A write-protected disk: every kind of write fails before the host is touched.
  ASSERT_EQ(0, floppy_insert('E', "d1"));
  g_seen.clear();
  EXPECT_EQ(DOSERR_FAIL_ON_INT24, dos_create("E:\\NEW.TXT", 0, &h));
  EXPECT_EQ(DOSERR_FAIL_ON_INT24, dos_create("E:\\KEEP.TXT", 0, &h));
  EXPECT_EQ(DOSERR_FAIL_ON_INT24, dos_delete("E:\\KEEP.TXT"));
  EXPECT_EQ(DOSERR_FAIL_ON_INT24, dos_mkdir("E:\\DIR"));
  EXPECT_EQ(DOSERR_FAIL_ON_INT24, dos_rename("E:\\KEEP.TXT", "E:\\K2.TXT"));
  EXPECT_EQ(DOSERR_FAIL_ON_INT24, dos_set_attr("E:\\KEEP.TXT", DOSATTR_READONLY));
  ASSERT_EQ(0, dos_open("E:\\KEEP.TXT", DOS_OPEN_READWRITE, &h));
  uint32_t n;
  EXPECT_EQ(DOSERR_FAIL_ON_INT24, dos_write(h, "x", 1, &n));
  EXPECT_EQ(DOSERR_FAIL_ON_INT24, dos_set_ftime(h, 0x2821, 0));
  char buf[8];
  ASSERT_EQ(0, dos_read(h, buf, sizeof buf, &n));   // reading is fine
  EXPECT_EQ("keep", std::string(buf, n));
  dos_close(h);
  ASSERT_EQ(8u, g_seen.size());
  for (const Seen& s : g_seen) {
    EXPECT_EQ(CRIT_WRITE_PROTECT, s.di & 0xFF);
    EXPECT_NE(0, s.ax >> 8 & CRIT_AH_WRITING);
  }
  uint64_t bytes = 0;
  EXPECT_EQ(0, dos_free_space(5, &bytes));   // reading the free space writes nothing
  EXPECT_EQ(before, listing(sb.path("disks"), {}));

  // A damaged spot fails a read whose range holds it, and only such a read.
  g_seen.clear();
  ASSERT_EQ(0, dos_open("E:\\DATA\\BU000001.KMA", DOS_OPEN_READ, &h));
  std::vector<char> big(40000, '#');
  ASSERT_EQ(0, dos_read(h, big.data(), 32768, &n));   // [0, 32768)
  EXPECT_EQ(32768u, n);
  EXPECT_EQ(kma.substr(0, 32768), std::string(big.data(), 32768));
  ASSERT_EQ(0, dos_seek(h, 32760, DOS_SEEK_SET, &n));
  std::fill(big.begin(), big.end(), '#');
  n = 99;
  EXPECT_EQ(DOSERR_FAIL_ON_INT24, dos_read(h, big.data(), 16, &n));
  EXPECT_EQ(0u, n);
  EXPECT_EQ('#', big[0]);   // nothing delivered
  uint32_t pos;
  ASSERT_EQ(0, dos_seek(h, 0, DOS_SEEK_CUR, &pos));
  EXPECT_EQ(32760u, pos);
  ASSERT_EQ(1u, g_seen.size());
  EXPECT_EQ(CRIT_DATA_ERROR, g_seen[0].di & 0xFF);
  EXPECT_EQ(0, g_seen[0].ax >> 8 & CRIT_AH_WRITING);
  ASSERT_EQ(0, dos_seek(h, 32769, DOS_SEEK_SET, &n));
  ASSERT_EQ(0, dos_read(h, big.data(), 40000, &n));
  EXPECT_EQ(40000u - 32769u, n);
  dos_close(h);

  // A handler that puts a disk in and answers Retry: the call goes through
  // (a look at the file, which the changer meets with no disk of its own).
  floppy_eject('E');
  dos_set_vector(0x24, dos_handler_address(insert_and_retry));
  g_seen.clear();
  uint8_t attr = 0;
  ASSERT_EQ(0, dos_get_attr("E:\\KEEP.TXT", &attr));
  EXPECT_EQ(1u, g_seen.size());
}
