#include "platform/dos/drive.h"

#include <gtest/gtest.h>

#include "platform/disk/fatwrite.h"
#include "platform/disk/imagewrite.h"
#include "platform/disk/testutil_disk.h"
#include "platform/dos/floppy.h"
#include "tests/support/testutil.h"

namespace {

// The registration hands each drive to the kind that serves it now: a floppy
// drive goes from the image disk to the host folder and back as its slot
// changes, and the kind's look up is the one the containment routine takes.
TEST(DriveKinds, EachDriveIsServedByTheKindOfWhatItHoldsNow) {
  Sandbox sb;
  FatWriter w;
  disk_make_sample(&w, FAT_LAYOUT_2HD);
  std::vector<uint8_t> d88;
  ASSERT_EQ(image_write_d88(w.image.data(), w.image.size(), fatw_geometry(&w),
                            D88Options{"", nullptr, false}, &d88),
            0);
  sb.mkdir("c");
  sb.mkdir("set/disk2");
  sb.write("set/disk1.d88", std::string(d88.begin(), d88.end()));
  sb.write("set/disk2/ONE.TXT", "1");
  ASSERT_EQ(sb.start("[drive.C]\ndir = 'c'\n[drive.E]\nfloppy = 'set'\ninserted = 'disk1.d88'\n"), 0);

  EXPECT_EQ(drive_ops_of('C'), &kDriveHost);
  EXPECT_EQ(drive_ops_of('Z'), &kDriveZ);
  EXPECT_EQ(drive_ops_of('E'), &kDriveImage);
  ASSERT_EQ(floppy_insert('E', "disk2"), 0);
  EXPECT_EQ(drive_ops_of('E'), &kDriveHost);
  HostPath hp;
  ASSERT_EQ(host_path_resolve("E:\\one.txt", &hp), 0);
  EXPECT_TRUE(hp.exists);
  EXPECT_EQ(hp.host_path, hp.drive_root + "/ONE.TXT");
  ASSERT_EQ(floppy_insert('E', "disk1.d88"), 0);
  EXPECT_EQ(drive_ops_of('E'), &kDriveImage);
  ASSERT_EQ(host_path_resolve("E:\\one.txt", &hp), 0);
  EXPECT_FALSE(hp.exists);
  EXPECT_TRUE(hp.host_path.empty());
}

}  // namespace
