#include "platform/dos/program.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/dos/dos.h"
#include "tests/support/testutil.h"

TEST(ResolveProgram, TheDosWay) {
  Sandbox sb;
  sb.mkdir("c/WORK/DIR.EXE");
  sb.write("c/BIN/LHA.EXE", "MZ");
  sb.write("c/BIN/TOOL.COM", "MZ");
  sb.write("c/BIN/TOOL.EXE", "MZ");
  sb.write("c/BIN/ONLY.BAT", "echo");
  sb.write("c/BIN/lfd.exe", "MZ");
  sb.write("c/BIN/REC.EXE", "#!/bin/sh\nexit 0\n");
  sb.write("c/BIN/NOX.EXE", "#!/bin/sh\nexit 0\n");
  sb.write("c/BIN/ELF.COM", std::string("\x7f" "ELF\2\1\1", 7));
  sb.write("c/BIN/DATA.EXE", "MZ");
  sb.write("c/WORK/TOOL.EXE", "MZ");
  sb.write("c/WORK/BARE", "MZ");
  for (const char* f : {"c/BIN/REC.EXE", "c/BIN/ELF.COM", "c/BIN/DATA.EXE"})
    chmod(sb.path(f).c_str(), 0755);
  std::string err;
  ASSERT_EQ(0, sb.start("[machine]\ncurrent = 'C:\\WORK'\n"
                        "[environment]\nPATH = 'Q:\\;C:\\NOPE; C:\\BIN ;;Z:\\'\n"
                        "[drive.C]\ndir = \"c\"\n",
                        &err))
      << err;
  struct Case {
    const char* name;
    int rc;
    const char* dos_path;
    ProgramKind kind;
  } cases[] = {
      // A bare name: the current directory first, then PATH in order; each
      // directory is tried with .COM, .EXE, .BAT before the next.
      {"TOOL", 0, "C:\\WORK\\TOOL.EXE", PROGRAM_FOREIGN},
      {"tool.com", 0, "C:\\BIN\\TOOL.COM", PROGRAM_FOREIGN},
      {"LHA", 0, "C:\\BIN\\LHA.EXE", PROGRAM_LHA},
      {"ONLY", 0, "C:\\BIN\\ONLY.BAT", PROGRAM_FOREIGN},
      {"LFD", 0, "C:\\BIN\\lfd.exe", PROGRAM_LFD},
      {"COMMAND", 0, "Z:\\COMMAND.COM", PROGRAM_COMMAND},
      {"VELKO.EXE", 0, "Z:\\VELKO.EXE", PROGRAM_FOREIGN},
      {"REC", 0, "C:\\BIN\\REC.EXE", PROGRAM_HOST},
      {"ELF", 0, "C:\\BIN\\ELF.COM", PROGRAM_HOST},
      {"NOX", 0, "C:\\BIN\\NOX.EXE", PROGRAM_FOREIGN},    // no run bit
      {"DATA", 0, "C:\\BIN\\DATA.EXE", PROGRAM_FOREIGN},  // run bit, but no host program
      {"BARE", 2, "", PROGRAM_FOREIGN},                   // never tried without an extension
      {"DIR", 2, "", PROGRAM_FOREIGN},                    // a directory is no program
      {"TOOL.BAT", 2, "", PROGRAM_FOREIGN},               // an extension only as given
      {"NOSUCH", 2, "", PROGRAM_FOREIGN},
      // A drive or directory: there only.
      {"C:\\BIN\\TOOL", 0, "C:\\BIN\\TOOL.COM", PROGRAM_FOREIGN},
      {"..\\BIN\\TOOL", 0, "C:\\BIN\\TOOL.COM", PROGRAM_FOREIGN},
      {"Z:LHA", 0, "Z:\\LHA.EXE", PROGRAM_LHA},
      {"C:\\WORK\\LHA", 2, "", PROGRAM_FOREIGN},
      {".\\LHA", 2, "", PROGRAM_FOREIGN},
      {"C:\\NOPE\\LHA", 3, "", PROGRAM_FOREIGN},
      {"Q:LHA", 15, "", PROGRAM_FOREIGN},
      {"", 2, "", PROGRAM_FOREIGN},
      {"C:\\BIN\\", 2, "", PROGRAM_FOREIGN},
  };
  for (const Case& c : cases) {
    ResolvedProgram p;
    EXPECT_EQ(c.rc, resolve_program(c.name, &p)) << c.name;
    if (c.rc != 0) continue;
    EXPECT_EQ(c.dos_path, p.dos_path) << c.name;
    EXPECT_EQ(c.kind, p.kind) << c.name;
    if (p.dos_path[0] == 'Z')
      EXPECT_EQ("", p.host_path) << c.name;
    else
      EXPECT_EQ(0, p.host_path.rfind(sb.root + "/c/", 0)) << c.name << " " << p.host_path;
  }
  // Without PATH a bare name is looked for in the current directory only.
  dos_setenv("PATH", "");
  ResolvedProgram p;
  EXPECT_EQ(2, resolve_program("LHA", &p));
  EXPECT_EQ(0, resolve_program("TOOL", &p));
}

TEST(ResolveProgram, NoHostProgramFromAFloppyDisk) {
  // The same script on a fixed drive and on the disk in a floppy drive:
  // only the fixed drive's copy is a host program; on the disk the name
  // alone counts (LHA is the machine's own, anything else cannot run).
  Sandbox sb;
  for (const char* dir : {"c/BIN", "set/disk1"}) {
    for (const char* name : {"REC.EXE", "LHA.EXE"}) {
      const std::string f = std::string(dir) + "/" + name;
      sb.write(f, "#!/bin/sh\nexit 0\n");
      chmod(sb.path(f).c_str(), 0755);
    }
  }
  std::string err;
  ASSERT_EQ(0, sb.start("[environment]\nPATH = 'E:\\'\n[drive.C]\ndir = \"c\"\n"
                        "[drive.E]\nfloppy = \"set\"\ninserted = \"disk1\"\n",
                        &err))
      << err;
  struct Case {
    const char* name;
    ProgramKind kind;
  } cases[] = {
      {"C:\\BIN\\REC.EXE", PROGRAM_HOST},  {"C:\\BIN\\LHA.EXE", PROGRAM_HOST},
      {"E:\\REC.EXE", PROGRAM_FOREIGN},    {"E:\\LHA.EXE", PROGRAM_LHA},
      {"REC", PROGRAM_FOREIGN},   // found along PATH on the disk
  };
  for (const Case& c : cases) {
    ResolvedProgram p;
    ASSERT_EQ(0, resolve_program(c.name, &p)) << c.name;
    EXPECT_EQ(c.kind, p.kind) << c.name;
  }
}
