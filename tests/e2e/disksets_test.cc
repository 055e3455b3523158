// Every arrangement of a user's disks in the floppy folder, through the
// built programs run headless: images under any name told by their
// content, a folder of disk images, archives (written by zip, tar and gzip,
// which nobody here wrote) of images and of disk folders; what is said of
// the files that are no disks and of a floppy folder that is not there; a
// single-image drive whose file is replaced at a prompt; the archiver
// staged from the backup disk through the auto changer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/e2e/imageset.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;

class DiskSetsE2E : public ImageSetE2E {
 protected:
  // The set written by mkset into `out` (below the sandbox), each disk as
  // `image` ("folder", "raw", "d88", ...).
  void make_set_as(const std::string& out, const std::string& image, const char* manifest = kThreeDiskSet) {
    box.write("set.toml", manifest);
    std::vector<std::string> args;
    if (image != "folder") args = {"--image", image};
    args.push_back(box.path("set.toml"));
    args.push_back(box.path(out));
    ProgramRun r = run_in(box, kMkset, args, kUtc);
    ASSERT_EQ(r.status, 0) << r.err << r.out;
  }
  ProgramRun tool(const std::string& name, const std::vector<std::string>& args, const std::string& in) {
    const std::string path = find_tool(name);
    EXPECT_FALSE(path.empty()) << name << " is not installed";
    // Run in the folder given: the archives hold paths relative to it.
    std::vector<std::string> all = {"-c", "cd \"$0\" && exec \"$@\"", box.path(in), path};
    all.insert(all.end(), args.begin(), args.end());
    return run_in(box, "/bin/sh", all, kUtc);
  }
  void expect_restored(const std::string& c = "c/") {
    ImageSetE2E::expect_restored({
        {(c + "DOC/MEMO.TXT").c_str(), "memo\r\n", utc(1996, 3, 15, 23, 15, 2), 0x21},
        {(c + "DOC/ソフト/表.TXT").c_str(), "日本語のメモ\r\n", utc(2005, 4, 1, 8, 30, 0), 0x23},
        {(c + "WORK/DATA.BIN").c_str(), pattern(300000, "0123456789 the data of the work\r\n"),
         utc(1999, 12, 31, 23, 59, 58), 0x20},
    });
  }
  // A run that restores the whole set with nothing asked and nothing said.
  void expect_whole_run() {
    ProgramRun run = run_velko(box, {}, "", kUtc);
    ASSERT_EQ(run.status, 0) << run.err << run.transcript;
    EXPECT_EQ(screens(run.transcript).size(), 1u) << run.transcript;   // no prompt
    EXPECT_EQ(run.err.find("is no disk:"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(" 3 restored,"), std::string::npos) << run.err;
    expect_restored();
  }
};

// Raw and D88 images under names of other tools: their content tells.
TEST_F(DiskSetsE2E, ImagesUnderAnyNameAreToldByTheirContent) {
  box.mkdir("disks");
  make_set_as("raw", "raw");
  make_set_as("d88", "d88");
  fs::rename(box.path("raw/disk1.hdm"), box.path("disks/disk1.2hd"));
  fs::rename(box.path("d88/disk2.d88"), box.path("disks/disk2.d77"));
  fs::rename(box.path("raw/disk3.hdm"), box.path("disks/disk3.dsk"));
  expect_whole_run();
}

TEST_F(DiskSetsE2E, AFolderOfDiskImages) {
  make_set_as("disks/myset", "d88");
  box.write("disks/myset/readme.txt", "the disks of my set\n");
  ProgramRun run = run_velko(box, {"--list"}, "", kUtc);
  ASSERT_EQ(run.status, 0) << run.err;
  expect_whole_run();
  // The overlay's names: the folder and the image.
  box.write("keys.txt", "");
  run = run_velko(box, {}, "", {"TZ=UTC", "VELKO_KEYS=INSERT:myset/disk2.d88\rN"});
  EXPECT_EQ(run.err.find("no disk 'myset/disk2.d88'"), std::string::npos) << run.err;
}

// The archives of the floppy folder, each its only entry: images in a zip,
// disk folders in a zip, images in a tar.gz, an image as a bare .gz.
TEST_F(DiskSetsE2E, ArchivesOfImagesAndOfDiskFolders) {
  if (find_tool("zip").empty() || find_tool("tar").empty() || find_tool("gzip").empty()) {
    GTEST_SKIP() << "zip, tar or gzip is not installed";
  }
  make_set_as("img", "d88");
  make_set_as("fold", "folder");
  struct Case {
    const char* name;
    std::string tool, in;
    std::vector<std::string> args;
  } cases[] = {
      {"images in a zip", "zip", "img", {"-q", box.path("disks/set.zip"), "disk1.d88", "disk2.d88", "disk3.d88"}},
      {"disk folders in a zip", "zip", "fold", {"-q", "-r", box.path("disks/set.zip"), "disk1", "disk2", "disk3"}},
      {"a folder of images in a tar.gz", "tar", ".", {"-czf", box.path("disks/set.tar.gz"), "img"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(box.path("disks"));
    fs::remove_all(box.path("c/DOC"));
    fs::remove_all(box.path("c/WORK"));
    box.mkdir("disks");
    ProgramRun r = tool(c.tool, c.args, c.in);
    ASSERT_EQ(r.status, 0) << r.err;
    expect_whole_run();
  }

  // Each image as a bare .gz beside the others: the disk is the image's name.
  fs::remove_all(box.path("disks"));
  fs::remove_all(box.path("c/DOC"));
  fs::remove_all(box.path("c/WORK"));
  box.mkdir("disks");
  for (const char* d : {"disk1.d88", "disk2.d88", "disk3.d88"}) fs::copy(box.path(std::string("img/") + d), box.path(std::string("disks/") + d));
  ASSERT_EQ(tool("gzip", {"disk1.d88", "disk3.d88"}, "disks").status, 0);
  expect_whole_run();
  box.write("keys.txt", "");
  ProgramRun run = run_velko(box, {}, "", {"TZ=UTC", "VELKO_KEYS=INSERT:disk1.d88\rN"});
  EXPECT_EQ(run.err.find("no disk 'disk1.d88'"), std::string::npos) << run.err;
}

// An archive named as the drive is the drive's set.
TEST_F(DiskSetsE2E, AnArchiveNamedAsTheDrive) {
  if (find_tool("zip").empty()) GTEST_SKIP() << "zip is not installed";
  make_set_as("img", "raw");
  ASSERT_EQ(tool("zip", {"-q", box.path("set.zip"), "disk1.hdm", "disk2.hdm", "disk3.hdm"}, "img").status, 0);
  box.mkdir("empty");
  machine("empty");
  ProgramRun run = run_velko(box, {"--floppy", "E=set.zip"}, "", kUtc);
  ASSERT_EQ(run.status, 0) << run.err << run.transcript;
  EXPECT_EQ(screens(run.transcript).size(), 1u) << run.transcript;
  expect_restored();
}

TEST_F(DiskSetsE2E, FilesThatAreNoDisksAreSaidOnce) {
  make_set_as("img", "d88", R"(format = 0
[[disk]]
folder = "fd1"
[[file]]
path = 'C:\DOC\MEMO.TXT'
text = "memo\r\n"
archive = 1
)");
  box.mkdir("disks");
  fs::rename(box.path("img/fd1.d88"), box.path("disks/fd1.d88"));
  box.write("disks/notes.txt", "what is on which disk\n");
  box.write("disks/broken.d88", std::string(4096, 'x'));
  box.write("disks/e\x1b]0;X\a.d88", "no disk either");
  ProgramRun run = run_velko(box, {}, "", kUtc);
  ASSERT_EQ(run.status, 0) << run.err << run.transcript;
  EXPECT_EQ(read_file(box.path("c/DOC/MEMO.TXT")), "memo\r\n");
  std::vector<std::string> said;
  for (const std::string& line : split_lines(run.err))
    if (line.find("drive E:") != std::string::npos) said.push_back(line);
  ASSERT_EQ(said.size(), 3u) << run.err;
  EXPECT_EQ(said[0].rfind("velko: drive E: broken.d88 is no disk: ", 0), 0u) << said[0];
  // Control bytes of a name never reach the terminal.
  EXPECT_EQ(said[1].rfind("velko: drive E: e\\x1B]0;X\\x07.d88 is no disk: ", 0), 0u) << said[1];
  EXPECT_EQ(said[2], "velko: drive E: 1 other file is no disk");
}

TEST_F(DiskSetsE2E, AFloppyFolderThatIsNotThereIsSaid) {
  // No machine file anywhere: E: is the floppy drive over ./disks.
  fs::remove(box.path("velko.toml"));
  box.mkdir("config");
  ProgramRun run = run_in(box, kVelko, {},
                          {"VELKO_DISPLAY=headless", "VELKO_TRANSCRIPT=" + box.path("transcript.txt"),
                           "VELKO_KEYS=N", "XDG_CONFIG_HOME=" + box.path("config"), "TZ=UTC"});
  run.transcript = read_file(box.path("transcript.txt"));
  std::vector<std::string> said;
  for (const std::string& line : split_lines(run.err))
    if (line.find("disks") != std::string::npos) said.push_back(line);
  ASSERT_EQ(said.size(), 1u) << run.err;
  EXPECT_EQ(said[0], "velko: drive E: ./disks does not exist (name the disks with --floppy E=PATH)");
  // The run goes on: VELKO asks for the list disk.
  EXPECT_NE(run.transcript.find("=== wait"), std::string::npos) << run.transcript;
}

// A drive over one image file: at the prompt for disk 2 the user puts the
// other disk's image in its place (a new file, or the same file written
// over) and presses RET: the drive reads it afresh.
TEST_F(DiskSetsE2E, ASingleImageDriveReadsANewMediumAtTheNextRet) {
  make_set_as("img", "d88");
  machine("disks/d1.d88");
  box.mkdir("disks");
  for (bool new_file : {true, false}) {
    SCOPED_TRACE(new_file ? "a new file" : "the file written over");
    fs::remove_all(box.path("c/DOC"));
    fs::remove_all(box.path("c/WORK"));
    fs::copy_file(box.path("img/disk1.d88"), box.path("disks/d1.d88"), fs::copy_options::overwrite_existing);
    fs::remove(box.path("swap.txt"));   // the last round's waits are not this one's
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    Child child;
    child.argv = {kVelko};
    child.env = host_environment({"VELKO_DISPLAY=headless", "VELKO_MACHINE=" + box.path("velko.toml"),
                                  "VELKO_TRANSCRIPT=" + box.path("swap.txt"), "TZ=UTC"});
    child.dir = box.root;
    child.stdin_fd = pipe_fds[0];
    child.out = box.path("swap.out");
    child.err = box.path("swap.err");
    const pid_t pid = start_child(child);
    ASSERT_GT(pid, 0);
    close(pipe_fds[0]);
    auto swap = [&](const char* disk, const char* wait) {
      EXPECT_TRUE(wait_until([&] { return read_file(box.path("swap.txt")).find(wait) != std::string::npos; },
                             10000))
          << read_file(box.path("swap.txt"));
      if (new_file) {
        fs::copy_file(box.path(std::string("img/") + disk), box.path("disks/new.d88"));
        fs::rename(box.path("disks/new.d88"), box.path("disks/d1.d88"));
      } else {
        fs::copy_file(box.path(std::string("img/") + disk), box.path("disks/d1.d88"),
                      fs::copy_options::overwrite_existing);
      }
      ASSERT_EQ(write(pipe_fds[1], "RET\n", 4), 4);
    };
    swap("disk2.d88", "=== wait 1");
    swap("disk3.d88", "=== wait 2");
    const int status = wait_exit(pid, 20000);
    close(pipe_fds[1]);
    ASSERT_EQ(status, 0) << read_file(box.path("swap.err")) << read_file(box.path("swap.txt"));
    EXPECT_EQ(screens(read_file(box.path("swap.txt"))).size(), 3u);   // the two prompts and the end
    expect_restored();
  }
}

// The user's own environment file names the archiver on the backup disk:
// with the auto changer the slot is empty at start-up, and the open of the
// archiver's file puts in the disk that holds it.
TEST_F(DiskSetsE2E, TheArchiverOnTheBackupDiskIsStagedThroughTheAutoChanger) {
  make_set_as("disks", "folder");
  box.write("disks/disk1/LHA.EXE", "MZ\r\nLHA.EXE: the LZH archiver of this machine, built in.\r\n");
  fs::remove(box.path("velko.toml"));
  box.mkdir("config");
  box.write("kolma.cfg", "; my own\r\n#UNPEXE=E:\\LHA.EXE\r\n#OVERFD=1\r\n#FDDDRV=E\r\n");
  ProgramRun run = run_in(box, kVelko, {"/C", "C:\\KOLMA.CFG"},
                          {"VELKO_DISPLAY=headless", "VELKO_TRANSCRIPT=" + box.path("transcript.txt"),
                           "VELKO_KEYS=", "XDG_CONFIG_HOME=" + box.path("config"), "TZ=UTC"});
  const std::string transcript = read_file(box.path("transcript.txt"));
  ASSERT_EQ(run.status, 0) << run.err << transcript;
  EXPECT_EQ(screens(transcript).size(), 1u) << transcript;
  EXPECT_NE(run.err.find(" 3 restored,"), std::string::npos) << run.err;
  expect_restored("");
}

}  // namespace
