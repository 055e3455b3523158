// The disk listing a parent hands its child, from both sides in one
// process: the child takes it while it is current, the parent makes it
// anew after a change its watches saw, and a change the child's own stamp
// sees makes the child list the folder itself.
#include "platform/dos/diskshare.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/disk/fatwrite.h"
#include "platform/disk/imagewrite.h"
#include "platform/disk/testutil_archive.h"
#include "platform/machine/diskhand.h"
#include "platform/machine/machine.h"
#include "tests/support/reset.h"
#include "tests/support/testutil.h"

namespace {

std::string d88() {
  FatWriter w;
  EXPECT_EQ(fatw_format(&w, FAT_LAYOUT_2HD), FATW_OK);
  std::vector<uint8_t> out;
  EXPECT_EQ(image_write_d88(w.image.data(), w.image.size(), fatw_geometry(&w), {}, &out), 0);
  return std::string(out.begin(), out.end());
}

// The disks of a drive as one line each: name, part, archive, member.
std::vector<std::string> rows(const DriveConfig& d) {
  std::vector<std::string> out;
  for (size_t k = 0; k < d.disks.size(); k++)
    out.push_back(d.disks[k] + " " + std::to_string(d.disk_part[k]) + " " + d.sources[k].archive + ":" +
                  d.sources[k].member);
  out.push_back("others " + std::to_string(d.other_files));
  return out;
}

// What a child of this machine makes of its drive E: with the environment
// word the parent handed.
std::vector<std::string> childs_view(const std::string& word) {
  diskhand_reset_state();   // a new process: the handed file not read yet
  setenv(kDiskHandVariable, word.substr(word.find('=') + 1).c_str(), 1);
  DriveConfig d;
  std::string why;
  EXPECT_EQ(machine_floppy_drive(machine.drives[4].floppy, &d, &why), 0) << why;
  unsetenv(kDiskHandVariable);
  diskhand_reset_state();
  return rows(d);
}

std::vector<std::string> listed_now(const std::string& folder) {
  DriveConfig d;
  std::string why;
  EXPECT_EQ(machine_floppy_drive(folder, &d, &why), 0) << why;
  return rows(d);
}

TEST(DiskShare, TheChildTakesTheListingWhileItIsCurrentAndListsItselfOtherwise) {
  reset_all_state();
  Sandbox box;
  box.write("set/disk1/KMADSKNO.TXT", "#    1\r\n");
  box.mkdir("set/plain");                        // a disk without an ID file
  box.write("set/box/fd3.d88", d88());           // a folder of disks
  box.write("set/two.d88", d88() + d88());       // a file of two disks
  box.write("set/notes.txt", "counted");
  ASSERT_TRUE(test_write_archive(box.path("set/fd.zip"), "zip", {{"fd4.d88", d88()}}));
  ASSERT_EQ(box.start("[drive.C]\ndir = \".\"\n[drive.E]\nfloppy = \"set\"\n"), 0);
  const std::vector<std::string> parents = rows(machine.drives[4]);
  ASSERT_EQ(parents.size(), 7u);
  EXPECT_EQ(parents[4], "two.d88#1 1 :");

  const std::string word = diskshare_publish();
  ASSERT_EQ(word.rfind(std::string(kDiskHandVariable) + "=/proc/self/fd/", 0), 0u) << word;
  EXPECT_EQ(childs_view(word), parents);
  diskshare_unpublish();

  // A file put into the disk without an ID file makes it a folder of disks.
  // The folder of the set is as it was: a child handed the earlier listing
  // takes it (it has not listed the folder itself) ...
  box.write("set/plain/fd5.d88", d88());
  const std::vector<std::string> now = listed_now(box.path("set"));
  ASSERT_NE(now, parents);
  EXPECT_EQ(childs_view(word), parents);
  // ... but the parent's watch saw the change: the next child is handed the
  // listing as it is now.
  const std::string again = diskshare_publish();
  EXPECT_EQ(childs_view(again), now);
  diskshare_unpublish();

  // A change of the set's folder after the listing was handed: the child's
  // stamp of the folder tells, and it lists the folder itself.
  box.mkdir("set/disk6");
  EXPECT_EQ(childs_view(again), listed_now(box.path("set")));
  EXPECT_NE(childs_view(again), now);
  reset_all_state();
}

// A drive that is an archive is kept by the archive's stamp.
TEST(DiskShare, AnArchiveDriveIsHandedUntilTheArchiveChanges) {
  reset_all_state();
  Sandbox box;
  ASSERT_TRUE(test_write_archive(box.path("set.zip"), "zip", {{"fd1.d88", d88()}}));
  ASSERT_EQ(box.start("[drive.C]\ndir = \".\"\n[drive.E]\nfloppy = \"set.zip\"\n"), 0);
  const std::string word = diskshare_publish();
  EXPECT_EQ(childs_view(word), rows(machine.drives[4]));
  diskshare_unpublish();
  ASSERT_TRUE(test_write_archive(box.path("set.zip"), "zip", {{"fd1.d88", d88()}, {"fd2.d88", d88()}}));
  EXPECT_EQ(childs_view(word).size(), 3u);   // its own listing: two disks
  EXPECT_EQ(childs_view(diskshare_publish()).size(), 3u);
  reset_all_state();
}

}  // namespace
