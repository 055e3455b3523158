// The handed disk listing as the child reads it: the form written is the
// form read, and a text that is damaged, stale, or names a host path
// outside the drive is not taken: the child lists the folder itself.
#include "platform/machine/diskhand.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/fdwrite.h"
#include "tests/support/reset.h"
#include "tests/support/testutil.h"

namespace {

// A drive of three disks over a sandbox folder, and its text as the parent
// writes it.
struct Handed {
  Sandbox box;
  std::string path;
  DriveConfig d;
  std::string text;

  Handed() {
    box.write("set/disk1/KMADSKNO.TXT", "#    1\r\n");
    box.write("set/disk2/KMADSKNO.TXT", "#    2\r\n");
    path = box.path("set");
    d.disks = {"box/fd3.d88", "disk1", "two.d88#2", "fd.zip/fd4.d88"};
    d.disk_part = {0, 0, 2, 0};
    d.sources.resize(4);
    d.sources[3].archive = path + "/fd.zip";
    d.sources[3].member = "fd4.d88";
    d.other_files = 3;
    DiskHandStamp stamp;
    EXPECT_TRUE(diskhand_stamp(path, &stamp));
    text = diskhand_head() + diskhand_block("/elsewhere", false, stamp, DriveConfig()) +
           diskhand_block(path, false, stamp, d);
  }
  // The text with the first `from` after `after` made `to`.
  std::string with(const std::string& after, const std::string& from, const std::string& to) const {
    std::string t = text;
    const size_t at = t.find(from, t.find(after));
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? t : t.replace(at, from.size(), to);
  }
};

TEST(DiskHand, TheChildReadsWhatTheParentWrote) {
  reset_all_state();
  Handed h;
  DriveConfig got;
  ASSERT_EQ(diskhand_parse(h.text, h.path, &got), DISKHAND_OK);
  EXPECT_EQ(got.disks, h.d.disks);
  EXPECT_EQ(got.disk_part, h.d.disk_part);
  EXPECT_EQ(got.sources[3].archive, h.path + "/fd.zip");
  EXPECT_EQ(got.sources[3].member, "fd4.d88");
  EXPECT_EQ(got.other_files, 3);
  EXPECT_EQ(diskhand_parse(h.text, h.path + "x", &got), DISKHAND_NONE);
  // The folder changed since: stale.
  h.box.mkdir("set/disk9");
  EXPECT_EQ(diskhand_parse(h.text, h.path, &got), DISKHAND_STALE);
}

TEST(DiskHand, ADamagedTextOrAPathOutsideTheDriveIsNotTaken) {
  reset_all_state();
  Handed h;
  const std::string disk1 = "disk =disk1 0 ";
  const std::string zip = "=" + h.path + "/fd.zip";
  const std::vector<std::string> damaged = {
      "",
      h.text.substr(0, h.text.size() - 1),                            // the last line cut
      h.text.substr(0, h.text.find("disk =disk1")),                   // fewer disks than counted
      h.with("", "VDSK 1", "VDSK 2"),
      h.with("", "drive", "drives"),
      h.with(h.path + " folder", " 4\n", " 9999999999\n"),           // far more disks than the lines
      h.with(h.path + " folder", " 3 4\n", " x 4\n"),
      h.with("", disk1, "disk =..%2Fetc 0 "),
      h.with("", disk1, "disk =.. 0 "),
      h.with("", disk1, "disk =. 0 "),
      h.with("", disk1, "disk =%2Fetc 0 "),
      h.with("", disk1, "disk =a%2Fb%2Fc 0 "),
      h.with("", disk1, "disk =box%2F.. 0 "),
      h.with("", disk1, "disk =disk1%00 0 "),
      h.with("", disk1, "disk =disk1%G0 0 "),
      h.with("", disk1, "disk =disk1 2 "),                           // part 2 of no "#2"
      h.with("", "two.d88#2 2", "two.d88#2 3"),
      h.with("", "disk =disk1 0 = =", "disk =disk1 0 =%2Fetc%2Fx.zip ="),   // an archive elsewhere
      h.with("", zip, "=" + h.path + "/../fd.zip"),
      h.with("", zip, "=" + h.path + "/sub/fd.zip"),
      h.with("", zip, "=" + h.path),
      h.with("", zip + " =fd4.d88", zip + " ="),                      // no member
      h.with("", "disk =disk1 0 = = 0", "disk =disk1 0 = = 2"),
      h.with("", "disk =disk1 0 = = 0 =", "disk =disk1 0 = = 0 = extra"),
  };
  for (size_t i = 0; i < damaged.size(); i++) {
    DriveConfig got;
    got.disks = {"as it was"};
    EXPECT_EQ(diskhand_parse(damaged[i], h.path, &got), DISKHAND_MALFORMED) << i << ": " << damaged[i];
    EXPECT_EQ(got.disks, std::vector<std::string>{"as it was"}) << i;
  }

  // Handed in the memory file VELKO_DISKSCAN names: the damaged one is not
  // taken, and the drive is the folder's own listing.
  for (const std::string& text : {damaged[7], h.text}) {
    const int fd = memfd_create("test-diskscan", 0);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(fd_write_all(fd, text));
    diskhand_reset_state();
    setenv(kDiskHandVariable, ("/proc/self/fd/" + std::to_string(fd)).c_str(), 1);
    DriveConfig d;
    std::string why;
    ASSERT_EQ(machine_floppy_drive(h.path, &d, &why), 0) << why;
    unsetenv(kDiskHandVariable);
    close(fd);
    if (text == h.text)
      EXPECT_EQ(d.disks, h.d.disks);
    else
      EXPECT_EQ(d.disks, (std::vector<std::string>{"disk1", "disk2"}));
  }
  // Only a descriptor of this process is looked at.
  diskhand_reset_state();
  setenv(kDiskHandVariable, h.box.path("set/disk1/KMADSKNO.TXT").c_str(), 1);
  DriveConfig d;
  EXPECT_FALSE(diskhand_take(h.path, &d));
  unsetenv(kDiskHandVariable);
  reset_all_state();
}

}  // namespace
