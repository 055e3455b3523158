/*
 * Checks the path resolver against real folders, files, symlinks and a FIFO in a throwaway
 * sandbox. The fixture enters C: and Z: straight into the machine table, and each fixture test
 * adds its own tree before it resolves DOS paths. Results are compared as a DOS error code first;
 * the filled fields count only for codes that promise them. Two tests also pass results through a
 * shared containment check, one with chosen hostile paths and one with random ones. The floppy
 * test at the end starts a machine from a configuration text instead, because it swaps disks.
 */
#include "platform/dos/hostpath.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>

#include "platform/boot/platform.h"
#include "platform/dos/floppy.h"
#include "platform/machine/machine.h"
#include "tests/support/testutil.h"

namespace {

// The drive folder `c` and the folder `outside` are siblings in the sandbox, so a path or link
// that climbs one level too far meets a real file and not merely a missing name.
class HostPathTest : public ::testing::Test {
 protected:
  Sandbox sb;
  std::string root;  // C:'s folder

  // The reset has to come before the drives are entered, so that a test starts from its own two
  // drives and not from what an earlier one left. Drives that are not entered here count as
  // absent: Q: and R: give 15.
  void SetUp() override {
    platform_reset_state();
    sb.mkdir("c");
    root = sb.path("c");
    set_dir_drive('C', root);
    machine.drives['Z' - 'A'].kind = DRIVE_SYSTEM;
    sb.write("outside/secret", "secret");
  }

  // `letter` must be an upper-case 'A'..'Z', as it indexes the table directly ('C' - 'A' = 2).
  // Assigning a fresh DriveConfig first drops whatever the drive held before.
  void set_dir_drive(char letter, const std::string& dir) {
    DriveConfig& d = machine.drives[letter - 'A'];
    d = DriveConfig();
    d.kind = DRIVE_DIR;
    d.dir = dir;
  }

  // The target is stored as given, and a relative one is read from the link's own folder:
  // "../outside" in `c` leads to the sandbox's `outside`, while "../.." in `c/DOC` leads to the
  // sandbox itself. A failed assertion leaves only this helper; the test goes on.
  void link(const std::string& target, const std::string& rel) {
    ASSERT_EQ(symlink(target.c_str(), sb.path(rel).c_str()), 0) << rel;
  }

  // A path that cannot be resolved gives "", which equals no host path, so the comparisons below
  // fail on it as they should.
  static std::string real(const std::string& p) {
    char buf[PATH_MAX];
    return realpath(p.c_str(), buf) ? buf : "";
  }

  // The containment invariant: a host path lies in the drive folder and
  // holds no symlink and no `.`/`..` (so an open with O_NOFOLLOW, or a
  // creat of a missing file, stays in the folder).
  void expect_contained(const HostPath& hp, const std::string& input) {
    const std::string& h = hp.host_path;
    // The compare includes the slash after the root: a bare prefix test would let a sibling such
    // as `c2` pass for `c`.
    ASSERT_TRUE(h == root || h.compare(0, root.size() + 1, root + "/") == 0) << input << " -> " << h;
    EXPECT_EQ(h.find("/../"), std::string::npos) << input;
    EXPECT_EQ(h.find("/./"), std::string::npos) << input;
    struct stat st;
    if (hp.exists) {
      EXPECT_EQ(real(h), h) << input;
    } else {
      // lstat looks at the name itself. stat would follow a dangling link, fail, and make it look
      // like a free name, though a creat there would make the link's target.
      EXPECT_NE(lstat(h.c_str(), &st), 0) << input;  // not even a dangling link
      // A missing file has no real path of its own, so its parent is checked: that is the folder a
      // creat would write into.
      const std::string parent = h.substr(0, h.rfind('/'));
      EXPECT_EQ(real(parent), parent) << input;
    }
  }
};

TEST_F(HostPathTest, HostilePathsStayInsideTheDrive) {
  sb.mkdir("c/DOC/SUB");
  sb.write("c/DOC/FILE.TXT", "x");
  link("../outside", "c/OUT");
  link(sb.path("outside/secret"), "c/SECRET");
  link("../outside/new", "c/DANGLE");
  // From `c/DOC` this climbs to the sandbox, so C:\DOC\UP\outside\secret would reach the secret if
  // the link were followed on the host.
  link("../..", "c/DOC/UP");
  // The link names itself, so it has no real target at all.
  link("LOOP", "c/LOOP");
  // The relative cases start two levels down: "..\..\x" just reaches the root, and the longer one
  // has three ".." left over that must have no effect.
  host_path_set_current_dir('C', "\\DOC\\SUB");
  struct Case {
    // A std::string because one row is built at run time: "C:\" and 125 letters make 128 bytes,
    // one more than a path may have.
    std::string path;
    int rc;
    const char* dos;  // the resolved DOS path when rc is 0
  } cases[] = {
      {"C:\\..\\..\\etc\\x", 3, ""},
      {"C:\\..\\..\\x", 0, "C:\\x"},
      {"..\\..\\x", 0, "C:\\x"},
      {"..\\..\\..\\..\\..\\x", 0, "C:\\x"},
      {"C:\\DOC\\..\\..\\..\\x", 0, "C:\\x"},
      {"C:\\DOC\\SUB\\..\\..\\..", 0, "C:\\"},
      {"C:\\OUT", 3, ""},                  // symlink to a folder outside
      {"C:\\OUT\\secret", 3, ""},
      {"C:\\SECRET", 3, ""},               // symlink to a file outside
      {"C:\\DANGLE", 3, ""},               // a creat would make a file outside
      {"C:\\DOC\\UP\\outside\\secret", 3, ""},
      {"C:\\LOOP", 3, ""},
      {"C:\\A\x01\xFF\x7F", 0, "C:\\A\x01\xFF\x7F"},
      {"C:\\%2E%2E", 0, "C:\\%2E%2E"},
      {"C:\\\x81/..", 0, "C:\\\x81/.."},    // '/' as a trail byte is part of the name
      {"Q:\\X", 15, ""},
      {"1:X", 15, ""},
      {"C:\\" + std::string(125, 'A'), 3, ""},
      {"C:\\DOC\\\\SUB", 3, ""},
      {"\\\\server\\share", 3, ""},
      {"C:\\DOC\\*\\X", 3, ""},
      {"C:\\DOC\\FILE.TXT\\X", 3, ""},
      {"C:\\NOPE\\X", 3, ""},
      {"", 3, ""},
  };
  for (const Case& c : cases) {
    HostPath hp;
    const int rc = host_path_resolve(c.path.c_str(), &hp);
    EXPECT_EQ(rc, c.rc) << c.path;
    if (rc == 0) {
      EXPECT_EQ(hp.dos_path, c.dos) << c.path;
      expect_contained(hp, c.path);
    }
  }
  EXPECT_EQ(sb.read("outside/secret"), "secret");
}

TEST_F(HostPathTest, RandomPathsNeverLeaveTheDrive) {
  sb.mkdir("c/DOC/SUB");
  sb.mkdir("c/in");
  sb.write("c/DOC/FILE.TXT", "x");
  link("../outside", "c/OUT");
  link("../..", "c/DOC/UP");
  // This link and DANGLE stay inside the drive, so the random paths also meet links that may be
  // followed and one whose target is missing.
  link("../in", "c/DOC/IN");
  link("nowhere", "c/in/DANGLE");
  const char* tokens[] = {"\\", "/", ".", "..", "OUT", "DOC", "SUB", "UP", "IN", "in",
                          "DANGLE", "FILE.TXT", "C:", "c:", "\x83\x5C", "\x81", "*", ""};
  // The fixed seed gives the same paths on every run, so a failure can be repeated.
  std::mt19937 rng(99);
  for (int n = 0; n < 20000; n++) {
    std::string p;
    const int count = 1 + int(rng() % 12);
    for (int k = 0; k < count; k++) {
      // Picks 0 to 17 index the 18 tokens; 18 and 19 add a random byte instead, one time in ten.
      // That byte is 1 to 255, since a zero would end the C string early.
      const unsigned pick = rng() % 20;
      if (pick < 18) p += tokens[pick];
      else p += char(1 + rng() % 255);
    }
    host_path_set_current_dir('C', rng() % 2 ? "\\" : "\\DOC\\SUB");
    HostPath hp;
    const int rc = host_path_resolve(p.c_str(), &hp);
    // The tree has no special file and the machine no floppy or image disk, so 5, 21 and 23 would
    // be wrong here. 15 can come up when a random byte forms another drive's prefix.
    ASSERT_TRUE(rc == 0 || rc == 2 || rc == 3 || rc == 15) << p << " rc " << rc;
    // Code 2 also fills the fields, as for a missing file, so a wildcard path must be contained
    // too.
    if (rc == 0 || rc == 2) expect_contained(hp, p);
    // An assertion in the helper does not end this loop; without the check one fault could be
    // reported thousands of times.
    if (HasFailure()) return;
  }
}

TEST_F(HostPathTest, ResolvesTheDosWay) {
  sb.mkdir("c/DOC/SUB");
  sb.write("c/DOC/FILE.TXT", "x");
  struct Case {
    const char* path;
    int rc;
    const char* dos;
    const char* host;  // below root
    bool exists, is_dir, is_root;
  } cases[] = {
      {"C:\\", 0, "C:\\", "", true, true, true},
      {"c:/", 0, "C:\\", "", true, true, true},
      {"C:\\DOC\\", 0, "C:\\DOC", "/DOC", true, true, false},
      {"C:/DOC/SUB/", 0, "C:\\DOC\\SUB", "/DOC/SUB", true, true, false},
      {"C:\\DOC\\.\\FILE.TXT", 0, "C:\\DOC\\FILE.TXT", "/DOC/FILE.TXT", true, false, false},
      {"C:\\DOC\\NEW.TXT", 0, "C:\\DOC\\NEW.TXT", "/DOC/NEW.TXT", false, false, false},
      {"C:\\DOC\\*.TXT", 2, "C:\\DOC\\*.TXT", "/DOC/*.TXT", false, false, false},
      {"C:\\\\", 3, "", "", false, false, false},
  };
  for (const auto& c : cases) {
    HostPath hp;
    EXPECT_EQ(host_path_resolve(c.path, &hp), c.rc) << c.path;
    // With code 3 the fields are not part of the result, so they are not compared. The wildcard
    // row (2) goes on, as its fields are filled.
    if (c.rc == 3) continue;
    EXPECT_EQ(hp.drive, 'C') << c.path;
    EXPECT_EQ(hp.dos_path, c.dos) << c.path;
    EXPECT_EQ(hp.host_path, root + c.host) << c.path;
    EXPECT_EQ(hp.drive_root, root) << c.path;
    EXPECT_EQ(hp.exists, c.exists) << c.path;
    EXPECT_EQ(hp.is_dir, c.is_dir) << c.path;
    EXPECT_EQ(hp.is_root, c.is_root) << c.path;
  }
}

TEST_F(HostPathTest, RelativePathsUseTheDrivesCurrentDirectory) {
  sb.mkdir("c/DOC/SUB");
  sb.mkdir("d");
  set_dir_drive('D', sb.path("d"));
  EXPECT_EQ(host_path_current_drive(), 'C');
  EXPECT_EQ(host_path_current_dir('D'), "\\");
  host_path_set_current_dir('C', "\\DOC");
  HostPath hp;
  // No separator follows the colon, so the path starts at C:'s current directory: \DOC and SUB
  // give \DOC\SUB.
  ASSERT_EQ(host_path_resolve("C:SUB", &hp), 0);
  EXPECT_EQ(hp.dos_path, "C:\\DOC\\SUB");
  ASSERT_EQ(host_path_resolve("C:", &hp), 0);
  EXPECT_EQ(hp.dos_path, "C:\\DOC");
  ASSERT_EQ(host_path_resolve("..\\DOC\\SUB\\X", &hp), 0);
  EXPECT_EQ(hp.dos_path, "C:\\DOC\\SUB\\X");
  // The letter is given in lower case on purpose; the next path, which names no drive, must then
  // go to D: and its own current directory, still the root.
  host_path_set_current_drive('d');
  ASSERT_EQ(host_path_resolve("X.TXT", &hp), 0);
  EXPECT_EQ(hp.dos_path, "D:\\X.TXT");
  EXPECT_EQ(hp.host_path, sb.path("d") + "/X.TXT");
  // The resolved path, not only the input, must fit DOS's 127 bytes.
  sb.mkdir("c/" + std::string(60, 'A') + "/" + std::string(60, 'B'));
  // With "C:" this directory takes 3 + 60 + 1 + 60 = 124 bytes; one more separator leaves room for
  // a name of two bytes.
  host_path_set_current_dir('C', "\\" + std::string(60, 'A') + "\\" + std::string(60, 'B'));
  EXPECT_EQ(host_path_resolve("C:12", &hp), 0);   // C:\A..\B..\12 is 127 bytes
  EXPECT_EQ(host_path_resolve("C:123", &hp), 3);
  hostpath_reset_state();
  EXPECT_EQ(host_path_current_drive(), 'C');
  EXPECT_EQ(host_path_current_dir('C'), "\\");
}

TEST_F(HostPathTest, ShiftJisNamesMapToReadableHostNames) {
  // ソ is 83h 5Ch: its trail byte is the path separator's code.
  sb.write("c/ソフト/FILE.TXT", "x");
  const std::string soft = "\x83\x5C\x83\x74\x83\x67";
  HostPath hp;
  ASSERT_EQ(host_path_resolve(("C:\\" + soft + "\\FILE.TXT").c_str(), &hp), 0);
  EXPECT_TRUE(hp.exists);
  EXPECT_EQ(hp.host_path, root + "/ソフト/FILE.TXT");
  EXPECT_EQ(hp.dos_path, "C:\\" + soft + "\\FILE.TXT");
  // The current directory holds the same 5Ch trail byte, so it too must be split by characters and
  // not by bytes.
  host_path_set_current_dir('C', "\\" + soft);
  ASSERT_EQ(host_path_resolve("file.txt", &hp), 0);
  EXPECT_EQ(hp.host_path, root + "/ソフト/FILE.TXT");

  // An NEC-only character has no Unicode form: it lives on the host as %XX
  // and comes back as the same bytes.
  ASSERT_EQ(host_path_resolve("C:\\\x86\xA2.TXT", &hp), 0);
  EXPECT_FALSE(hp.exists);
  EXPECT_EQ(hp.host_path, root + "/%86%A2.TXT");
  sb.write("c/%86%A2.TXT", "x");
  ASSERT_EQ(host_path_resolve("C:\\\x86\xA2.txt", &hp), 0);
  EXPECT_TRUE(hp.exists);
  EXPECT_EQ(hp.dos_path, "C:\\\x86\xA2.TXT");
}

TEST_F(HostPathTest, LooksUpNamesCaseInsensitively) {
  sb.write("c/Docs/readme.txt", "x");
  // No host name is exactly "ABC", so byte order decides: 'A' (41h) sorts before 'a' (61h), and
  // Abc wins over aBC. For x and X the exact name is there and order plays no part.
  sb.write("c/Abc", "first in byte order");
  sb.write("c/aBC", "x");
  sb.write("c/x", "exact");
  sb.write("c/X", "x");
  sb.write("c/ａｂｃ.txt", "x");   // full-width letters
  struct Case {
    const char* path;
    // Found components take the host's spelling; a missing last one keeps the caller's, as in
    // Docs\NewFile.Txt.
    const char* dos;
    const char* host;
    bool exists;
  } cases[] = {
      {"C:\\DOCS\\README.TXT", "C:\\Docs\\readme.txt", "/Docs/readme.txt", true},
      {"C:\\ABC", "C:\\Abc", "/Abc", true},
      {"C:\\x", "C:\\x", "/x", true},
      {"C:\\X", "C:\\X", "/X", true},
      {"C:\\\x82\x60\x82\x61\x82\x62.TXT", "C:\\\x82\x81\x82\x82\x82\x83.txt", "/ａｂｃ.txt", true},
      {"C:\\DOCS\\NewFile.Txt", "C:\\Docs\\NewFile.Txt", "/Docs/NewFile.Txt", false},
  };
  for (const auto& c : cases) {
    HostPath hp;
    ASSERT_EQ(host_path_resolve(c.path, &hp), 0) << c.path;
    EXPECT_EQ(hp.dos_path, c.dos) << c.path;
    EXPECT_EQ(hp.host_path, root + c.host) << c.path;
    EXPECT_EQ(hp.exists, c.exists) << c.path;
  }
}

TEST_F(HostPathTest, SymlinksInsideTheDriveLeadToTheirTargets) {
  sb.write("c/real/f.txt", "x");
  link("real", "c/dlink");
  link("real/f.txt", "c/flink");
  link(root + "/real", "c/alink");   // absolute, but inside
  HostPath hp;
  // The two paths differ on purpose: `dos_path` keeps the link's name, `host_path` holds the
  // target's.
  ASSERT_EQ(host_path_resolve("C:\\DLINK\\F.TXT", &hp), 0);
  EXPECT_EQ(hp.host_path, root + "/real/f.txt");
  EXPECT_EQ(hp.dos_path, "C:\\dlink\\f.txt");
  ASSERT_EQ(host_path_resolve("C:\\FLINK", &hp), 0);
  EXPECT_EQ(hp.host_path, root + "/real/f.txt");
  EXPECT_FALSE(hp.is_dir);
  ASSERT_EQ(host_path_resolve("C:\\ALINK\\NEW", &hp), 0);
  EXPECT_EQ(hp.host_path, root + "/real/NEW");
}

TEST_F(HostPathTest, SpecialFilesAreRefused) {
  ASSERT_EQ(mkfifo(sb.path("c/PIPE").c_str(), 0600), 0);
  HostPath hp;
  EXPECT_EQ(host_path_resolve("C:\\PIPE", &hp), 5);
  // On the way to another name the pipe is simply no directory, hence 3 and not 5.
  EXPECT_EQ(host_path_resolve("C:\\PIPE\\X", &hp), 3);
}

TEST_F(HostPathTest, ZDriveHoldsOnlyItsRootFiles) {
  HostPath hp;
  ASSERT_EQ(host_path_resolve("z:\\kolma.cfg", &hp), 0);
  EXPECT_TRUE(hp.exists);
  EXPECT_FALSE(hp.is_dir);
  EXPECT_EQ(hp.dos_path, "Z:\\KOLMA.CFG");
  EXPECT_EQ(hp.host_path, "");
  EXPECT_EQ(hp.drive_root, "");
  ASSERT_EQ(host_path_resolve("Z:\\..\\LHA.EXE", &hp), 0);
  EXPECT_TRUE(hp.exists);
  ASSERT_EQ(host_path_resolve("Z:\\NOPE.EXE", &hp), 0);
  EXPECT_FALSE(hp.exists);
  EXPECT_EQ(hp.host_path, "");
  ASSERT_EQ(host_path_resolve("Z:\\", &hp), 0);
  EXPECT_TRUE(hp.is_root && hp.is_dir && hp.exists);
  EXPECT_EQ(host_path_resolve("Z:\\SUB\\X", &hp), 3);
  EXPECT_EQ(host_path_resolve("Z:\\*.EXE", &hp), 2);
  EXPECT_EQ(host_path_resolve_dir("Z:\\", &hp), 0);
  // Only the root is a directory on Z:, so a file name gives 3 here although host_path_resolve
  // accepts file names.
  EXPECT_EQ(host_path_resolve_dir("Z:\\VELKO.EXE", &hp), 3);
}

TEST_F(HostPathTest, ResolveDirWantsAnExistingDirectory) {
  sb.write("c/DOC/FILE.TXT", "x");
  HostPath hp;
  EXPECT_EQ(host_path_resolve_dir("C:\\doc", &hp), 0);
  EXPECT_EQ(hp.dos_path, "C:\\DOC");
  EXPECT_EQ(host_path_resolve_dir("C:\\DOC\\FILE.TXT", &hp), 3);
  EXPECT_EQ(host_path_resolve_dir("C:\\NOPE", &hp), 3);
  // The wildcard's code 2 from host_path_resolve becomes 3 here: a caller that wants a directory
  // has no use for a pattern.
  EXPECT_EQ(host_path_resolve_dir("C:\\DOC\\*", &hp), 3);
  EXPECT_EQ(host_path_resolve_dir("R:\\", &hp), 15);
}

TEST_F(HostPathTest, EmptyFloppySlotIsNotReady) {
  // Only the kind is set and no disk is inserted, so even the root is not ready.
  machine.drives['E' - 'A'].kind = DRIVE_FLOPPY;
  HostPath hp;
  EXPECT_EQ(host_path_resolve("E:\\KOLMA.LST", &hp), 21);
  EXPECT_EQ(host_path_resolve_dir("E:\\", &hp), 21);
}

}  // namespace

namespace {

// A floppy drive's folder is the folder of the disk in its slot: a path
// never reaches the other disks of the set.
TEST(HostPathFloppy, PathsStayOnTheDiskInTheSlot) {
  Sandbox sb;
  sb.mkdir("c");
  sb.write("disks/disk01/KOLMA.LST", "list");
  sb.write("disks/disk02/data/bu.kma", "other disk");
  // The link stays inside the set's folder `disks` but leaves disk01, which is the boundary that
  // counts.
  ASSERT_EQ(symlink("../disk02/data", sb.path("disks/disk01/OTHER").c_str()), 0);
  std::string err;
  ASSERT_EQ(sb.start("[drive.C]\ndir = \"c\"\n[drive.E]\nfloppy = \"disks\"\ninserted = \"disk01\"\n", &err), 0)
      << err;
  HostPath hp;
  ASSERT_EQ(host_path_resolve("e:\\kolma.lst", &hp), 0);
  EXPECT_TRUE(hp.exists);
  EXPECT_EQ(hp.drive_root, sb.path("disks/disk01"));
  EXPECT_EQ(hp.host_path, sb.path("disks/disk01/KOLMA.LST"));
  // The ".." is dropped at the root, so this looks for a folder disk02 on disk01 and finds none.
  ASSERT_EQ(host_path_resolve("E:\\..\\disk02\\data\\bu.kma", &hp), 3);
  EXPECT_EQ(host_path_resolve("E:\\OTHER\\BU.KMA", &hp), 3);
  // After the swap the root must be disk02's folder; one kept from disk01 would make the next
  // look-up fail.
  ASSERT_EQ(floppy_insert('E', "disk02"), 0);
  ASSERT_EQ(host_path_resolve("E:\\DATA\\BU.KMA", &hp), 0);
  EXPECT_EQ(hp.host_path, sb.path("disks/disk02/data/bu.kma"));
  floppy_eject('E');
  EXPECT_EQ(host_path_resolve("E:\\DATA\\BU.KMA", &hp), 21);
}

}  // namespace
