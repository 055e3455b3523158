/*
 * Tests the environment file reader at two levels. The EnvValue tests call the line and path
 * functions directly on strings, while the EnvFile tests write a real file into a sandbox folder
 * that serves as drive C: and read it back through load_environment_file. The results land in
 * global settings, counters and lists that outlive a single load, so settings_reset_state has to
 * run between independent cases, also within one test.
 */
#include "app/envfile.h"

#include <gtest/gtest.h>

#include <string>

#include "core/field.h"
#include "core/settings.h"
#include "tests/support/testutil.h"

namespace {

// Starts an emulated machine for each test, with the sandbox folder c as its drive C:, and puts
// the global settings back to their start values on both sides of the test.
class EnvFile : public ::testing::Test {
 protected:
  Sandbox box;
  void SetUp() override {
    settings_reset_state();
    box.mkdir("c");
    std::string error;
    ASSERT_EQ(box.start("[drive.C]\ndir = \"c\"\n", &error), 0) << error;
  }
  void TearDown() override { settings_reset_state(); }

  // Writes C:\KOLMA.CFG with the lines (each ended by CR LF) and reads it.
  int16_t load(const std::string& lines) {
    std::string text;
    size_t start = 0;
    while (start < lines.size()) {
      size_t end = lines.find('\n', start);
      // A last line without a newline is still written: "a\nb" becomes "a\r\nb\r\n". Text that
      // ends in a newline gets no extra empty line, because start then equals the size.
      if (end == std::string::npos) end = lines.size();
      text += lines.substr(start, end - start) + "\r\n";
      start = end + 1;
    }
    box.write("c/KOLMA.CFG", text);
    // Set again on every load, so a test may reset the settings between two loads without losing
    // the path.
    copy_field(settings.env_file_path, "C:\\KOLMA.CFG");
    return load_environment_file();
  }
};

TEST(EnvValue, TheValueRule) {
  struct {
    const char* line;
    const char* value;
  } cases[] = {
      {"#FDDDRV= b\n", "B"},
      {"#UNPACK=LHA.EXE\\\n", "LHA.EXE"},
      {"#UNPACK=A:\\\\\n", "A:\\"},            // one backslash only
      {"#ASKRES\n", ""},                      // no "="
      {"#X=  a=b  \n", "A=B  "},              // blanks after "=" skipped, trailing kept
      {"#X=\ta\n", "\tA"},                    // tabs are not skipped
      {"#X=\x82\x81\x82\x9a\n", "\x82\x60\x82\x79"},   // full-width ａｚ -> ＡＺ
      // 表 ends in trail byte 5Ch: no backslash to remove.
      {"#UPDFIL=C:\\\x95\x5c\n", "C:\\\x95\x5c"},
      {"#UPDFIL=C:\\\x95\x5c\\\n", "C:\\\x95\x5c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // env_value cuts and upper-cases in place, so each literal is first copied into a writable
    // buffer.
    char line[128];
    std::snprintf(line, sizeof line, "%s", c.line);
    EXPECT_STREQ(env_value(line), c.value);
  }
}

TEST(EnvValue, UpdateListKinds) {
  // The kind depends on the very first character: the leading backslash makes this 1, although the
  // name after it starts with "*".
  EXPECT_EQ(updfil_kind_of("\\*.INI"), 1);
  EXPECT_EQ(updfil_kind_of("*.INI"), 2);
  EXPECT_EQ(updfil_kind_of("CONFIG.?YS"), 1);
  EXPECT_EQ(updfil_kind_of("AUTOEXEC.BAT"), 0);
  EXPECT_EQ(updfil_kind_of("\x81\x48"), 0);   // ？ is no wildcard
}

TEST(EnvValue, DefaultPath) {
  struct {
    const char* program;
    const char* path;
  } cases[] = {
      {"C:\\TOOLS\\VELKO.EXE", "C:\\TOOLS\\kolma.cfg"},
      {"VELKO.EXE", "kolma.cfg"},
      {"C:\\\x95\x5c\\VELKO.EXE", "C:\\\x95\x5c\\kolma.cfg"},
      {"C:\\\x95\x5c.EXE", "C:\\kolma.cfg"},   // the 5Ch of 表 is no separator
  };
  for (const auto& c : cases) {
    settings_reset_state();
    default_env_file_path(c.program);
    EXPECT_STREQ(settings.env_file_path, c.path);
  }
  settings_reset_state();
  // The directory part is 74 characters and "kolma.cfg" makes it 83; the field keeps 63, which is
  // "C:\" and 60 of the D's, so the file name is lost entirely.
  default_env_file_path(("C:\\" + std::string(70, 'D') + "\\VELKO.EXE").c_str());
  EXPECT_EQ(std::string(settings.env_file_path), "C:\\" + std::string(60, 'D'));
  settings_reset_state();
}

TEST_F(EnvFile, CommentsOnlyKeepTheStartValues) {
  // A "#" counts only in the first column: the third line starts with ";" and the last with a
  // blank, so neither reaches the key lookup.
  EXPECT_EQ(load("KOLMA settings\n\n; #ASKRES=1\n ##\n"), ENVFILE_READ);
  EXPECT_EQ(settings.ASKRES, 0);
  EXPECT_EQ(settings.RSATRB, 1);
  EXPECT_EQ(settings.FDDDRV, 'E');
  EXPECT_EQ(archiver_source, 0);
  EXPECT_EQ(updfil_count, 0);
}

TEST_F(EnvFile, EveryKey) {
  // "#ASKR=5" is exactly seven characters long, so it yields a key, but one that matches no name;
  // like #NOSUCH it is skipped without an error.
  EXPECT_EQ(load("#ASKRES=1\n#OVERWR=2\n#RSATRB=0\n#ARMFLG=2\n#DSPMOD=1\n#GRPMOD=1\n"
                 "#MONOCL=1\n#FDDDRV= b\n#FKYSET=1\n#OVERFD=1\n#BESIFD=3\n#AUTDEL=1\n"
                 "#overwrX=1\n#ASKRES\n#ASKR=5\n#NOSUCH=1\n#FDDDRV=\n"),
            ENVFILE_READ);
  EXPECT_EQ(settings.ASKRES, -48);   // no "=": the empty value
  EXPECT_EQ(settings.OVERWR, 1);     // #overwrX: only seven characters count
  EXPECT_EQ(settings.RSATRB, 0);
  EXPECT_EQ(settings.ARMFLG, 2);
  EXPECT_EQ(settings.DSPMOD, 1);
  EXPECT_EQ(settings.GRPMOD, 1);
  EXPECT_EQ(settings.MONOCL, 1);
  EXPECT_EQ(settings.FDDDRV, 'B');   // an empty #FDDDRV later changes nothing
  EXPECT_EQ(settings.FKYSET, 1);
  EXPECT_EQ(settings.OVERFD, 1);
  EXPECT_EQ(settings.BESIFD, 3);
}

TEST_F(EnvFile, ArchiverKeysByPrecedence) {
  load("#lhaexe=a:\\lha.exe\n");
  EXPECT_EQ(archiver_source, 2);
  EXPECT_STREQ(archiver_setting, "A:\\LHA.EXE");

  settings_reset_state();
  // #UNPEXE raises archiver_source to 4, and #LHAEXE is taken only while it is below 2, so the
  // later line leaves archiver_setting alone.
  load("#UNPEXE=A:\\BIN\\LFD.EXE\n#LHAEXE=A:\\LHA.EXE\n");
  EXPECT_EQ(archiver_source, 4);
  EXPECT_STREQ(archiver_setting, "A:\\BIN\\LFD.EXE");

  // #UNPEXE over #UNPACK over #LHAEXE; the last #UNPEXE, the first #UNPACK.
  settings_reset_state();
  // Traced: L1 sets source 2, U1 raises it to 3 and E1 to 4. U2 and L2 are then refused, while E2
  // replaces E1 because #UNPEXE has no condition. U1 stays in its own field.
  load("#LHAEXE=L1\n#UNPACK=U1\\\n#UNPEXE=E1\n#UNPACK=U2\n#UNPEXE=E2\n#LHAEXE=L2\n");
  EXPECT_EQ(archiver_source, 4);
  EXPECT_STREQ(archiver_setting, "E2");
  EXPECT_STREQ(unpack_setting, "U1");

  settings_reset_state();
  // With source 3 the #LHAEXE line is refused, so archiver_setting keeps its empty start value.
  load("#UNPACK=C:\\ARC\\LHA.EXE\n#LHAEXE=A:\\LHA.EXE\n");
  EXPECT_EQ(archiver_source, 3);
  EXPECT_STREQ(unpack_setting, "C:\\ARC\\LHA.EXE");
  EXPECT_STREQ(archiver_setting, "");
}

TEST_F(EnvFile, UpdateList) {
  EXPECT_EQ(load("#UPDFIL=\\*.ini\n#UPDFIL=*.BAK\n#UPDFIL=config.?ys\n#UPDFIL=C:\\AUTOEXEC.BAT\n"),
            ENVFILE_READ);
  ASSERT_EQ(updfil_count, 4);
  EXPECT_STREQ(updfil_entries[0], "\\*.INI");
  EXPECT_EQ(updfil_kind[0], 1);
  EXPECT_EQ(updfil_kind[1], 2);
  EXPECT_STREQ(updfil_entries[2], "CONFIG.?YS");
  EXPECT_EQ(updfil_kind[2], 1);
  EXPECT_EQ(updfil_kind[3], 0);
}

TEST_F(EnvFile, EightyUpdateLinesAndNoMore) {
  std::string lines;
  for (int i = 0; i < 80; i++) lines += "#UPDFIL=F" + std::to_string(i) + ".TXT\n";
  EXPECT_EQ(load(lines + "#ASKRES=1\n"), ENVFILE_READ);
  EXPECT_EQ(updfil_count, 80);
  EXPECT_EQ(settings.ASKRES, 1);

  settings_reset_state();
  // The 81st entry stops the reading at once, so the #ASKRES line after it is never applied, and
  // the 80 stored entries stay.
  EXPECT_EQ(load(lines + "#UPDFIL=ONE.MORE\n#ASKRES=1\n"), ENVFILE_TOO_MANY);
  EXPECT_EQ(updfil_count, 80);
  EXPECT_STREQ(updfil_entries[79], "F79.TXT");
}

TEST_F(EnvFile, LongLinesArriveInPieces) {
  // The buffer takes 127 characters; the rest of the line is a line of its own.
  std::string first = "#UPDFIL=" + std::string(119, 'a');
  ASSERT_EQ(first.size(), 127u);
  // The first read takes the 127 characters without a newline, so the next piece starts at
  // "#MONOCL" and is applied as a setting. Both long values are then cut to the 63 characters
  // their fields hold.
  EXPECT_EQ(load(first + "#MONOCL=1\n#UNPEXE=" + std::string(100, 'x') + "\n"), ENVFILE_READ);
  EXPECT_EQ(settings.MONOCL, 1);
  ASSERT_EQ(updfil_count, 1);
  EXPECT_EQ(std::string(updfil_entries[0]), std::string(63, 'A'));
  EXPECT_EQ(std::string(archiver_setting), std::string(63, 'X'));
}

TEST_F(EnvFile, MissingFile) {
  // The drive exists here but the path does not; the second case fails at the drive itself. Both
  // must give the same code.
  copy_field(settings.env_file_path, "C:\\NONE\\kolma.cfg");
  EXPECT_EQ(load_environment_file(), ENVFILE_MISSING);
  copy_field(settings.env_file_path, "Q:\\kolma.cfg");   // no such drive
  EXPECT_EQ(load_environment_file(), ENVFILE_MISSING);
}

}  // namespace
