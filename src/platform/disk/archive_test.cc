/*
 * Checks the archive reader against files made on the spot: how member paths are cleaned or
 * refused, what a listing reports, and how an unreadable file fails. The listing tests write an
 * archive into a temporary folder, hand archive_members a predicate and a size cap, then compare
 * the members it fills in. Each test builds its own files, so none depends on another.
 */
#include "platform/disk/archive.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/disk/testutil_archive.h"
#include "platform/disk/testutil_disk.h"

namespace {

// A leading "./" or "/" and a trailing "/" are dropped. A step up, an empty or "." component
// further in, or a path with nothing left is refused, and a step up written with backslashes is
// refused too.
TEST(Archive, MemberNamesAreCleanedOrPassedOver) {
  struct Case {
    const char* path;
    const char* clean;   // nullptr: passed over
  } cases[] = {
      {"fd1.d88", "fd1.d88"},        {"./set/fd1.d88", "set/fd1.d88"},
      {"/abs/fd1.d88", "abs/fd1.d88"}, {"disk1/", "disk1"},
      {"../fd1.d88", nullptr},       {"set/../../x", nullptr},
      {"set//x", nullptr},           {"set/./x", nullptr},
      {"a\\..\\b", nullptr},         {"", nullptr},
      {"/", nullptr},
  };
  for (const Case& c : cases) {
    std::string clean;
    EXPECT_EQ(archive_clean_path(c.path, &clean), c.clean != nullptr) << c.path;
    if (c.clean) {
      EXPECT_EQ(clean, c.clean) << c.path;
    }
  }
}

TEST(Archive, MembersAreListedAndReadAsAsked) {
  DiskTempDir dir;
  const std::string big(5000, 'b');
  for (const char* kind : {"zip", "tar.gz", "7z"}) {
    SCOPED_TRACE(kind);
    const std::string path = dir.path(std::string("set.") + kind);
    ASSERT_TRUE(test_write_archive(path, kind,
                                   {{"disk1/", ""}, {"disk1/KMADSKNO.TXT", "#    1\r\n"}, {"big.bin", big},
                                    {"../evil.d88", "x"}}));
    std::vector<ArchiveMember> m;
    std::string why;
    // The predicate turns folders down, yet disk1 is still listed below: it governs which bytes
    // are read, not which members appear. The 4096 cap lies under big.bin's 5000 bytes.
    ASSERT_EQ(archive_members(path, [](const ArchiveMember& a) { return !a.dir; }, 4096, &m, &why),
              ARCHIVE_OK)
        << why;
    ASSERT_EQ(m.size(), 3u);   // the hostile name is passed over
    // In name order (a 7z keeps its folders after its files).
    std::sort(m.begin(), m.end(), [](const ArchiveMember& x, const ArchiveMember& y) { return x.path < y.path; });
    EXPECT_EQ(m[0].path, "big.bin");
    EXPECT_TRUE(m[0].too_large);   // over the cap: not read
    EXPECT_FALSE(m[0].read);
    EXPECT_EQ(m[1].path, "disk1");
    EXPECT_TRUE(m[1].dir);
    EXPECT_EQ(m[2].path, "disk1/KMADSKNO.TXT");
    EXPECT_TRUE(m[2].read);
    EXPECT_EQ(std::string(m[2].bytes.begin(), m[2].bytes.end()), "#    1\r\n");
    EXPECT_EQ(m[2].mtime, 826931702);
  }
}

TEST(Archive, ABareGzIsOneMemberNamedAsTheArchive) {
  DiskTempDir dir;
  ASSERT_TRUE(test_write_archive(dir.path("fd1.d88.gz"), "gz", {{"data", "the image"}}));
  std::vector<ArchiveMember> m;
  std::string why;
  ASSERT_EQ(archive_members(dir.path("fd1.d88.gz"), [](const ArchiveMember&) { return true; }, 1 << 20, &m, &why),
            ARCHIVE_OK)
      << why;
  ASSERT_EQ(m.size(), 1u);
  // The name comes from the archive's own file name less ".gz"; the "data" given to the writer
  // does not show.
  EXPECT_EQ(m[0].path, "fd1.d88");
  EXPECT_EQ(std::string(m[0].bytes.begin(), m[0].bytes.end()), "the image");
  EXPECT_TRUE(archive_name_is_bare_gz("x.GZ"));
  EXPECT_FALSE(archive_name_is_bare_gz("x.tar.gz"));
}

TEST(Archive, AFileThatIsNoArchiveSaysSo) {
  DiskTempDir dir;
  FILE* f = fopen(dir.path("set.zip").c_str(), "wb");
  fputs("not a zip at all, only some words", f);
  fclose(f);
  std::vector<ArchiveMember> m;
  std::string why;
  EXPECT_EQ(archive_members(dir.path("set.zip"), nullptr, 0, &m, &why), ARCHIVE_UNREADABLE);
  EXPECT_FALSE(why.empty());
  // A file that does not exist gives the same code as one that cannot be parsed.
  EXPECT_EQ(archive_members(dir.path("none.zip"), nullptr, 0, &m, &why), ARCHIVE_UNREADABLE);
}

}  // namespace
