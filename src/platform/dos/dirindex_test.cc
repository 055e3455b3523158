// The folder indexes behind the case-insensitive look-up, watched and
// stamped: changes made from outside are seen at the next look-up, the
// machine's own changes keep the index right, and an outside change is never
// hidden by an own change that follows it.
#include "platform/dos/dirindex.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/dos/dos.h"
#include "platform/dos/hostpath.h"
#include "tests/support/testutil.h"

namespace {

// C: over a sandbox folder; the indexes watched or stamped.
class DirIndex : public ::testing::TestWithParam<bool> {
 protected:
  Sandbox sb;
  void SetUp() override {
    sb.mkdir("c/DIR");
    std::string err;
    ASSERT_EQ(0, sb.start("[drive.C]\ndir = \"c\"\n", &err)) << err;
    dirindex_set_watching(GetParam());
  }
  void TearDown() override { dirindex_set_watching(true); }

  // The host name a DOS path resolves to below c/ ("-" when it does not
  // exist, "<rc N>" on an error).
  std::string found(const char* dos) {
    HostPath hp;
    const int rc = host_path_resolve(dos, &hp);
    if (rc) return "<rc " + std::to_string(rc) + ">";
    if (!hp.exists) return "-";
    return hp.host_path.substr(sb.path("c").size() + 1);
  }
};

TEST_P(DirIndex, ChangesFromOutsideAreSeen) {
  EXPECT_EQ("-", found("C:\\DIR\\README.TXT"));   // the folder is indexed now
  sb.write("c/DIR/ReadMe.txt", "x");
  EXPECT_EQ("DIR/ReadMe.txt", found("C:\\DIR\\README.TXT"));
  ASSERT_EQ(0, std::rename(sb.path("c/DIR/ReadMe.txt").c_str(), sb.path("c/DIR/readme.TXT").c_str()));
  EXPECT_EQ("DIR/readme.TXT", found("C:\\DIR\\Readme.Txt"));
  // Of several names the exact one, else the first in byte order.
  sb.write("c/DIR/README.TXT", "y");
  EXPECT_EQ("DIR/README.TXT", found("C:\\DIR\\README.TXT"));
  EXPECT_EQ("DIR/readme.TXT", found("C:\\DIR\\readme.TXT"));
  EXPECT_EQ("DIR/README.TXT", found("C:\\DIR\\ReadMe.TXT"));
  ASSERT_EQ(0, unlink(sb.path("c/DIR/README.TXT").c_str()));
  ASSERT_EQ(0, unlink(sb.path("c/DIR/readme.TXT").c_str()));
  EXPECT_EQ("-", found("C:\\DIR\\README.TXT"));
  // A folder on the way that goes, or becomes a file.
  sb.mkdir("c/DIR/Sub");
  EXPECT_EQ("-", found("C:\\DIR\\SUB\\X.TXT"));
  ASSERT_EQ(0, rmdir(sb.path("c/DIR/Sub").c_str()));
  sb.write("c/DIR/sub", "a file");
  EXPECT_EQ("<rc 3>", found("C:\\DIR\\SUB\\X.TXT"));
  EXPECT_EQ("DIR/sub", found("C:\\DIR\\SUB"));
}

TEST_P(DirIndex, OwnChangesKeepTheIndexAndHideNothingFromOutside) {
  int h;
  EXPECT_EQ("-", found("C:\\DIR\\NEW.TXT"));
  ASSERT_EQ(0, dos_create("C:\\DIR\\New.Txt", 0, &h));
  dos_close(h);
  EXPECT_EQ("DIR/New.Txt", found("C:\\DIR\\NEW.TXT"));
  ASSERT_EQ(0, dos_rename("C:\\DIR\\NEW.TXT", "C:\\DIR\\Other.Dat"));
  EXPECT_EQ("-", found("C:\\DIR\\NEW.TXT"));
  EXPECT_EQ("DIR/Other.Dat", found("C:\\DIR\\OTHER.DAT"));
  ASSERT_EQ(0, dos_mkdir("C:\\DIR\\Sub"));
  ASSERT_EQ(0, dos_rename("C:\\DIR\\OTHER.DAT", "C:\\DIR\\SUB\\Moved.Dat"));
  EXPECT_EQ("DIR/Sub/Moved.Dat", found("C:\\DIR\\SUB\\MOVED.DAT"));
  ASSERT_EQ(0, dos_delete("C:\\DIR\\SUB\\MOVED.DAT"));
  EXPECT_EQ("-", found("C:\\DIR\\SUB\\MOVED.DAT"));
  ASSERT_EQ(0, dos_rmdir("C:\\DIR\\SUB"));
  EXPECT_EQ("<rc 3>", found("C:\\DIR\\SUB\\MOVED.DAT"));

  // A file made from outside, then one of the machine's own in the same
  // folder, and a delete of its own there: the outside one is still seen.
  sb.write("c/DIR/Outside.txt", "o");
  ASSERT_EQ(0, dos_create("C:\\DIR\\MINE.TXT", 0, &h));
  dos_close(h);
  EXPECT_EQ("DIR/Outside.txt", found("C:\\DIR\\OUTSIDE.TXT"));
  sb.write("c/DIR/second.txt", "o");
  ASSERT_EQ(0, dos_delete("C:\\DIR\\MINE.TXT"));
  EXPECT_EQ("DIR/second.txt", found("C:\\DIR\\SECOND.TXT"));
  EXPECT_EQ("-", found("C:\\DIR\\MINE.TXT"));
}

INSTANTIATE_TEST_SUITE_P(WatchedAndStamped, DirIndex, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return p.param ? "Watched" : "Stamped";
                         });

}  // namespace
