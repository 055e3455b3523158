// Restores stopped in the middle of a large file: velko-lha ended by a
// signal, velko ended (SIGTERM, SIGKILL) while velko-lha writes for it, and
// velko ended while it copies a stored file itself. The old target must
// stay as it was, and no temporary file may be left once the run has ended
// by a signal, or once the next run has written beside it.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tools/mkset/lzhpack.h"

namespace {

using namespace e2e;

// Large enough that writing it takes a good part of a second: a member for
// velko-lha, and a stored file for velko's own copy (which is faster).
const size_t kBig = 32u << 20;
const size_t kBigCopy = 256u << 20;

// The beginnings of our temporary files' names: velko-lha's (LHA$nnnn.TMP)
// and the file copy's (VELKnnnn.$$$).
const char kLhaTemp[] = "LHA$";
const char kCopyTemp[] = "VELK";

// A user's files that merely bear our temporary names: no run may touch them.
const char* const kUserFiles[] = {"LHA$0002.TMP", "lha$0003.tmp", "VELK0002.$$$"};

bool is_user_file(const std::string& name) {
  for (const char* u : kUserFiles)
    if (name == u) return true;
  return false;
}

// Puts the user's files into a folder.
void put_user_files(const Sandbox& box, const std::string& folder) {
  for (const char* u : kUserFiles) box.write(folder + "/" + u, std::string("user's ") + u);
}

// True when the user's files in the folder hold their bytes.
bool user_files_kept(const Sandbox& box, const std::string& folder) {
  for (const char* u : kUserFiles)
    if (box.read(folder + "/" + u) != std::string("user's ") + u) return false;
  return true;
}

// The entries of a folder named like one kind of our temporary files, the
// user's files left out.
std::vector<std::string> temps(const std::string& folder, const std::string& kind = kLhaTemp) {
  std::vector<std::string> out;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name.size() == 12 && name.rfind(kind, 0) == 0 && !is_user_file(name))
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

// A process is gone when it is no longer there or only a zombie.
bool gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// Waits (polling every millisecond) until a temporary file is there and
// being written (its first bytes are in: it was entered in the journal with
// its device and inode before that); false when the process ended first or
// ten seconds went by.
bool temp_appears(const std::string& folder, pid_t pid, const std::string& kind = kLhaTemp) {
  for (int i = 0; i < 10000 && !gone(pid); i++) {
    for (const std::string& name : temps(folder, kind)) {
      struct stat st;
      if (stat((folder + "/" + name).c_str(), &st) == 0 && st.st_size > 0) return true;
    }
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
  // velko's machine: C: to restore to, the temporary drive T:, the set's
  // disks on E: with the auto changer; the program C:\KOLMA\VELKO.EXE with
  // its environment file. The set is made from the manifest.
  void velko_machine(const std::string& manifest) {
    box.write("velko.toml",
              "[machine]\nprogram = 'C:\\KOLMA\\VELKO.EXE'\n"
              "[environment]\nTMP = 'T:\\'\n"
              "[drive.C]\ndir = \"c\"\n[drive.T]\ndir = \"t\"\n[drive.E]\nfloppy = \"disks\"\n");
    box.mkdir("t");
    write_kolma_cfg(box, {});
    ProgramRun made = make_set(box, manifest);
    ASSERT_EQ(made.status, 0) << made.err;
  }
  // An older C:\BIG.DAT, which the restore replaces.
  void old_target() {
    box.write("c/BIG.DAT", "old");
    const timespec older[2] = {{utc(1990, 1, 1, 0, 0, 0), 0}, {utc(1990, 1, 1, 0, 0, 0), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, box.path("c/BIG.DAT").c_str(), older, 0), 0);
  }
  // velko headless, without keys (none is asked for).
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

TEST_F(StoppedE2E, LhaEndedBySignalsLeavesTheOldTarget) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    const pid_t pid = start_lha();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(temp_appears(box.path("d"), pid));
    kill(pid, sig);
    EXPECT_EQ(wait_exit(pid, 10000), -1) << "ended by the signal, not done";
    EXPECT_EQ(box.read("d/BIG.DAT"), "old");
    EXPECT_TRUE(temps(box.path("d")).empty());
  }
  // SIGKILL leaves its temporary file; the next run removes it on the
  // journal's word, and nothing else.
  put_user_files(box, "d");
  const pid_t pid = start_lha();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(temp_appears(box.path("d"), pid));
  kill(pid, SIGKILL);
  EXPECT_EQ(wait_exit(pid, 10000), -1);
  EXPECT_EQ(box.read("d/BIG.DAT"), "old");
  EXPECT_EQ(temps(box.path("d")).size(), 1u);
  EXPECT_EQ(wait_exit(start_lha(), 60000), 0);
  EXPECT_TRUE(temps(box.path("d")).empty());
  EXPECT_TRUE(box.read("d/BIG.DAT") == big);
  EXPECT_TRUE(user_files_kept(box, "d"));
}

TEST_F(StoppedE2E, VelkoEndedWhileItsLhaWrites) {
  // A format-0 set of one archive with BIG.DAT for C:, where an older one is.
  velko_machine("format = 0\n[[disk]]\nfolder = \"disk1\"\n[[file]]\n"
                "path = 'C:\\BIG.DAT'\nsize = " + std::to_string(kBig) +
                "\nbyte = 0x4E\narchive = 1\n");
  for (int sig : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(sig);
    old_target();
    const pid_t pid = start_velko();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(temp_appears(box.path("c"), pid)) << read_file(box.path("transcript.txt"));
    const std::vector<pid_t> lha = children_of(pid);
    ASSERT_EQ(lha.size(), 1u);
    kill(pid, sig);
    wait_exit(pid, 10000);
    // The machine's LHA ends with it: its file goes, the old target stays.
    EXPECT_TRUE(wait_until([&] { return gone(lha[0]); }, 10000));
    EXPECT_TRUE(temps(box.path("c")).empty());
    EXPECT_EQ(box.read("c/BIG.DAT"), "old");
  }
}

TEST_F(StoppedE2E, VelkoEndedWhileItCopiesAStoredFile) {
  // A format-2 set of one disk with a large BIG.DAT for C:, where an older
  // one is. A signal ends the run at the copy's next read or write, the
  // DOS way, and the copy's new file goes with it.
  velko_machine("format = 2\n[[disk]]\nfolder = \"disk1\"\n[[file]]\n"
                "path = 'C:\\BIG.DAT'\nsize = " + std::to_string(kBigCopy) + "\nbyte = 0x4E\n");
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    old_target();
    const pid_t pid = start_velko();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(temp_appears(box.path("c"), pid, kCopyTemp))
        << read_file(box.path("transcript.txt"));
    kill(pid, sig);
    EXPECT_EQ(wait_exit(pid, 10000), 130);
    EXPECT_NE(read_file(box.path("transcript.txt")).find("=== break ==="), std::string::npos);
    EXPECT_TRUE(box.read("c/BIG.DAT") == "old") << "the old target was replaced";
    EXPECT_TRUE(temps(box.path("c"), kCopyTemp).empty());
  }
  // SIGKILL leaves the new file; the next run removes it on the journal's
  // word, and nothing else, and restores.
  old_target();
  put_user_files(box, "c");
  const pid_t pid = start_velko();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(temp_appears(box.path("c"), pid, kCopyTemp)) << read_file(box.path("transcript.txt"));
  kill(pid, SIGKILL);
  EXPECT_EQ(wait_exit(pid, 10000), -1);
  EXPECT_TRUE(box.read("c/BIG.DAT") == "old") << "the old target was replaced";
  EXPECT_EQ(temps(box.path("c"), kCopyTemp).size(), 1u);
  EXPECT_EQ(wait_exit(start_velko(), 60000), 0) << read_file(box.path("transcript.txt"));
  EXPECT_TRUE(temps(box.path("c"), kCopyTemp).empty());
  EXPECT_TRUE(holds_only(box.path("c/BIG.DAT"), kBigCopy, 0x4E));
  EXPECT_TRUE(user_files_kept(box, "c"));
}

TEST_F(StoppedE2E, FilesThatMerelyBearOurTemporaryNamesStay) {
  // Restored files named like our temporary files, in a folder that later
  // archives (format 0) or copies (format 2) write into, beside a user's own
  // such files: all there with their bytes after the run and after a second.
  const std::string files =
      "[[file]]\npath = 'C:\\W\\LHA$0001.TMP'\ntext = \"restored lha\"\narchive = 1\n"
      "[[file]]\npath = 'C:\\W\\VELK0001.$$$'\ntext = \"restored velk\"\narchive = 1\n"
      "[[file]]\npath = 'C:\\W\\B.TXT'\ntext = \"b\"\narchive = 2\n"
      "[[file]]\npath = 'C:\\W\\C.TXT'\ntext = \"c\"\narchive = 3\n";
  for (const std::string format : {"0", "2"}) {
    SCOPED_TRACE("format " + format);
    std::filesystem::remove_all(box.path("disks"));
    std::filesystem::remove_all(box.path("c/W"));
    put_user_files(box, "c/W");
    std::string set = files;
    // A format-2 set copies each file on its own: no archive numbers.
    for (size_t at; format == "2" && (at = set.find("archive = ")) != std::string::npos;)
      set.erase(at, 12);
    velko_machine("format = " + format + "\n[[disk]]\nfolder = \"disk1\"\n" + set);
    for (int run = 1; run <= 2; run++) {
      SCOPED_TRACE(run);
      EXPECT_EQ(wait_exit(start_velko(), 60000), 0) << read_file(box.path("transcript.txt"));
      EXPECT_EQ(box.read("c/W/LHA$0001.TMP"), "restored lha");
      EXPECT_EQ(box.read("c/W/VELK0001.$$$"), "restored velk");
      EXPECT_EQ(box.read("c/W/C.TXT"), "c");
      EXPECT_TRUE(user_files_kept(box, "c/W"));
    }
  }
}

}  // namespace
