#include "platform/machine/diskscan.h"

#include <gtest/gtest.h>

#include "platform/disk/fatwrite.h"
#include "platform/disk/imagewrite.h"
#include "platform/disk/testutil_archive.h"
#include "platform/disk/testutil_disk.h"
#include "tests/support/testutil.h"

namespace {

// A formatted 2HD disk: the flat sectors, or the same as D88.
std::string disk(bool d88) {
  FatWriter w;
  EXPECT_EQ(fatw_format(&w, FAT_LAYOUT_2HD), FATW_OK);
  std::vector<uint8_t> out = w.image;
  if (d88) {
    EXPECT_EQ(image_write_d88(w.image.data(), w.image.size(), fatw_geometry(&w), {}, &out), 0);
  }
  return std::string(out.begin(), out.end());
}

struct Listed {
  std::string name, archive, member;
  bool folder;
  bool said;   // no disk, with a reason
};

std::vector<Listed> listed(const DriveConfig& d, const std::string& root) {
  std::vector<Listed> out;
  EXPECT_EQ(d.sources.size(), d.disks.size());
  EXPECT_EQ(d.disk_part.size(), d.disks.size());
  for (size_t k = 0; k < d.disks.size() && k < d.sources.size(); k++) {
    const DiskSource& s = d.sources[k];
    out.push_back({d.disks[k], s.archive.empty() ? "" : s.archive.substr(root.size() + 1), s.member, s.folder,
                   !s.no_disk.empty()});
  }
  return out;
}

bool operator==(const Listed& a, const Listed& b) {
  return a.name == b.name && a.archive == b.archive && a.member == b.member && a.folder == b.folder &&
         a.said == b.said;
}
std::ostream& operator<<(std::ostream& o, const Listed& l) {
  return o << "{" << l.name << " " << l.archive << ":" << l.member << (l.folder ? " folder" : "")
           << (l.said ? " said" : "") << "}";
}

// Every kind of entry of a floppy folder side by side.
TEST(DiskScan, WhichEntriesAreDisks) {
  Sandbox box;
  box.write("set/disk1/KMADSKNO.TXT", "#    1\r\n");
  box.write("set/disk1/fd.hdm", disk(false));          // a disk's own file: not looked into
  box.mkdir("set/empty");                               // a folder disk without an ID file
  box.write("set/myset/fd2.d88", disk(true));           // a folder of disks
  box.write("set/myset/raw.bin", disk(false));          // ... an image by its content
  box.write("set/myset/readme.txt", "about my set");    // ... counted
  box.write("set/disk3.bin", disk(false));              // an image by its content
  box.write("set/broken.d88", "no image");              // an image name: listed, said later
  box.write("set/notes.txt", "notes");                  // counted
  box.write("set/bad.zip", "no zip at all");            // an archive that does not read: said
  ASSERT_TRUE(test_write_archive(box.path("set/empty.zip"), "zip", {{"readme.txt", "x"}}));
  ASSERT_TRUE(test_write_archive(box.path("set/fd.zip"), "zip",
                                 {{"fd4.d88", disk(true)},
                                  {"image.bin", disk(false)},
                                  {"text.txt", "counted"},
                                  {"disk5/KMADSKNO.TXT", "#    5\r\n"},
                                  {"disk5/DATA/X.KMA", "x"},
                                  {"more/fd6.d88", disk(true)}}));
  // One folder that holds the whole archive is looked into.
  ASSERT_TRUE(test_write_archive(box.path("set/wrap.tar.gz"), "tar.gz",
                                 {{"backup/disk7/KMADSKNO.TXT", "#    7\r\n"}, {"backup/disk8/KMADSKNO.TXT", "#    8\r\n"}}));
  ASSERT_TRUE(test_write_archive(box.path("set/fd9.d88.gz"), "gz", {{"data", disk(true)}}));

  DriveConfig d;
  diskscan_folder(box.path("set"), &d);
  const std::vector<Listed> want = {
      {"bad.zip", "bad.zip", "", false, true},
      {"broken.d88", "", "", false, false},
      {"disk1", "", "", false, false},
      {"disk3.bin", "", "", false, false},
      {"empty", "", "", false, false},
      {"empty.zip", "empty.zip", "", false, true},
      {"fd.zip/disk5", "fd.zip", "disk5", true, false},
      {"fd.zip/fd4.d88", "fd.zip", "fd4.d88", false, false},
      {"fd.zip/image.bin", "fd.zip", "image.bin", false, false},
      {"fd.zip/more/fd6.d88", "fd.zip", "more/fd6.d88", false, false},
      {"fd9.d88", "fd9.d88.gz", "fd9.d88", false, false},
      {"myset/fd2.d88", "", "", false, false},
      {"myset/raw.bin", "", "", false, false},
      {"wrap.tar.gz/backup/disk7", "wrap.tar.gz", "backup/disk7", true, false},
      {"wrap.tar.gz/backup/disk8", "wrap.tar.gz", "backup/disk8", true, false},
  };
  EXPECT_EQ(listed(d, box.path("set")), want);
  EXPECT_EQ(d.other_files, 4);   // notes.txt, myset/readme.txt, fd.zip's text.txt and empty.zip's readme.txt
  EXPECT_TRUE(disk_name_is_said("X.D77"));
  EXPECT_TRUE(disk_name_is_said("set.tgz"));
  EXPECT_FALSE(disk_name_is_said("notes.txt"));
}

}  // namespace
