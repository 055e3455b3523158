// Restores stopped in the middle of a large member: velko-lha ended by a
// signal, and velko ended (SIGTERM, SIGKILL) while velko-lha writes for it.
// The old target must stay as it was, and no temporary file may be left
// once the next run has written beside it.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tools/mkset/lzhpack.h"

namespace {

using namespace e2e;

// Large enough that writing it takes a good part of a second.
const size_t kBig = 32u << 20;

// The entries of a folder named like velko-lha's temporary files.
std::vector<std::string> lha_temps(const std::string& folder) {
  std::vector<std::string> out;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name).rfind("LHA$", 0) == 0) out.push_back(e->d_name);
    closedir(d);
  }
  return out;
}

// A process is gone when it is no longer there or only a zombie.
bool gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// Waits (polling every millisecond) until a temporary file is there; false
// when the process ended first or ten seconds went by.
bool temp_appears(const std::string& folder, pid_t pid) {
  for (int i = 0; i < 10000 && !gone(pid); i++) {
    if (!lha_temps(folder).empty()) return true;
    usleep(1000);
  }
  return false;
}

// The children of a process.
std::vector<pid_t> children_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<pid_t> out;
  pid_t child;
  while (in >> child) out.push_back(child);
  return out;
}

// C: holds the archive with BIG.DAT, D: an older BIG.DAT that a finished
// extraction would replace.
class StoppedE2E : public ::testing::Test {
 protected:
  Sandbox box;
  std::string big;

  void SetUp() override {
    box.mkdir("c");
    box.mkdir("d");
    box.write("velko.toml", "[drive.C]\ndir = \"c\"\n[drive.D]\ndir = \"d\"\n");
    big.assign(kBig, 'N');
    LzhMember m;
    m.name = "BIG.DAT";
    m.data = big;
    m.stamp = lzhpack_dos_stamp(960315, 120000);
    std::string archive, error;
    ASSERT_EQ(lzhpack_stored({m}, 1, &archive, &error), LZHPACK_OK) << error;
    box.write("c/BIG.LZH", archive);
    box.write("d/BIG.DAT", "old");
  }
  pid_t start_lha() {
    Child child;
    child.argv = {kLha, "x", "-a1n1c", "C:\\BIG.LZH", "D:\\"};
    child.env = host_environment({"VELKO_MACHINE=" + box.path("velko.toml")});
    child.dir = box.root;
    return start_child(child);
  }
};

TEST_F(StoppedE2E, LhaEndedBySignalsLeavesTheOldTarget) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    const pid_t pid = start_lha();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(temp_appears(box.path("d"), pid));
    kill(pid, sig);
    EXPECT_EQ(wait_exit(pid, 10000), -1) << "ended by the signal, not done";
    EXPECT_EQ(box.read("d/BIG.DAT"), "old");
    EXPECT_TRUE(lha_temps(box.path("d")).empty());
  }
  // SIGKILL leaves its temporary file; the next run removes it first.
  const pid_t pid = start_lha();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(temp_appears(box.path("d"), pid));
  kill(pid, SIGKILL);
  EXPECT_EQ(wait_exit(pid, 10000), -1);
  EXPECT_EQ(box.read("d/BIG.DAT"), "old");
  EXPECT_EQ(lha_temps(box.path("d")).size(), 1u);
  EXPECT_EQ(wait_exit(start_lha(), 60000), 0);
  EXPECT_TRUE(lha_temps(box.path("d")).empty());
  EXPECT_TRUE(box.read("d/BIG.DAT") == big);
}

TEST_F(StoppedE2E, VelkoEndedWhileItsLhaWrites) {
  // A format-0 set of one archive with BIG.DAT for C:, where an older one is.
  box.write("velko.toml",
            "[machine]\nprogram = 'C:\\KOLMA\\VELKO.EXE'\n"
            "[environment]\nTMP = 'T:\\'\n"
            "[drive.C]\ndir = \"c\"\n[drive.T]\ndir = \"t\"\n[drive.E]\nfloppy = \"disks\"\n");
  box.mkdir("t");
  write_kolma_cfg(box, {});
  ProgramRun made = make_set(box, "format = 0\n[[disk]]\nfolder = \"disk1\"\n[[file]]\n"
                                  "path = 'C:\\BIG.DAT'\nsize = " + std::to_string(kBig) +
                                  "\nbyte = 0x4E\narchive = 1\n");
  ASSERT_EQ(made.status, 0) << made.err;
  for (int sig : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(sig);
    box.write("c/BIG.DAT", "old");
    const timespec older[2] = {{utc(1990, 1, 1, 0, 0, 0), 0}, {utc(1990, 1, 1, 0, 0, 0), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, box.path("c/BIG.DAT").c_str(), older, 0), 0);
    Child velko;
    velko.argv = {kVelko};
    velko.env = host_environment({"VELKO_DISPLAY=headless",
                                  "VELKO_MACHINE=" + box.path("velko.toml"),
                                  "VELKO_TRANSCRIPT=" + box.path("transcript.txt"), "VELKO_KEYS="});
    velko.dir = box.root;
    const pid_t pid = start_child(velko);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(temp_appears(box.path("c"), pid)) << read_file(box.path("transcript.txt"));
    const std::vector<pid_t> lha = children_of(pid);
    ASSERT_EQ(lha.size(), 1u);
    kill(pid, sig);
    wait_exit(pid, 10000);
    // The machine's LHA ends with it: its file goes, the old target stays.
    EXPECT_TRUE(wait_until([&] { return gone(lha[0]); }, 10000));
    EXPECT_TRUE(lha_temps(box.path("c")).empty());
    EXPECT_EQ(box.read("c/BIG.DAT"), "old");
  }
}

}  // namespace
