// velko stopped in the middle of copying a large stored file of a format-2
// set to a target that an older file holds: the old target must stay as it
// was, and no temporary file may be left beside it.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

using namespace e2e;

// Large enough that the copy takes a good part of a second.
const size_t kBig = 256u << 20;
const char kByte = 0x4E;

// The entries of a folder named like the file copy's temporary files.
std::vector<std::string> copy_temps(const std::string& folder) {
  std::vector<std::string> out;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name.size() == 12 && name.rfind("VELK", 0) == 0 && name.compare(8, 4, ".$$$") == 0)
        out.push_back(name);
    }
    closedir(d);
  }
  return out;
}

// True when the host file holds `size` bytes, each `byte`.
bool holds_only(const std::string& path, size_t size, char byte) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> block(1 << 20);
  size_t total = 0;
  while (in.read(block.data(), std::streamsize(block.size())) || in.gcount() > 0) {
    for (std::streamsize i = 0; i < in.gcount(); i++)
      if (block[size_t(i)] != byte) return false;
    total += size_t(in.gcount());
  }
  return total == size;
}

// Waits (polling every millisecond) until a temporary file is there; false
// when the process ended first or ten seconds went by.
bool temp_appears(const std::string& folder, pid_t pid) {
  for (int i = 0; i < 10000; i++) {
    if (!copy_temps(folder).empty()) return true;
    int status;
    if (waitpid(pid, &status, WNOHANG) == pid) return false;
    usleep(1000);
  }
  return false;
}

class CopyStoppedE2E : public ::testing::Test {
 protected:
  Sandbox box;

  // A format-2 set of one disk with BIG.DAT for C:.
  void SetUp() override {
    box.mkdir("t");
    box.write("velko.toml",
              "[machine]\nprogram = 'C:\\KOLMA\\VELKO.EXE'\n"
              "[environment]\nTMP = 'T:\\'\n"
              "[drive.C]\ndir = \"c\"\n[drive.T]\ndir = \"t\"\n[drive.E]\nfloppy = \"disks\"\n");
    write_kolma_cfg(box, {});
    ProgramRun made = make_set(box, "format = 2\n[[disk]]\nfolder = \"disk1\"\n[[file]]\n"
                                    "path = 'C:\\BIG.DAT'\nsize = " + std::to_string(kBig) +
                                    "\nbyte = 0x4E\n");
    ASSERT_EQ(made.status, 0) << made.err;
  }
  // An older BIG.DAT at the target, which the restore replaces.
  void old_target() {
    box.write("c/BIG.DAT", "old");
    const timespec older[2] = {{utc(1990, 1, 1, 0, 0, 0), 0}, {utc(1990, 1, 1, 0, 0, 0), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, box.path("c/BIG.DAT").c_str(), older, 0), 0);
  }
  pid_t start_velko() {
    Child velko;
    velko.argv = {kVelko};
    velko.env = host_environment({"VELKO_DISPLAY=headless",
                                  "VELKO_MACHINE=" + box.path("velko.toml"),
                                  "VELKO_TRANSCRIPT=" + box.path("transcript.txt"), "VELKO_KEYS="});
    velko.dir = box.root;
    return start_child(velko);
  }
};

TEST_F(CopyStoppedE2E, SignalsEndTheRunAndTheNewFileGoesWithIt) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    old_target();
    const pid_t pid = start_velko();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(temp_appears(box.path("c"), pid)) << read_file(box.path("transcript.txt"));
    kill(pid, sig);
    // Ended the DOS way, at the copy's next read or write.
    EXPECT_EQ(wait_exit(pid, 10000), 130);
    EXPECT_NE(read_file(box.path("transcript.txt")).find("=== break ==="), std::string::npos);
    EXPECT_TRUE(box.read("c/BIG.DAT") == "old") << "the old target was replaced";
    EXPECT_TRUE(copy_temps(box.path("c")).empty());
  }
}

TEST_F(CopyStoppedE2E, KilledLeavesTheOldTarget) {
  old_target();
  const pid_t pid = start_velko();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(temp_appears(box.path("c"), pid)) << read_file(box.path("transcript.txt"));
  kill(pid, SIGKILL);
  EXPECT_EQ(wait_exit(pid, 10000), -1);
  EXPECT_TRUE(box.read("c/BIG.DAT") == "old") << "the old target was replaced";
  EXPECT_EQ(copy_temps(box.path("c")).size(), 1u);
  // The next run restores the file.
  EXPECT_EQ(wait_exit(start_velko(), 60000), 0) << read_file(box.path("transcript.txt"));
  EXPECT_TRUE(holds_only(box.path("c/BIG.DAT"), kBig, kByte));
}

}  // namespace
