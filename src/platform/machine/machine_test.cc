/*
 * Checks how a TOML machine file becomes the global `machine`, how that file is found, and how the
 * emulated DOS starts from it. The tests write folders and files into a sandbox, load or parse a
 * description, and compare the drives, environment and error text that come out. Later tests also
 * start the machine, change its running state, encode that as VELKO_STATE text and start again as
 * a child would. Since `machine` and the DOS state are globals shared by the whole process, a test
 * that loads twice resets the platform in between. Loading comes before starting, and disks are
 * inserted after the start.
 */
#include "platform/machine/machine.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/base/memory.h"
#include "platform/bios/critical.h"
#include "platform/bios/fkeys.h"
#include "platform/boot/platform.h"
#include "platform/dos/dos.h"
#include "platform/dos/floppy.h"
#include "platform/dos/hostpath.h"
#include "platform/dos/state.h"
#include "tests/support/testutil.h"

namespace {

// Runs a test inside a sandbox as the current directory, with the variables
// that steer the lookup cleared, and puts everything back afterwards.
class MachineEnv : public ::testing::Test {
 protected:
  // Built before SetUp and destroyed after TearDown, so the process has left the sandbox folder
  // before this object goes away.
  Sandbox box;

  void SetUp() override {
    // With a null buffer getcwd allocates the result itself, so it is copied into the string and
    // then freed here.
    char* cwd = getcwd(nullptr, 0);
    saved_cwd_ = cwd;
    std::free(cwd);
    // The value is copied before unsetenv, which may invalidate the pointer from getenv. A
    // variable that was not set gets no map entry, so TearDown can tell "unset" from "set but
    // empty".
    for (const char* name : kVars) {
      const char* v = std::getenv(name);
      if (v) saved_[name] = v;
      unsetenv(name);
    }
    // Relative folders in the tests, such as 'c' or 'set', resolve against the sandbox from here
    // on. A failure in SetUp keeps the test body from running in the wrong folder.
    ASSERT_EQ(chdir(box.root.c_str()), 0);
    platform_reset_state();
  }
  void TearDown() override {
    // EXPECT rather than ASSERT, so the variables below are still restored when the change of
    // folder fails.
    EXPECT_EQ(chdir(saved_cwd_.c_str()), 0);
    for (const char* name : kVars) {
      auto it = saved_.find(name);
      if (it != saved_.end())
        setenv(name, it->second.c_str(), 1);
      else
        unsetenv(name);
    }
  }

 private:
  static constexpr const char* kVars[] = {"VELKO_MACHINE", "VELKO_STATE", "XDG_CONFIG_HOME",
                                          "HOME"};
  std::string saved_cwd_;
  std::map<std::string, std::string> saved_;
};

// ------------------------------------------------------------ errors

struct BadFile {
  const char* toml;
  // Null where the text depends on the sandbox path or on the parser's own wording; then just the
  // prefix and the single line are checked.
  const char* error;   // the whole line after "velko.toml:"
};

TEST_F(MachineEnv, BadFilesGiveOneLineWithPosition) {
  // These folders exist so that a case with a valid 'dir' or 'floppy' gets past the folder check
  // and reaches the fault it is about. The names 'nothere' and 'disk2' must stay absent.
  box.mkdir("c");
  box.mkdir("set/disk1");
  // Array entries carry their own position: in damaged = ['X.KMA@1', 'Y@-3'] the first entry
  // starts at column 12, takes nine characters with its quotes, and after the comma and blank the
  // second starts at 23.
  const BadFile cases[] = {
      {"[machine\n", nullptr},   // a parse error: checked by prefix below
      {"[machin]\n", "1:1: unknown table [machin]"},
      {"program = 'X'\n", "1:1: unknown key 'program'"},
      {"machine = 3\n", "1:1: 'machine' must be a table [machine]"},
      {"[machine]\nprogram = 3\n", "2:11: 'program' in [machine] must be a string"},
      {"[machine]\nprogram = ''\n", "2:11: 'program' in [machine] must not be empty"},
      {"[machine]\nfunction_keys = 'off'\n",
       "2:17: 'function_keys' in [machine] must be \"shown\" or \"hidden\""},
      {"[machine]\ngraphics = 'yes'\n", "2:12: 'graphics' in [machine] must be true or false"},
      {"[machine]\ncurrent = 'KOLMA'\n",
       "2:11: 'current' in [machine] must start with a drive letter and ':'"},
      {"[machine]\ncurrent = 'Q:\\'\n", "2:11: 'current' in [machine]: drive Q: is not in the machine"},
      {"[machine]\ncolor = 1\n", "2:1: unknown key 'color' in [machine]"},
      {"[environment]\nTMP = 1\n", "2:7: 'TMP' in [environment] must be a string"},
      {"[environment]\n\"A=B\" = 'x'\n", "2:1: 'A=B' is no variable name"},
      {"[environment]\ntmp = 'C:\\'\nTMP = 'D:\\'\n",
       "3:1: variable 'TMP' is given twice in [environment]"},
      {"# a comment\n\n[drive.C]\ndir = 'c'\n\n[drive.E]\nflopy = 'set'\n",
       "7:1: unknown key 'flopy' in [drive.E]"},
      {"[drive.C]\ndir = 'c'\nfloppy = 'set'\n", "1:1: [drive.C] has both 'dir' and 'floppy'"},
      {"[drive.C]\nfree = 10\n", "1:1: [drive.C] needs 'dir' or 'floppy'"},
      {"[drive.C]\ndir = 'c'\nreadonly = false\n",
       "3:1: 'readonly' in [drive.C] is only for a floppy drive"},
      {"[drive.C]\ndir = 'c'\ninserted = 'disk1'\n",
       "3:1: 'inserted' in [drive.C] is only for a floppy drive"},
      {"[drive.E]\nfloppy = 'set'\nfree = 100\n", "3:1: 'free' in [drive.E] is only for a dir drive"},
      {"[drive.C]\ndir = 'c'\nfree = -1\n", "3:8: 'free' in [drive.C] must not be negative"},
      {"[drive.C]\ndir = 'c'\nfree = 1.5\n", "3:8: 'free' in [drive.C] must be an integer"},
      {"[drive.E]\nfloppy = 'set'\nchanger = 'robot'\n",
       "3:11: 'changer' in [drive.E] must be \"auto\" or \"manual\""},
      {"[drive.E]\nfloppy = 'set'\ninserted = 'disk2'\n", nullptr},   // names the folder
      {"[drive.E]\nfloppy = 'set'\ndamaged = 'X@1'\n",
       "3:11: 'damaged' in [drive.E] must be an array of strings"},
      {"[drive.E]\nfloppy = 'set'\ndamaged = ['X.KMA']\n",
       "3:12: an entry of 'damaged' in [drive.E] must be 'PATH@OFFSET'"},
      {"[drive.E]\nfloppy = 'set'\ndamaged = ['X.KMA@1', 'Y@-3']\n",
       "3:23: an entry of 'damaged' in [drive.E] must be 'PATH@OFFSET'"},
      {"[drive.E]\nfloppy = 'set'\ndamaged = ['@12']\n",
       "3:12: an entry of 'damaged' in [drive.E] must name a file"},
      {"[drive.E]\nfloppy = 'set'\ndamaged = ['F:\\X@12']\n",
       "3:12: an entry of 'damaged' in [drive.E] names another drive"},
      {"[drive.E]\nfloppy = 'set'\ndamaged = ['fd2a.d88:@12']\n",
       "3:12: an entry of 'damaged' in [drive.E] must be 'DISK:PATH@OFFSET'"},
      {"[drive.C]\ndir = 'nothere'\n", nullptr},   // names the folder
      {"[drive.E]\nfloppy = 'c/nothere'\n", nullptr},
      {"[drive.Z]\ndir = 'c'\n", "1:1: [drive.Z]: Z: is the machine's own system drive"},
      {"[drive.z]\ndir = 'c'\n", "1:1: [drive.z]: Z: is the machine's own system drive"},
      {"[drive.CD]\ndir = 'c'\n", "1:1: unknown table [drive.CD] (a drive is one letter, A to Y)"},
      {"[drive.1]\ndir = 'c'\n", "1:1: unknown table [drive.1] (a drive is one letter, A to Y)"},
      {"[drive.c]\ndir = 'c'\n[drive.C]\ndir = 'c'\n", "3:1: [drive.C]: drive C: is given twice"},
      {"[drive]\nC = 'c'\n", "2:5: unknown table [drive.C] (a drive is one letter, A to Y)"},
  };
  for (const BadFile& c : cases) {
    // A marker value: a parser that returned 2 without writing a message would fail the
    // comparisons below.
    std::string error = "unchanged";
    EXPECT_EQ(machine_parse(c.toml, "velko.toml", &error), 2) << c.toml;
    if (c.error) {
      EXPECT_EQ(error, std::string("velko.toml:") + c.error) << c.toml;
    } else {
      // rfind with position 0 can match at the very start alone, so this is a "starts with" test.
      EXPECT_EQ(error.rfind("velko.toml:", 0), 0u) << error;
      EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
  }
  std::string error;
  machine_parse("[drive.C]\ndir = 'nothere'\n", "velko.toml", &error);
  // These messages hold the absolute sandbox path, which is known just at run time, so they are
  // built here instead of standing in the table. They show that the relative name was resolved
  // before it was reported.
  EXPECT_EQ(error, "velko.toml:2:7: 'dir' in [drive.C]: no folder " + box.path("nothere") +
                       "; make it (mkdir " +
                       box.path("nothere") + ") or name an existing folder");
  machine_parse("[drive.E]\nfloppy = 'set'\ninserted = 'disk2'\n", "velko.toml", &error);
  EXPECT_EQ(error, "velko.toml:3:12: 'inserted' in [drive.E]: no disk 'disk2' in " + box.path("set"));
  machine_parse("[machine\n", "velko.toml", &error);
  // The text "[machine" has eight characters, so the parser misses the closing bracket at column
  // 9. The wording after the position is not compared.
  EXPECT_EQ(error.rfind("velko.toml:1:9: ", 0), 0u) << error;
  // The path in the line is the path as given.
  machine_parse("[x]\n", "sub/../m.toml", &error);
  EXPECT_EQ(error, "sub/../m.toml:1:1: unknown table [x]");
}

// A machine file that cannot be read gives the same 2 and the same line form as a bad one, with
// position 1:1 because there is no text to point into.
TEST_F(MachineEnv, UnreadableFiles) {
  std::string error;
  setenv("VELKO_MACHINE", "missing.toml", 1);
  EXPECT_EQ(machine_load(&error), 2);
  EXPECT_EQ(error,
            "missing.toml:1:1: cannot read the machine file: No such file or directory; name a "
            "readable one with VELKO_MACHINE");
  // The name exists, so the lookup stops here instead of going on to the built-in default; reading
  // it is what fails.
  box.mkdir("velko.toml");   // found by the lookup, but a folder
  unsetenv("VELKO_MACHINE");
  EXPECT_EQ(machine_load(&error), 2);
  EXPECT_EQ(error.rfind("velko.toml:1:1: cannot read the machine file: ", 0), 0u) << error;
}

// ------------------------------------------------------------ good files

TEST_F(MachineEnv, EveryKey) {
  box.mkdir("restore");
  box.mkdir("work/tmp");
  // Made out of order and with one capital letter, so that the sorted list checked below cannot
  // come from creation order or from a comparison that ignores case.
  box.mkdir("sets/two/disk03");
  box.mkdir("sets/two/disk01");
  box.mkdir("sets/two/Disk02");
  // An entry named as an image is in the set; its content decides later
  // whether it is a disk. Other files and symlinked folders are not.
  box.write("sets/two/image.hdm", "no image inside");
  box.write("sets/two/notes.txt", "a plain file");
  // The link leads to a real folder, so leaving it out of the disk list has to come from its being
  // a link.
  ASSERT_EQ(symlink(box.path("restore").c_str(), box.path("sets/two/linked").c_str()), 0);
  box.mkdir("sets/one");
  box.mkdir("conf");
  const char* toml = R"(
[machine]
program = 'C:\KOLMA\VELKO.EXE'
current = 'd:/tmp/./x/..'
function_keys = "hidden"
graphics = false

[environment]
temp = 'D:\TMP'
PATH = ''
COMSPEC = 'C:\COMMAND.COM'
"ヂa" = 'x'

[drive.C]
dir = "../restore"
free = 1000000

[drive.d]
dir = "../work"

[drive.E]
floppy = "../sets/two"
changer = "manual"
inserted = "disk03"
readonly = false
damaged = ['DATA\bu000001.kma@32768', '\ROOT.LZH@0', 'e:\X@7']

[drive.A]
floppy = "../sets/one"
)";
  std::string error;
  // The text is passed directly and the path merely names it, but that path's folder is the base
  // for relative entries: "../restore" from conf/ is restore in the sandbox. Taken from the
  // working folder it would lie outside the sandbox.
  ASSERT_EQ(machine_parse(toml, box.path("conf/velko.toml"), &error), 0) << error;
  EXPECT_EQ(machine.source, box.path("conf/velko.toml"));
  EXPECT_EQ(machine.program, "C:\\KOLMA\\VELKO.EXE");
  EXPECT_EQ(machine.current, "D:\\tmp");   // cleaned, case kept
  EXPECT_FALSE(machine.function_keys_shown);
  EXPECT_FALSE(machine.graphics);
  // Defaults first (PATH unset), then the file's in file order.
  std::vector<std::pair<std::string, std::string>> env = {
      {"TMP", "C:\\"}, {"COMSPEC", "C:\\COMMAND.COM"}, {"TEMP", "D:\\TMP"},
      {"\x83\x61" "A", "x"}};   // the trail byte 61h of ヂ is no letter
  // Names are upper-cased, so temp becomes TEMP. COMSPEC keeps its place among the defaults with
  // its new value, and PATH = '' takes the default PATH away. Upper-casing goes by Shift-JIS
  // characters: in 83h 61h 61h the first 61h belongs to the kanji-width character and stays, while
  // the second becomes 'A'.
  EXPECT_EQ(machine.environment, env);

  // Drives are indexed by letter from A, so C is 2 and Z is 25, whichever case the table name
  // used.
  const DriveConfig& c = machine.drives['C' - 'A'];
  EXPECT_EQ(c.kind, DRIVE_DIR);
  EXPECT_EQ(c.dir, box.path("restore"));
  EXPECT_TRUE(c.has_free);
  EXPECT_EQ(c.free, 1000000u);
  const DriveConfig& d = machine.drives['D' - 'A'];
  EXPECT_EQ(d.kind, DRIVE_DIR);
  EXPECT_EQ(d.dir, box.path("work"));
  EXPECT_FALSE(d.has_free);
  const DriveConfig& e = machine.drives['E' - 'A'];
  EXPECT_EQ(e.kind, DRIVE_FLOPPY);
  EXPECT_EQ(e.floppy, box.path("sets/two"));
  // 'D' is 44h and 'd' is 64h, so Disk02 sorts before disk01. The text file and the link are
  // absent, while image.hdm counts by its name alone.
  EXPECT_EQ(e.disks, (std::vector<std::string>{"Disk02", "disk01", "disk03", "image.hdm"}));   // byte order
  EXPECT_EQ(e.changer, CHANGER_MANUAL);
  // An index into the sorted list, not a number taken from the name: disk03 stands third, so it is
  // 2.
  EXPECT_EQ(e.inserted, 2);
  EXPECT_FALSE(e.readonly);
  ASSERT_EQ(e.damaged.size(), 3u);
  // Damaged paths are stored upper-cased, relative to the drive's root: the leading backslash of
  // '\ROOT.LZH@0' and the drive of 'e:\X@7' are dropped. The drive letter is accepted because it
  // names this same drive.
  EXPECT_EQ(e.damaged[0].dos_path, "DATA\\BU000001.KMA");
  EXPECT_EQ(e.damaged[0].offset, 32768u);
  EXPECT_EQ(e.damaged[1].dos_path, "ROOT.LZH");
  EXPECT_EQ(e.damaged[2].dos_path, "X");
  const DriveConfig& a = machine.drives[0];
  EXPECT_EQ(a.kind, DRIVE_FLOPPY);
  // A folder without disks is a valid floppy drive. With no further keys it is read-only with an
  // automatic changer, and -1 stands for no disk inserted.
  EXPECT_TRUE(a.disks.empty());
  EXPECT_EQ(a.changer, CHANGER_AUTO);
  EXPECT_TRUE(a.readonly);
  EXPECT_EQ(a.inserted, -1);
  // Z: is present although the file has no table for it; a letter that is not mentioned stays
  // DRIVE_NONE.
  EXPECT_EQ(machine.drives['Z' - 'A'].kind, DRIVE_SYSTEM);
  EXPECT_EQ(machine.drives['B' - 'A'].kind, DRIVE_NONE);
}

TEST_F(MachineEnv, MinimalFileTakesTheDefaults) {
  box.mkdir("c");
  std::string error;
  ASSERT_EQ(machine_parse("[drive.C]\ndir = 'c'\n", "velko.toml", &error), 0) << error;
  // The relative file name has been made absolute in the stored source.
  EXPECT_EQ(machine.source, box.path("velko.toml"));
  EXPECT_EQ(machine.program, "Z:\\VELKO.EXE");
  EXPECT_EQ(machine.current, "C:\\");
  EXPECT_TRUE(machine.function_keys_shown);
  EXPECT_TRUE(machine.graphics);
  std::vector<std::pair<std::string, std::string>> env = {
      {"TMP", "C:\\"}, {"COMSPEC", "Z:\\COMMAND.COM"}, {"PATH", "Z:\\"}};
  EXPECT_EQ(machine.environment, env);
  EXPECT_EQ(machine.drives[2].dir, box.path("c"));
  // An empty file is a machine of Z: alone, whose current drive C: is missing.
  EXPECT_EQ(machine_parse("", "velko.toml", &error), 2);
  // The text has no 'current' key to point at, so the fault of the default value is reported at
  // 1:1.
  EXPECT_EQ(error, "velko.toml:1:1: 'current' in [machine]: drive C: is not in the machine");
  // Naming Z: as the current drive is enough to make a machine without any drive table valid.
  EXPECT_EQ(machine_parse("[machine]\ncurrent = 'Z:\\'\n", "velko.toml", &error), 0);
}

// ------------------------------------------------------------ lookup

TEST_F(MachineEnv, LookupOrder) {
  box.mkdir("c");
  box.mkdir("xdg/velko");
  box.mkdir("home/.config/velko");
  box.write("own.toml", "[drive.C]\ndir = 'c'\n[machine]\nprogram = 'C:\\OWN.EXE'\n");
  // 'dir' counts from the file's own folder: xdg/velko/../../c is the c made above.
  box.write("xdg/velko/velko.toml",
            "[drive.C]\ndir = '../../c'\n[machine]\nprogram = 'C:\\XDG.EXE'\n");
  box.write("home/.config/velko/velko.toml",
            "[drive.C]\ndir = '../../../c'\n[machine]\nprogram = 'C:\\HOME.EXE'\n");
  setenv("HOME", box.path("home").c_str(), 1);
  std::string error;
  // Resets before each load so no result is left from the last one, and turns a failure into text,
  // so success and error can be checked by the same comparison.
  auto program = [&]() {
    platform_reset_state();
    int rc = machine_load(&error);
    return rc == 0 ? machine.program : "error " + error;
  };

  // With HOME alone set, the file is sought under .config/velko in it; once XDG_CONFIG_HOME is
  // set, that folder is taken first.
  EXPECT_EQ(program(), "C:\\HOME.EXE");
  setenv("XDG_CONFIG_HOME", box.path("xdg").c_str(), 1);
  EXPECT_EQ(program(), "C:\\XDG.EXE");
  EXPECT_EQ(machine.source, box.path("xdg/velko/velko.toml"));
  box.write("velko.toml", "[drive.C]\ndir = 'c'\n[machine]\nprogram = 'C:\\HERE.EXE'\n");
  EXPECT_EQ(program(), "C:\\HERE.EXE");
  setenv("VELKO_MACHINE", "", 1);   // empty: as if not set
  EXPECT_EQ(program(), "C:\\HERE.EXE");
  setenv("VELKO_MACHINE", "own.toml", 1);
  EXPECT_EQ(program(), "C:\\OWN.EXE");
  EXPECT_EQ(machine.source, box.path("own.toml"));   // absolute, for the children
  setenv("VELKO_MACHINE", "gone.toml", 1);           // named: must be there
  // velko.toml still lies in the working folder here, so this also shows that a missing named file
  // ends the lookup instead of falling back to the next place.
  EXPECT_EQ(program(),
            "error gone.toml:1:1: cannot read the machine file: No such file or directory; name a "
            "readable one with VELKO_MACHINE");

  // Nothing anywhere: the built-in default.
  unsetenv("VELKO_MACHINE");
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("HOME");
  ASSERT_EQ(unlink(box.path("velko.toml").c_str()), 0);
  EXPECT_EQ(program(), "Z:\\VELKO.EXE");
  EXPECT_EQ(machine.source, "");
}

TEST_F(MachineEnv, BuiltInDefault) {
  std::string error;
  // A HOME whose folder does not exist counts as nothing found, not as an error.
  setenv("HOME", box.path("nohome").c_str(), 1);
  ASSERT_EQ(machine_load(&error), 0);
  EXPECT_EQ(machine.source, "");
  EXPECT_EQ(machine.program, "Z:\\VELKO.EXE");
  EXPECT_EQ(machine.current, "C:\\");
  EXPECT_EQ(machine.drives[2].kind, DRIVE_DIR);
  // The built-in C: is the working folder at the time of loading.
  EXPECT_EQ(machine.drives[2].dir, box.root);
  EXPECT_EQ(machine.drives[4].kind, DRIVE_FLOPPY);   // no disks folder: an empty drive
  EXPECT_TRUE(machine.drives[4].disks.empty());
  EXPECT_EQ(machine.drives[25].kind, DRIVE_SYSTEM);
  std::vector<std::pair<std::string, std::string>> env = {
      {"TMP", "C:\\"}, {"COMSPEC", "Z:\\COMMAND.COM"}, {"PATH", "Z:\\"}};
  EXPECT_EQ(machine.environment, env);
  // Indexes 2, 4 and 25 are C:, E: and Z:; the built-in machine has no other drive.
  for (int i = 0; i < 26; i++) {
    if (i != 2 && i != 4 && i != 25) {
      EXPECT_EQ(machine.drives[i].kind, DRIVE_NONE) << i;
    }
  }

  // Made in reverse order to show the sorting. A fresh load picks up the folder 'disks' that was
  // missing the first time.
  box.mkdir("disks/b");
  box.mkdir("disks/a");
  platform_reset_state();
  ASSERT_EQ(machine_load(&error), 0);
  EXPECT_EQ(machine.drives[4].floppy, box.path("disks"));
  EXPECT_EQ(machine.drives[4].disks, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(machine.drives[4].changer, CHANGER_AUTO);
  EXPECT_EQ(machine.drives[4].inserted, -1);
}

// A D88 file of three disks is three disks, NAME#1 to NAME#3, in a folder
// of disks and as the one image of a drive; a file of one disk keeps its name.
TEST_F(MachineEnv, TheDisksOfOneD88File) {
  // Builds a file of header blocks laid end to end. Bytes 1Ch and 1Dh hold 2B0h, low byte first,
  // which is the block's own length, so a reader that steps by that size lands on the next header:
  // three steps for d88(3).
  auto d88 = [](int disks) {   // headers alone: the count reads no more
    std::string b;
    for (int k = 0; k < disks; k++) {
      std::string disk(0x2B0, '\0');
      disk[0x1B] = 0x20;
      disk[0x1C] = char(0xB0), disk[0x1D] = 0x02;
      b += disk;
    }
    return b;
  };
  box.write("set/set.d88", d88(3));
  box.write("set/one.d88", d88(1));
  box.mkdir("set/folder");
  std::string error;
  ASSERT_EQ(machine_parse("[drive.C]\ndir = '.'\n[drive.E]\nfloppy = 'set'\ninserted = 'set.d88#2'\n", box.path("velko.toml"), &error), 0)
      << error;
  const DriveConfig& e = machine.drives[4];
  EXPECT_EQ(e.disks, (std::vector<std::string>{"folder", "one.d88", "set.d88#1", "set.d88#2", "set.d88#3"}));
  // The sorted list is folder, one.d88, set.d88#1, set.d88#2, so the disk named in the file has
  // index 3.
  EXPECT_EQ(e.inserted, 3);
  // The path drops the "#2" since the host knows one file; machine_disk_in_file gives the place
  // inside it, counted from 0, so #2 is 1. A file of one disk gives 0.
  EXPECT_EQ(machine_disk_path(e, 3), box.path("set/set.d88"));
  EXPECT_EQ(machine_disk_in_file(e, 3), 1u);
  EXPECT_EQ(machine_disk_path(e, 1), box.path("set/one.d88"));
  EXPECT_EQ(machine_disk_in_file(e, 1), 0u);
  EXPECT_EQ(machine_disk_path(e, 0), box.path("set/folder"));

  // Here 'floppy' names the image file itself instead of a folder around it.
  ASSERT_EQ(machine_parse("[drive.C]\ndir = '.'\n[drive.E]\nfloppy = 'set/set.d88'\n", box.path("velko.toml"), &error), 0) << error;
  EXPECT_EQ(machine.drives[4].disks, (std::vector<std::string>{"set.d88#1", "set.d88#2", "set.d88#3"}));
  EXPECT_EQ(machine_disk_path(machine.drives[4], 2), box.path("set/set.d88"));
  EXPECT_EQ(machine_disk_in_file(machine.drives[4], 2), 2u);
  // A drive made from one image file starts with its first disk inserted, unlike a folder of
  // disks, which starts at -1 when 'inserted' is not given.
  EXPECT_EQ(machine.drives[4].inserted, 0);
}

// ------------------------------------------------------------ start state

TEST_F(MachineEnv, StartState) {
  box.mkdir("c/KOLMA");
  box.mkdir("set/disk1");
  box.mkdir("set/disk2");
  // Leftovers of an earlier run that the start must clear.
  mem_write16(SEG_TVRAM_CHARS, 0x100, 0x2421);
  mem_write8(0, 0x54D, 0x40);
  dos_setenv("OLD", "1");
  ASSERT_EQ(box.start("[machine]\nprogram = 'C:\\KOLMA\\VELKO.EXE'\ncurrent = 'C:\\KOLMA'\n"
                      "[environment]\nTEMP = 'C:\\KOLMA'\n"
                      "[drive.C]\ndir = 'c'\nfree = 5000\n"
                      "[drive.E]\nfloppy = 'set'\ninserted = 'disk2'\n"),
            0);
  // Each cell is a 16-bit word, hence 4000 bytes in steps of two. ASSERT stops at the first wrong
  // cell instead of reporting up to 2000 of them.
  for (uint16_t off = 0; off < 80 * 25 * 2; off += 2) {  // the 2000 cells of the screen
    ASSERT_EQ(mem_read16(SEG_TVRAM_CHARS, off), 0) << off;
    ASSERT_EQ(mem_read16(SEG_TVRAM_ATTRS, off), 0xE1) << off;
  }
  EXPECT_EQ(mem_read8(SEG_DOS_WORK, OFF_CURSOR_ROW), 0);
  EXPECT_EQ(mem_read8(SEG_DOS_WORK, OFF_CURSOR_COL), 0);
  EXPECT_EQ(mem_read8(SEG_DOS_WORK, OFF_CURSOR_ATTR), 0xE1);
  // Rows run from 0 to 24. The function key line takes row 24 while it is shown, so scrolling ends
  // at 23; the second start below hides the line and scrolls to 24.
  EXPECT_EQ(mem_read8(SEG_DOS_WORK, OFF_FKEY_LINE), 1);
  EXPECT_EQ(mem_read8(SEG_DOS_WORK, OFF_SCROLL_LAST), 23);
  EXPECT_EQ(mem_read8(0, 0x54C), 0);
  EXPECT_EQ(mem_read8(0, 0x54D), 0);
  // Interrupt 24h is the DOS critical error vector; after a start it must point at the platform's
  // default handler, in both segment and offset.
  FarPtr v = dos_get_vector(0x24);
  EXPECT_EQ(v.seg, critical_default_handler().seg);
  EXPECT_EQ(v.off, critical_default_handler().off);
  uint8_t f10[16], zero[16] = {};
  fkey_get_f10(f10);
  EXPECT_EQ(std::memcmp(f10, zero, 16), 0);

  EXPECT_STREQ(floppy_inserted('E'), "disk2");
  EXPECT_EQ(dos_drive_budget('C'), 5000u);
  EXPECT_STREQ(dos_program_path(), "C:\\KOLMA\\VELKO.EXE");
  EXPECT_EQ(dos_getenv("OLD"), nullptr);
  ASSERT_NE(dos_getenv("TEMP"), nullptr);
  EXPECT_STREQ(dos_getenv("TEMP"), "C:\\KOLMA");
  // The three defaults TMP, COMSPEC and PATH come first, so the file's TEMP is entry 3. OLD is
  // gone because the environment is rebuilt, not added to.
  ASSERT_EQ(dos_environment_count(), 4);
  EXPECT_STREQ(dos_environment_entry(0), "TMP=C:\\");
  EXPECT_STREQ(dos_environment_entry(3), "TEMP=C:\\KOLMA");
  EXPECT_EQ(host_path_current_drive(), 'C');
  EXPECT_EQ(host_path_current_dir('C'), "\\KOLMA");

  // A second start in the same process replaces the first: disk2 is no longer in E: because this
  // text has no 'inserted'. 'E:' without a path means the root of the drive.
  ASSERT_EQ(box.start("[machine]\nfunction_keys = 'hidden'\ncurrent = 'E:'\n"
                      "[drive.E]\nfloppy = 'set'\n"),
            0);
  EXPECT_EQ(mem_read8(SEG_DOS_WORK, OFF_FKEY_LINE), 0);
  EXPECT_EQ(mem_read8(SEG_DOS_WORK, OFF_SCROLL_LAST), 24);
  EXPECT_EQ(floppy_inserted('E'), nullptr);
  EXPECT_EQ(host_path_current_drive(), 'E');
  EXPECT_EQ(host_path_current_dir('E'), "\\");
}

// ------------------------------------------------------------ child state

TEST_F(MachineEnv, StateRoundTrip) {
  box.mkdir("c/SUB");
  box.mkdir("d");
  box.mkdir("set/disk 1");
  // Disk names with a blank and a percent sign would break the field syntax if they were not
  // escaped.
  box.mkdir("set/disk%2");
  box.mkdir("man/x");
  const std::string toml =
      "[drive.C]\ndir = 'c'\nfree = 4000\n[drive.D]\ndir = 'd'\n"
      "[drive.E]\nfloppy = 'set'\n[drive.F]\nfloppy = 'man'\ninserted = 'x'\n";
  ASSERT_EQ(box.start(toml), 0);
  floppy_insert('E', "disk%2");
  floppy_eject('F');
  // Setting a variable to the empty string removes it, which is why PATH reads as null in the
  // child.
  dos_setenv("PATH", "");
  // The value holds a blank, '=', '%' and a two-byte Shift-JIS character whose second byte is 5Ch,
  // a backslash. Just the first '=' ends the name.
  dos_setenv("NAME", "a b=c%d\x83\x5C");
  host_path_set_current_dir('C', "\\SUB");
  host_path_set_current_drive('D');
  dos_set_drive_budget('C', 1234);
  // Eleven bytes are given and the other five are zero; comparing 16 bytes afterwards shows that
  // the zeros and the non-ASCII FEh travel too.
  const uint8_t def[16] = {0xFE, 'V', 'E', 'L', 'K', 'O', 'e', 'x', 'i', 't', '\r'};
  fkey_set_f10(def);
  std::string state = machine_state_encode();
  // Printable ASCII without a line break, so the text can be passed on as one environment
  // variable.
  for (unsigned char ch : state) EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << state;
  EXPECT_EQ(state.find('\n'), std::string::npos);

  // A child starts the same machine file with the state in its environment.
  setenv("VELKO_STATE", state.c_str(), 1);
  ASSERT_EQ(box.start(toml), 0);
  EXPECT_STREQ(floppy_inserted('E'), "disk%2");
  // The file inserts 'x' in F:, but the parent had ejected it; the state wins over the file, even
  // when it says "empty".
  EXPECT_EQ(floppy_inserted('F'), nullptr);
  EXPECT_EQ(dos_getenv("PATH"), nullptr);
  ASSERT_NE(dos_getenv("NAME"), nullptr);
  EXPECT_STREQ(dos_getenv("NAME"), "a b=c%d\x83\x5C");
  // TMP and COMSPEC are left after PATH was removed, so NAME is entry 2.
  ASSERT_EQ(dos_environment_count(), 3);
  EXPECT_STREQ(dos_environment_entry(2), "NAME=a b=c%d\x83\x5C");
  EXPECT_EQ(host_path_current_drive(), 'D');
  EXPECT_EQ(host_path_current_dir('C'), "\\SUB");
  EXPECT_EQ(dos_drive_budget('C'), 1234u);
  uint8_t f10[16];
  fkey_get_f10(f10);
  EXPECT_EQ(std::memcmp(f10, def, 16), 0);
  // Encoding the child's state again gives the identical text, so nothing was lost, added or
  // reordered on the way.
  EXPECT_EQ(machine_state_encode(), state);

  // An empty environment survives as empty.
  while (dos_environment_count() > 0) {
    // The entry is copied into a string before the name is cut out and removed, because the
    // removal changes the list it was read from.
    std::string entry = dos_environment_entry(0);
    dos_setenv(entry.substr(0, entry.find('=')).c_str(), "");
  }
  std::string empty = machine_state_encode();
  dos_setenv("X", "1");
  // A text without env fields leaves the environment alone, so the encoder has to state "empty"
  // explicitly; otherwise X would survive here.
  ASSERT_EQ(machine_state_apply(empty.c_str()), 0);
  EXPECT_EQ(dos_environment_count(), 0);
}

TEST_F(MachineEnv, MalformedStateChangesNothing) {
  box.mkdir("c");
  box.mkdir("set/disk1");
  ASSERT_EQ(box.start("[drive.C]\ndir = 'c'\n[drive.E]\nfloppy = 'set'\n"), 0);
  const char* bad[] = {
      "v=2",
      "slot.E=disk9",                 // no such disk
      "slot.C=disk1",                 // not a floppy drive
      "slot.EE=disk1",
      "env=NOVALUE",
      "env=%3Dx",                     // no name
      "drive=Q",
      "cwd.C=SUB",                    // not absolute
      "cwd.Q=%5C",
      "free.C=12x",
      "f10=00",
      "f10=0G000000000000000000000000000000",
      "env=A%3D%4",                   // a cut escape
      "what=1",
      "noequals",
  };
  // Each bad field follows two good ones. Neither the disk nor the variable A may appear, so the
  // whole text has to be checked before any part of it is applied.
  for (const char* text : bad) {
    std::string with_good = std::string("slot.E=disk1 env=A%3D1 ") + text;
    EXPECT_EQ(machine_state_apply(with_good.c_str()), -1) << text;
    EXPECT_EQ(floppy_inserted('E'), nullptr) << text;
    EXPECT_EQ(dos_getenv("A"), nullptr) << text;
  }
  EXPECT_EQ(machine_state_apply(""), 0);
  // The same slot field that was refused with its bad neighbours works by itself, so the refusals
  // above were due to the field added last.
  EXPECT_EQ(machine_state_apply("slot.E=disk1"), 0);
  EXPECT_STREQ(floppy_inserted('E'), "disk1");
  EXPECT_NE(dos_getenv("TMP"), nullptr);   // no env field: the environment stays
}

TEST_F(MachineEnv, ChildOfTheBuiltInDefaultSeesTheParentsDrives) {
  box.mkdir("disks/one");
  box.mkdir("sub/deeper");
  setenv("HOME", box.path("nohome").c_str(), 1);
  std::string error;
  ASSERT_EQ(machine_load(&error), 0);
  machine_start();
  floppy_insert('E', "one");
  std::string state = machine_state_encode();

  // The child runs in another folder, with an empty VELKO_MACHINE and the
  // state; a velko.toml there is not the parent's machine.
  ASSERT_EQ(chdir(box.path("sub/deeper").c_str()), 0);
  // Reading this file would fail with an unknown table, so the successful load below proves that
  // it was passed over.
  box.write("sub/deeper/velko.toml", "[x]\n");
  setenv("VELKO_MACHINE", "", 1);
  setenv("VELKO_STATE", state.c_str(), 1);
  platform_reset_state();
  ASSERT_EQ(machine_load(&error), 0) << error;
  machine_start();
  EXPECT_EQ(machine.drives[2].dir, box.root);
  EXPECT_EQ(machine.drives[4].floppy, box.path("disks"));
  EXPECT_STREQ(floppy_inserted('E'), "one");
}

// Drives from the host command line: added, or in place of the machine
// file's; relative folders from the working folder; a child takes them
// over through its state, into the machine its own file describes.
TEST_F(MachineEnv, DrivesAddedFromTheCommandLineReachTheChild) {
  for (const char* d : {"c", "restored", "other/disks/one", "sets/disk9"}) box.mkdir(d);
  box.write("velko.toml", "[drive.C]\ndir = 'c'\n[drive.E]\nfloppy = 'other/disks'\n");
  // An absolute path, so the child's lookup leads to the same file.
  setenv("VELKO_MACHINE", box.path("velko.toml").c_str(), 1);
  std::string error;
  ASSERT_EQ(machine_load(&error), 0) << error;
  // The letter may be lower case; false asks for a folder drive and true for a floppy drive.
  ASSERT_EQ(machine_add_drive('a', false, "restored", &error), 0) << error;
  ASSERT_EQ(machine_add_drive('E', true, box.path("sets"), &error), 0) << error;
  EXPECT_EQ(machine.drives[0].kind, DRIVE_DIR);
  EXPECT_EQ(machine.drives[0].dir, box.path("restored"));
  // E: came from the file as other/disks; both its folder and its disk list are replaced, so 'one'
  // is no longer there.
  EXPECT_EQ(machine.drives[4].floppy, box.path("sets"));
  EXPECT_EQ(machine.drives[4].disks, std::vector<std::string>{"disk9"});
  // What cannot be a drive is refused, and nothing changes.
  EXPECT_EQ(machine_add_drive('D', false, "nowhere", &error), 2);
  // The message has no file, line or column in front, since the drive did not come from a machine
  // file.
  EXPECT_EQ(error, "'dir' in [drive.D]: no folder " + box.path("nowhere") + "; make it (mkdir " +
                       box.path("nowhere") + ") or name an existing folder");
  EXPECT_EQ(machine.drives[3].kind, DRIVE_NONE);
  EXPECT_EQ(machine_add_drive('Z', false, "c", &error), 2);
  machine_start();
  floppy_insert('E', "disk9");
  const std::string state = machine_state_encode();

  setenv("VELKO_STATE", state.c_str(), 1);
  platform_reset_state();
  ASSERT_EQ(machine_load(&error), 0) << error;
  machine_start();
  EXPECT_EQ(machine.drives[0].dir, box.path("restored"));
  EXPECT_EQ(machine.drives[2].dir, box.path("c"));
  EXPECT_EQ(machine.drives[4].floppy, box.path("sets"));
  // disk9 exists in the command line's set but not in the file's, so the child has to take over
  // the replaced drive before the disk can be found in it.
  EXPECT_STREQ(floppy_inserted('E'), "disk9");
}

// ------------------------------------------------------------ arguments

TEST_F(MachineEnv, DosArguments) {
  box.mkdir("c");
  ASSERT_EQ(box.start("[machine]\nprogram = 'C:\\KOLMA\\VELKO.EXE'\n[drive.C]\ndir = 'c'\n"), 0);
  char arg0[] = "velko", arg1[] = "/D", arg2[] = "\xE3\x82\xBD", arg3[] = "";
  // The null ends the array as in main; the count passed below, 4, leaves it out.
  char* argv[] = {arg0, arg1, arg2, arg3, nullptr};
  std::vector<std::string> words;
  std::string error;
  ASSERT_TRUE(machine_dos_arguments(4, argv, &words, &error)) << error;
  // The first word is the machine's program path, not the host's argv[0]. The others go from UTF-8
  // to Shift-JIS, so E3h 82h BDh becomes 83h 5Ch, and an empty argument is kept as an empty word.
  EXPECT_EQ(words, (std::vector<std::string>{"C:\\KOLMA\\VELKO.EXE", "/D", "\x83\x5C", ""}));

  char bad[] = "x\xF0\x9F\x98\x80";   // an emoji has no Shift-JIS form
  char* argv2[] = {arg0, arg1, bad, nullptr};
  EXPECT_FALSE(machine_dos_arguments(3, argv2, &words, &error));
  // Arguments are numbered by their argv index, so the program is 0 and the bad one is 2. The
  // message also repeats the argument in its original UTF-8 bytes.
  EXPECT_NE(error.find("argument 2"), std::string::npos) << error;
  EXPECT_NE(error.find(bad), std::string::npos) << error;
}

}  // namespace

namespace {

// The disks of a set folder: folders and image files; a folder of KryoFlux
// streams is one disk; a folder without an ID file that holds images or
// such folders is a folder of disks, whose disks are named FOLDER/NAME.
TEST(MachineFloppy, FoldersOfDisksAndKryoFluxFolders) {
  // No fixture is needed, as the paths given are absolute and the result goes into a local
  // DriveConfig instead of the global machine.
  Sandbox box;
  box.write("set/a.d88", "x");
  // The ID file makes 'plain' one disk, although the image beside it would otherwise turn it into
  // a folder of disks.
  box.write("set/plain/KMADSKNO.TXT", "#1\r\n");
  box.write("set/plain/x.d88", "x");
  box.write("set/box/fd01.scp", "SCP");
  box.write("set/box/kf/00.0.raw", "");
  box.write("set/box/notes.txt", "");
  // An empty folder inside a folder of disks is not listed, whereas set/empty at the top level is
  // a disk of its own.
  box.mkdir("set/box/sub");
  box.write("set/kf2/track00.1.raw", "");
  box.mkdir("set/empty");
  box.write("set/readme.txt", "");
  DriveConfig d;
  std::string why;
  ASSERT_EQ(machine_floppy_drive(box.path("set"), &d, &why), 0) << why;
  EXPECT_FALSE(d.single_image);
  EXPECT_EQ(d.disks, (std::vector<std::string>{"a.d88", "box/fd01.scp", "box/kf", "empty", "kf2", "plain"}));
  // A KryoFlux folder named as the drive is the drive of that one disk.
  ASSERT_EQ(machine_floppy_drive(box.path("set/kf2"), &d, &why), 0) << why;
  EXPECT_TRUE(d.single_image);
  EXPECT_EQ(d.disks, std::vector<std::string>{"kf2"});
}

}  // namespace
