// The images in the slots handed to a child, from both sides in one
// process: the child mounts the bytes the parent's mount read, whatever is
// done to the file meanwhile, as long as the file is what it was; it reads
// the file itself when the file is no longer that, or when what it is
// handed is no sealed image.
#include "platform/dos/imageshare.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/disk/fatwrite.h"
#include "platform/disk/imagewrite.h"
#include "platform/dos/dos.h"
#include "platform/dos/imagedrive.h"
#include "tests/support/reset.h"
#include "tests/support/testutil.h"

namespace {

// A D88 disk whose ID file names disk `number` (the same size for every
// number).
std::string d88(int number) {
  FatWriter w;
  EXPECT_EQ(fatw_format(&w, FAT_LAYOUT_2HD), FATW_OK);
  const std::string id = "K" + std::to_string(number) + "        0 D               2\r\n";
  EXPECT_EQ(fatw_add_file(&w, "KMADSKNO.TXT", id.data(), uint32_t(id.size()), fatw_date(1996, 3, 15),
                          fatw_time(23, 15, 2), 0x20),
            FATW_OK);
  std::vector<uint8_t> out;
  EXPECT_EQ(image_write_d88(w.image.data(), w.image.size(), fatw_geometry(&w), {}, &out), 0);
  return std::string(out.begin(), out.end());
}

std::string id_on(char drive) {
  const std::string path = std::string(1, drive) + ":\\KMADSKNO.TXT";
  int h = -1;
  if (dos_open(path.c_str(), DOS_OPEN_READ, &h) != 0) return "(none)";
  char buf[64];
  uint32_t done = 0;
  dos_read(h, buf, sizeof buf, &done);
  dos_close(h);
  return std::string(buf, std::min<uint32_t>(done, 2));
}

// Writes `bytes` over the file where it stands (the same inode), cut to
// their length, and gives it back the modification time it had.
void rewrite_keeping_time(const std::string& path, const std::string& bytes) {
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  const int fd = open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
  ASSERT_EQ(ftruncate(fd, off_t(bytes.size())), 0);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(futimens(fd, times), 0);
  close(fd);
}

// The machine: E: and F: over set/, disk1.d88 in E:.
struct TwoDrives : Sandbox {
  std::string image;
  void begin() {
    mkdir("c");
    write("set/disk1.d88", d88(1));
    image = path("set/disk1.d88");
    ASSERT_EQ(start("[drive.C]\ndir = 'c'\n[drive.E]\nfloppy = 'set'\ninserted = 'disk1.d88'\n"
                    "[drive.F]\nfloppy = 'set'\n"),
              0);
  }
  // What a child given `word` reads of disk1.d88 mounted in its F:.
  std::string childs_id(const std::string& word) {
    setenv(kImageShareVariable, word.substr(word.find('=') + 1).c_str(), 1);
    std::string reason;
    const int rc = imagedrive_mount('F', image, &reason);
    unsetenv(kImageShareVariable);
    return rc == IMAGEDRIVE_OK ? id_on('F') : "no disk: " + reason;
  }
};

TEST(ImageShare, TheChildMountsTheParentsBytesWhileTheFileIsWhatItWas) {
  reset_all_state();
  TwoDrives box;
  box.begin();
  ASSERT_EQ(id_on('E'), "K1");
  const std::string word = imagedrive_share();
  ASSERT_EQ(word.rfind(std::string(kImageShareVariable) + "=", 0), 0u) << word;
  // The next child is handed the same memory file while the disk stays in.
  imageshare_unpublish();
  EXPECT_EQ(imagedrive_share(), word);

  // Rewritten where it stands with its time put back: to a look at its
  // status the file is what it was, and the child mounts the parent's
  // bytes, not the file's.
  rewrite_keeping_time(box.image, d88(2));
  EXPECT_EQ(box.childs_id(word), "K1");
  // Only the handed disk of the file is taken from it.
  DiskImage other;
  EXPECT_FALSE(imageshare_open(box.image, 1, &other));

  // Cut short (its time put back): the parent's disk reads on, and the
  // child, seeing another size, reads the file itself.
  rewrite_keeping_time(box.image, d88(2).substr(0, 4096));
  EXPECT_EQ(id_on('E'), "K1");
  DiskImage cut;
  ASSERT_EQ(image_open(box.image.c_str(), &cut), IMAGE_NO_DISK);
  EXPECT_EQ(box.childs_id(word), "no disk: " + cut.reason);

  // Written anew: the child reads the new disk.
  box.write("set/disk1.d88", d88(2));
  struct timespec later[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, box.image.c_str(), later, 0), 0);
  EXPECT_EQ(box.childs_id(word), "K2");
  EXPECT_EQ(id_on('E'), "K1");
  imageshare_unpublish();
  reset_all_state();
}

// A word that names a descriptor of anything but a sealed memory file (here
// the image file itself, which anyone may cut short under a mapping), or
// that is malformed, is not taken: the child reads the file.
TEST(ImageShare, NothingButASealedImageIsTaken) {
  reset_all_state();
  TwoDrives box;
  box.begin();
  struct stat st;
  ASSERT_EQ(stat(box.image.c_str(), &st), 0);
  const int plain = open(box.image.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(plain, 0);
  const std::string stamp = std::to_string(st.st_dev) + "," + std::to_string(st.st_ino) + "," +
                            std::to_string(st.st_size) + "," + std::to_string(st.st_mtim.tv_sec) + "," +
                            std::to_string(st.st_mtim.tv_nsec) + ",";
  const std::string word = imagedrive_share();
  const std::string handed_fd = word.substr(word.find('=') + 1, word.find(',') - word.find('=') - 1);
  rewrite_keeping_time(box.image, d88(2));   // what the child reads when it reads the file
  const struct {
    std::string word;
    const char* seen;
  } kCases[] = {
      {"=" + std::to_string(plain) + ",0," + stamp + box.image, "K2"},   // the image file's own descriptor
      {"=" + handed_fd + ",0," + stamp + box.image, "K1"},               // the handed one: taken
      {"=" + handed_fd + ",0," + stamp + "relative/disk1.d88", "K2"},
      {"=" + handed_fd + ",0," + stamp.substr(0, stamp.size() - 1), "K2"},   // no path
      {"=" + handed_fd + ",0," + stamp + box.image + " junk", "K2"},      // one word malformed: none taken
      {"=x," + stamp + box.image, "K2"},
  };
  for (const auto& c : kCases) EXPECT_EQ(box.childs_id(kImageShareVariable + c.word), c.seen) << c.word;
  EXPECT_TRUE(fcntl(plain, F_GETFD) & FD_CLOEXEC);   // left as it was
  close(plain);
  imageshare_unpublish();
  reset_all_state();
}

}  // namespace
