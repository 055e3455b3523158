#include "platform/dos/tempfiles.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/tempjournal.h"
#include "tests/support/reset.h"
#include "tests/support/testutil.h"

namespace {

const char kMachine[] =
    "[drive.C]\ndir = \"c\"\n[drive.D]\ndir = \"d\"\n[drive.E]\nfloppy = \"set\"\n"
    "inserted = \"disk1\"\nreadonly = false\n";

class TempFiles : public ::testing::Test {
 protected:
  Sandbox sb;
  void SetUp() override {
    reset_all_state();
    sb.mkdir("c/DOC");
    sb.mkdir("d");
    sb.mkdir("set/disk1");
    ASSERT_EQ(sb.start(kMachine), 0);
  }
  // A run that is killed outright once it has made these temporary files:
  // a child process makes them and ends without a word.
  void killed_run_makes(const std::vector<std::string>& paths) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (const std::string& p : paths) {
        int h;
        if (temp_create_guarded(p.c_str(), &h) != 0) _exit(1);
        dos_write(h, "half", 4, nullptr);
      }
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_EQ(status, 0);
  }
  static std::string read_journal() {
    std::ifstream in(temp_journal_path());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Makes and renames one temporary file of this process, as a copy does.
  void finish_one(const char* temp, const char* target) {
    int h;
    ASSERT_EQ(temp_create_guarded(temp, &h), 0);
    dos_close(h);
    ASSERT_EQ(dos_replace(temp, target), 0);
  }
};

TEST_F(TempFiles, OnlyLeftoversNamedByTheJournalGo) {
  // A user's files that bear our names, in any case, and one of ours from
  // an earlier run that was renamed into place.
  sb.write("c/DOC/LHA$0002.TMP", "user 2");
  sb.write("c/DOC/lha$0003.tmp", "user 3");
  finish_one("C:\\DOC\\VELK0001.$$$", "C:\\DOC\\VELK0009.$$$");
  killed_run_makes({"C:\\DOC\\LHA$0000.TMP", "C:\\VELK0000.$$$", "D:\\LHA$0001.TMP",
                    "E:\\LHA$0004.TMP"});
  // A leftover whose file was replaced by another of the same name since.
  sb.write("d/other", "someone else's");
  ASSERT_EQ(std::rename(sb.path("d/other").c_str(), sb.path("d/LHA$0001.TMP").c_str()), 0);

  ASSERT_EQ(sb.start(kMachine), 0);
  int h;
  ASSERT_EQ(temp_create_guarded("C:\\DOC\\LHA$0005.TMP", &h), 0);   // sweeps first
  dos_close(h);
  EXPECT_FALSE(sb.exists("c/DOC/LHA$0000.TMP"));
  EXPECT_FALSE(sb.exists("c/VELK0000.$$$"));
  EXPECT_EQ(sb.read("c/DOC/LHA$0002.TMP"), "user 2");
  EXPECT_EQ(sb.read("c/DOC/lha$0003.tmp"), "user 3");
  EXPECT_TRUE(sb.exists("c/DOC/VELK0009.$$$"));
  EXPECT_EQ(sb.read("d/LHA$0001.TMP"), "someone else's");
  // A floppy's disk is no fixed drive: never swept.
  EXPECT_TRUE(sb.exists("set/disk1/LHA$0004.TMP"));
  // A name already there, in another case, is never created over.
  EXPECT_EQ(temp_create_guarded("C:\\DOC\\LHA$0003.TMP", &h), DOSERR_FILE_EXISTS);
  EXPECT_EQ(sb.read("c/DOC/lha$0003.tmp"), "user 3");
  // Swept entries are struck: a second sweep removes nothing.
  EXPECT_EQ(temp_journal_sweep(), 0);
}

TEST_F(TempFiles, ALiveRunsFilesStayAndAMachineWithoutTheDriveLeavesThemListed) {
  // This process's own file: a run still alive (a parent, a parallel run).
  int mine;
  ASSERT_EQ(temp_create_guarded("C:\\DOC\\VELK0000.$$$", &mine), 0);
  killed_run_makes({"D:\\LHA$0000.TMP"});
  // A machine without D: leaves D:'s leftover, and its entry, alone.
  ASSERT_EQ(sb.start("[drive.C]\ndir = \"c\"\n"), 0);
  EXPECT_EQ(temp_journal_sweep(), 0);
  EXPECT_TRUE(sb.exists("c/DOC/VELK0000.$$$"));
  EXPECT_TRUE(sb.exists("d/LHA$0000.TMP"));
  ASSERT_EQ(sb.start(kMachine), 0);
  EXPECT_EQ(temp_journal_sweep(), 1);
  EXPECT_FALSE(sb.exists("d/LHA$0000.TMP"));
  EXPECT_TRUE(sb.exists("c/DOC/VELK0000.$$$"));
}


// Folder names with a space and a '%' (whose host form is "%25") are
// escaped in the journal's lines and read back exactly: the leftovers under
// them are found and removed, a name beside them that differs only there
// is not.
TEST_F(TempFiles, PathsWithSpacesAndPercentSignsComeBackFromTheJournal) {
  sb.mkdir("c/A B");
  sb.mkdir("c/100%25");
  sb.mkdir("c/100%2525");
  killed_run_makes({"C:\\A B\\LHA$0000.TMP", "C:\\100%\\VELK0001.$$$"});
  ASSERT_TRUE(sb.exists("c/A B/LHA$0000.TMP"));
  ASSERT_TRUE(sb.exists("c/100%25/VELK0001.$$$"));
  sb.write("c/100%2525/VELK0001.$$$", "a user's file");
  const std::string journal = read_journal();
  EXPECT_NE(journal.find("/c/A%20B/LHA$0000.TMP"), std::string::npos) << journal;
  EXPECT_NE(journal.find("/c/100%2525/VELK0001.$$$"), std::string::npos) << journal;
  EXPECT_EQ(temp_journal_sweep(), 2);
  EXPECT_FALSE(sb.exists("c/A B/LHA$0000.TMP"));
  EXPECT_FALSE(sb.exists("c/100%25/VELK0001.$$$"));
  EXPECT_EQ(sb.read("c/100%2525/VELK0001.$$$"), "a user's file");
}
TEST_F(TempFiles, AnEntryWithoutItsDeviceAndInodeIsStruckNeverActedOn) {
  // A run killed between making its file and entering the file's device
  // and inode: the journal names the path alone.
  const std::string path = sb.path("c/DOC/LHA$0000.TMP");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    temp_journal_enter(path);
    sb.write("c/DOC/LHA$0000.TMP", "made, not entered");
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_EQ(temp_journal_sweep(), 0);
  EXPECT_EQ(sb.read("c/DOC/LHA$0000.TMP"), "made, not entered");
  // Struck: a later run with the same file there leaves it too.
  EXPECT_EQ(temp_journal_sweep(), 0);
  EXPECT_EQ(read_journal().find(path), std::string::npos) << read_journal();
}

TEST_F(TempFiles, RunsSideBySideKeepTheJournalWhole) {
  // Four runs at once, each making and renaming 100 files (its first one
  // sweeps the journal while the others append): every line stays whole,
  // and once they are gone nothing of theirs is left open.
  const int kRuns = 4, kFiles = 100;
  std::vector<pid_t> runs;
  for (int r = 0; r < kRuns; r++) {
    sb.mkdir("c/P" + std::to_string(r));
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const std::string dir = "C:\\P" + std::to_string(r) + "\\";
      for (int i = 0; i < kFiles; i++) {
        int h;
        if (temp_create_guarded((dir + "LHA$0000.TMP").c_str(), &h) != 0) _exit(1);
        dos_close(h);
        if (dos_replace((dir + "LHA$0000.TMP").c_str(), (dir + std::to_string(i)).c_str()) != 0)
          _exit(2);
      }
      _exit(0);
    }
    runs.push_back(pid);
  }
  for (pid_t pid : runs) {
    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(status, 0);
  }
  std::istringstream lines(read_journal());
  std::string line;
  int entered = 0;
  while (std::getline(lines, line)) {
    const size_t tabs = size_t(std::count(line.begin(), line.end(), '\t'));
    const bool whole = (line.rfind("E\t", 0) == 0 && tabs == 2) ||
                       (line.rfind("M\t", 0) == 0 && tabs == 3) ||
                       (line.rfind("S\t", 0) == 0 && tabs == 2);
    EXPECT_TRUE(whole && line.find("\t/") != std::string::npos) << line;
    entered += line[0] == 'E';
  }
  EXPECT_GT(entered, 0);
  EXPECT_EQ(temp_journal_sweep(), 0);
  EXPECT_EQ(read_journal().find(sb.path("c/P")), std::string::npos);
  for (int r = 0; r < kRuns; r++)
    EXPECT_FALSE(sb.exists("c/P" + std::to_string(r) + "/LHA$0000.TMP"));
}

TEST_F(TempFiles, TheMadeLineNamesTheFileByDeviceInodeAndBirth) {
  int h;
  ASSERT_EQ(temp_create_guarded("C:\\DOC\\VELK0000.$$$", &h), 0);
  dos_close(h);
  // The file's identity as printf writes it from the host's own statx.
  struct statx st;
  ASSERT_EQ(statx(AT_FDCWD, sb.path("c/DOC/VELK0000.$$$").c_str(), AT_SYMLINK_NOFOLLOW,
                  STATX_INO | STATX_BTIME, &st), 0);
  char want[96];
  if (st.stx_mask & STATX_BTIME)
    std::snprintf(want, sizeof want, "%llu:%llu:%lld.%09u",
                  (unsigned long long)makedev(st.stx_dev_major, st.stx_dev_minor),
                  (unsigned long long)st.stx_ino, (long long)st.stx_btime.tv_sec, st.stx_btime.tv_nsec);
  else
    std::snprintf(want, sizeof want, "%llu:%llu:0",
                  (unsigned long long)makedev(st.stx_dev_major, st.stx_dev_minor),
                  (unsigned long long)st.stx_ino);
  std::istringstream lines(read_journal());
  std::string line, made;
  while (std::getline(lines, line))
    if (line.rfind("M\t", 0) == 0 && line.find(sb.path("c/DOC/VELK0000.$$$")) != std::string::npos) made = line;
  ASSERT_FALSE(made.empty());
  // "M", the run, the identity, the path.
  const size_t a = made.find('\t', 2) + 1, b = made.rfind('\t');
  EXPECT_EQ(made.substr(a, b - a), want) << made;
}

TEST_F(TempFiles, AStrikeGoesOutWithTheNextLineAndCostsNothingWhenLost) {
  // Each line's first letter, in order.
  auto kinds = [] {
    std::istringstream lines(read_journal());
    std::string line, k;
    while (std::getline(lines, line)) k += line[0];
    return k;
  };
  temp_journal_sweep();
  const std::string before = kinds();
  finish_one("C:\\DOC\\VELK0000.$$$", "C:\\DOC\\A.TXT");
  EXPECT_EQ(kinds(), before + "EM");   // the strike waits
  finish_one("C:\\DOC\\VELK0000.$$$", "C:\\DOC\\B.TXT");
  EXPECT_EQ(kinds(), before + "EMSEM");   // written before the next entry, in order
  temp_journal_flush();
  EXPECT_EQ(kinds(), before + "EMSEMS");

  // A run killed after its rename, its strike never written: the renamed
  // file is no leftover, and the sweep settles the entry.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int h;
    if (temp_create_guarded("C:\\DOC\\VELK0001.$$$", &h) != 0) _exit(1);
    dos_write(h, "whole", 5, nullptr);
    dos_close(h);
    _exit(dos_replace("C:\\DOC\\VELK0001.$$$", "C:\\DOC\\C.TXT") == 0 ? 0 : 2);
  }
  int status = -1;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(temp_journal_sweep(), 0);
  EXPECT_EQ(sb.read("c/DOC/C.TXT"), "whole");
  EXPECT_EQ(read_journal().find(sb.path("c/DOC/VELK0001")), std::string::npos);
}

TEST_F(TempFiles, AChildOfASweptRunLeavesTheSweepOut) {
  killed_run_makes({"C:\\DOC\\LHA$0000.TMP"});
  // The parent's word: the run swept already.
  setenv(kTempSweptVariable, "1", 1);
  ASSERT_EQ(sb.start(kMachine), 0);
  int h;
  ASSERT_EQ(temp_create_guarded("C:\\DOC\\LHA$0001.TMP", &h), 0);
  dos_close(h);
  EXPECT_TRUE(sb.exists("c/DOC/LHA$0000.TMP"));
  // Without it, the first create sweeps.
  unsetenv(kTempSweptVariable);
  reset_all_state();
  ASSERT_EQ(sb.start(kMachine), 0);
  ASSERT_EQ(temp_create_guarded("C:\\DOC\\LHA$0002.TMP", &h), 0);
  dos_close(h);
  EXPECT_FALSE(sb.exists("c/DOC/LHA$0000.TMP"));
}

TEST_F(TempFiles, ARunSettlesItsOwnLinesAtItsEndWhenAlone) {
  finish_one("C:\\DOC\\VELK0000.$$$", "C:\\DOC\\A.TXT");
  finish_one("C:\\DOC\\VELK0000.$$$", "C:\\DOC\\B.TXT");
  temp_journal_flush();
  const std::string lines = read_journal();
  ASSERT_NE(lines.find(sb.path("c/DOC/VELK0000")), std::string::npos);

  // Beside another run that holds the journal: nothing at all.
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int fd = open(temp_journal_path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || flock(fd, LOCK_SH) != 0) _exit(1);
    char c = 1;
    if (write(ready[1], &c, 1) != 1 || read(done[0], &c, 1) != 1) _exit(2);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  EXPECT_EQ(temp_journal_settle_at_end(), -1);
  EXPECT_EQ(read_journal(), lines);
  ASSERT_EQ(write(done[1], &c, 1), 1);
  int status = -1;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_EQ(status, 0);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);

  // Alone: its struck lines are gone, a file still being made is kept.
  int h;
  ASSERT_EQ(temp_create_guarded("C:\\DOC\\VELK0001.$$$", &h), 0);
  EXPECT_EQ(temp_journal_settle_at_end(), 0);
  const std::string after = read_journal();
  EXPECT_EQ(after.find(sb.path("c/DOC/VELK0000")), std::string::npos) << after;
  EXPECT_NE(after.find(sb.path("c/DOC/VELK0001")), std::string::npos) << after;
  dos_close(h);
}

}  // namespace
