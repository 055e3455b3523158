#include "platform/dos/tempfiles.h"

#include <gtest/gtest.h>

#include "tests/support/testutil.h"

TEST(TempFiles, StaleOnesGoOncePerFolderAndOnlyOnFixedDrives) {
  Sandbox sb;
  sb.write("c/DOC/LHA$0000.TMP", "stale");
  sb.write("c/DOC/VELK9999.$$$", "stale");
  sb.write("set/disk1/LHA$0000.TMP", "on the backup disk");
  ASSERT_EQ(0, sb.start("[drive.C]\ndir = \"c\"\n[drive.E]\nfloppy = \"set\"\ninserted = \"disk1\"\n"
                        "readonly = false\n"));
  EXPECT_EQ(temp_remove_stale("E:\\X.TXT"), 0);
  EXPECT_TRUE(sb.exists("set/disk1/LHA$0000.TMP"));
  EXPECT_EQ(temp_remove_stale("C:\\DOC\\X.TXT"), 2);
  EXPECT_FALSE(sb.exists("c/DOC/LHA$0000.TMP"));
  // A file of ours made later in the same folder is this process's own.
  sb.write("c/DOC/LHA$0001.TMP", "ours");
  EXPECT_EQ(temp_remove_stale("C:\\DOC\\Y.TXT"), 0);
  EXPECT_TRUE(sb.exists("c/DOC/LHA$0001.TMP"));
  // The current directory when the path has no directory part.
  sb.write("c/LHA$0002.TMP", "stale");
  EXPECT_EQ(temp_remove_stale("Z.TXT"), 1);
  EXPECT_FALSE(sb.exists("c/LHA$0002.TMP"));
}
