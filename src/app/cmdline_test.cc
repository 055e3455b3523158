/*
 * Checks how command-line words end up in the settings and in the table of file specifications. A
 * test hands its words to parse, which builds an argv and runs one pass of parse_command_line; the
 * results are then read from the global settings, file_specs and file_spec_count. Because
 * specifications are appended to that table and settings keep their values between calls, a test
 * that parses several unrelated lines calls settings_reset_state in between. Leaving that call out
 * is deliberate where pass 2 has to build on pass 1.
 */
#include "app/cmdline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/settings.h"
#include "platform/machine/machine.h"

namespace {

// Runs one pass over the words (argv[0] is added).
int16_t parse(const std::vector<std::string>& words, int16_t pass) {
  // The parser starts at index 1, so this program name is skipped; without it the first word under
  // test would be lost.
  std::vector<std::string> copy = {"C:\\KOLMA\\VELKO.EXE"};
  copy.insert(copy.end(), words.begin(), words.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of copy, so copy must not grow or change from here until
  // the parser returns.
  for (std::string& w : copy) argv.push_back(w.data());
  // Ends argv with a null pointer as main's argv does; the count passed below comes from copy and
  // leaves it out.
  argv.push_back(nullptr);
  return parse_command_line(static_cast<int>(copy.size()), argv.data(), pass);
}

// An expected or stored entry with its pattern as std::string, so that comparing goes by content
// and not by address.
struct Spec {
  std::string pattern;
  int is_file_spec;
  int with_subdirs;
};

std::vector<Spec> stored_specs() {
  std::vector<Spec> out;
  for (int i = 0; i < file_spec_count; i++)
    out.push_back({file_specs[i].pattern, file_specs[i].is_file_spec, file_specs[i].with_subdirs});
  return out;
}

void expect_specs(const std::vector<Spec>& want) {
  std::vector<Spec> got = stored_specs();
  // A wrong count leaves this function at once, which keeps the loop below from indexing past the
  // end of got.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].pattern, want[i].pattern);
    EXPECT_EQ(got[i].is_file_spec, want[i].is_file_spec);
    EXPECT_EQ(got[i].with_subdirs, want[i].with_subdirs);
  }
}

// Resets on both sides of a test, since the settings are global: none starts with another's values
// or leaves its own behind. After a reset the drive is E and the digits checked here are 0.
class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override { settings_reset_state(); }
  void TearDown() override { settings_reset_state(); }
};

TEST_F(CommandLine, SecondPassAppliesOptionsAndSpecifications) {
  struct Case {
    std::vector<std::string> words;
    char fdddrv;
    int askres, overwr;
    std::vector<Spec> specs;
  } cases[] = {
      {{"a:", "/Q1", "/U2", "/F", "*.DOC", "\\WORK"}, 'A', 1, 2,
       {{"*.DOC", 1, 0}, {"\\WORK\\", 0, 1}}},
      {{"/F", "-*.TXT", "+DATA"}, 'E', 0, 0, {{"*.TXT", 1, 1}, {"DATA\\", 0, 0}}},
      // Everything after /F is a specification: /q0 is the directory /Q0\.
      {{"/f", "readme.txt", "/q0"}, 'E', 0, 0, {{"README.TXT", 1, 0}, {"/Q0\\", 0, 1}}},
      {{"-F", "+A.TXT", "-DIR\\", "\\"}, 'E', 0, 0,
       {{"A.TXT", 1, 0}, {"DIR\\", 0, 1}, {"\\", 0, 1}}},
      // Full-width letters are upper-cased too (ｂ -> Ｂ).
      {{"/F", "\x82\x82.txt"}, 'E', 0, 0, {{"\x82\x61.TXT", 1, 0}}},
      {{"A:\\", "b:"}, 'B', 0, 0, {}},
      {{"A:FOO", "FOO"}, 'A', 0, 0, {}},
      // A colon inside a double-byte character is no drive ("\x81\x46" is ：).
      {{"\x81\x46"}, 'E', 0, 0, {}},
      {{"/Q", "/U"}, 'E', 0, 0, {}},              // no digit: unchanged
      {{"/Qx"}, 'E', 'x' - '0', 0, {}},           // unchecked digit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    settings_reset_state();
    EXPECT_EQ(parse(c.words, 2), CMDLINE_OK);
    EXPECT_EQ(settings.FDDDRV, c.fdddrv);
    EXPECT_EQ(settings.ASKRES, c.askres);
    EXPECT_EQ(settings.OVERWR, c.overwr);
    expect_specs(c.specs);
  }
}

TEST_F(CommandLine, DigitOptions) {
  // The /V options carry their digit one place later than the others: in /vv1 the second v chooses
  // DSPMOD and the 1 is its value.
  EXPECT_EQ(parse({"-a2", "/p0", "/vv1", "/Vb1", "-vg1"}, 2), CMDLINE_OK);
  EXPECT_EQ(settings.ARMFLG, 2);
  EXPECT_EQ(settings.RSATRB, 0);
  EXPECT_EQ(settings.DSPMOD, 1);
  EXPECT_EQ(settings.MONOCL, 1);
  EXPECT_EQ(settings.GRPMOD, 1);

  settings_reset_state();
  parse({"/VG1"}, 2);
  EXPECT_EQ(settings.GRPMOD, 1);

  settings_reset_state();
  // Incomplete options: the parser stops at the terminating zero, so a lone / or /VG reads nothing
  // beyond the word and changes nothing.
  parse({"/VX1", "/V", "/VG", "/", "-"}, 2);
  EXPECT_EQ(settings.DSPMOD, 0);
  EXPECT_EQ(settings.MONOCL, 0);
  EXPECT_EQ(settings.GRPMOD, 0);
}

TEST_F(CommandLine, SlashFTurnsAskTwoIntoOne) {
  // Set by hand to stand for a value present before pass 2. Reaching /F lowers 2 to 1; the lines
  // below show that /Q0 simply replaces it and that a drive word leaves it alone.
  settings.ASKRES = 2;
  parse({"/F", "A.TXT"}, 2);
  EXPECT_EQ(settings.ASKRES, 1);
  settings_reset_state();
  settings.ASKRES = 2;
  parse({"/Q0", "E:"}, 2);
  EXPECT_EQ(settings.ASKRES, 0);
  settings_reset_state();
  settings.ASKRES = 2;
  parse({"E:"}, 2);
  EXPECT_EQ(settings.ASKRES, 2);
}

TEST_F(CommandLine, RestoreTarget) {
  struct Case {
    std::vector<std::string> words;
    // 0 when no target was given, 1 for a drive, 2 for a directory. /R always gives 1, while /D
    // decides by length: C is one byte and so a drive, C: is two and becomes the directory C:\.
    int mode;
    std::string target;
  } cases[] = {
      {{"/D", "C"}, 1, "C"},
      {{"/D", "C:\\OLD"}, 2, "C:\\OLD\\"},
      {{"/D", "C:\\OLD\\"}, 2, "C:\\OLD\\"},
      {{"/d", "C:"}, 2, "C:\\"},
      {{"/R", "D:"}, 1, "D:"},
      {{"-r", "D"}, 1, "D"},
      // A last character with trail byte 5Ch (表) is no separator.
      {{"/D", "C:\\\x95\x5c"}, 2, "C:\\\x95\x5c\\"},
      {{"/D"}, 0, ""},       // as the last argument: no effect
      {{"/R"}, 0, ""},
      {{"/R", "/Q1"}, 1, "/Q1"},   // the next word is the target, whatever it is
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    settings_reset_state();
    parse(c.words, 2);
    EXPECT_EQ(settings.restore_mode, c.mode);
    EXPECT_STREQ(settings.restore_target, c.target.c_str());
  }
  settings_reset_state();
  // /Q1 was consumed as the target of /R, so it must not act as an option too.
  parse({"/R", "/Q1"}, 2);
  EXPECT_EQ(settings.ASKRES, 0);
}

TEST_F(CommandLine, FirstPassSeesOnlyUsageAndEnvironmentFile) {
  // In pass 1 /R and /F do not change the parser's state, so the words after them are looked at as
  // ordinary options and have no effect.
  EXPECT_EQ(parse({"a:", "/Q1", "/R", "D:", "/F", "x.txt"}, 1), CMDLINE_OK);
  EXPECT_EQ(settings.FDDDRV, 'E');
  EXPECT_EQ(settings.ASKRES, 0);
  EXPECT_EQ(settings.restore_mode, 0);
  EXPECT_EQ(file_spec_count, 0);

  // Pass 1 does not know /F: -CONFIG.SYS is /C there, and the path is kept
  // as typed. Pass 2 takes both words as specifications.
  settings_reset_state();
  const std::vector<std::string> words = {"/F", "-CONFIG.SYS", "my.cfg"};
  EXPECT_EQ(parse(words, 1), CMDLINE_OK);
  EXPECT_STREQ(settings.env_file_path, "my.cfg");
  EXPECT_EQ(file_spec_count, 0);
  EXPECT_EQ(parse(words, 2), CMDLINE_OK);
  // Still the value from pass 1, as there was no reset: in pass 2 both words follow /F and /C is
  // never seen.
  EXPECT_STREQ(settings.env_file_path, "my.cfg");
  expect_specs({{"CONFIG.SYS", 1, 1}, {"MY.CFG", 1, 0}});

  settings_reset_state();
  // /C as the last word waits for a name that never comes, so the path stays as the reset left it.
  parse({"/c"}, 1);
  EXPECT_STREQ(settings.env_file_path, "");
}

TEST_F(CommandLine, UsageRequest) {
  // The letter right after the sign decides, so /?x counts as well. The request after /F is found
  // because pass 1 does not treat the words there as specifications.
  const std::vector<std::vector<std::string>> asking = {
      {"/?"}, {"-?"}, {"a:", "/Q1", "/?"}, {"/F", "a.txt", "/?"}, {"/?x"}};
  for (const auto& words : asking) {
    SCOPED_TRACE(::testing::PrintToString(words));
    EXPECT_EQ(parse(words, 1), CMDLINE_USAGE);
  }
  // After /F in pass 2 it is a specification; after /C it is the file name.
  EXPECT_EQ(parse({"/F", "a.txt", "/?"}, 2), CMDLINE_OK);
  EXPECT_EQ(parse({"/C", "/?"}, 1), CMDLINE_OK);
  EXPECT_STREQ(settings.env_file_path, "/?");
  EXPECT_EQ(parse({}, 1), CMDLINE_OK);
}

TEST_F(CommandLine, DirectorySpecificationEndingInTrailByte5C) {
  // 表 is 95h 5Ch: the directory specification still gets its backslash.
  parse({"/F", "\\\x95\x5c", "+\x83\x5c"}, 2);
  // Neither word has a dot, so both are directories; the plus sign turns the subdirectories off
  // for the second.
  expect_specs({{"\\\x95\x5c\\", 0, 1}, {"\x83\x5c\\", 0, 0}});
}

TEST_F(CommandLine, OverlongInputIsCutOnACharacterBoundary) {
  const std::string kanji = "\x8a\xbf";   // 漢
  std::string long_kanji;
  for (int i = 0; i < 50; i++) long_kanji += kanji;   // 100 bytes
  const std::string long_ascii(100, 'a');

  parse({"/C", "A" + long_kanji}, 1);
  // One byte for A and 31 characters of two bytes make 63, the most that the field holds beside
  // its terminating zero.
  EXPECT_EQ(std::string(settings.env_file_path), "A" + long_kanji.substr(0, 62));

  settings_reset_state();
  parse({"/D", long_kanji, "/F", long_ascii + ".txt", "-" + long_kanji}, 2);
  // The directory keeps room for its backslash: 31 characters + "\".
  EXPECT_EQ(std::string(settings.restore_target), long_kanji.substr(0, 62) + "\\");
  ASSERT_EQ(file_spec_count, 2);
  EXPECT_EQ(std::string(file_specs[0].pattern), std::string(63, 'A'));
  // The dot lies beyond the 63 bytes kept, yet the entry is a file: the kind is decided on the
  // whole text before it is cut.
  EXPECT_EQ(file_specs[0].is_file_spec, 1);
  EXPECT_EQ(std::string(file_specs[1].pattern), long_kanji.substr(0, 62) + "\\");
  EXPECT_EQ(file_specs[1].with_subdirs, 1);

  // Beyond 80 specifications the rest is ignored.
  settings_reset_state();
  std::vector<std::string> words = {"/F"};
  // F0 to F84 are 85 words; the table takes F0 to F79, and the parse still reports success.
  for (int i = 0; i < 85; i++) words.push_back("F" + std::to_string(i) + ".TXT");
  EXPECT_EQ(parse(words, 2), CMDLINE_OK);
  EXPECT_EQ(file_spec_count, MAX_NAME_ENTRIES);
  EXPECT_STREQ(file_specs[79].pattern, "F79.TXT");
  // Called directly because parse_command_line does not pass on the result that tells of a full
  // table.
  EXPECT_EQ(add_file_spec("MORE.TXT"), FILESPEC_TABLE_FULL);
}

TEST_F(CommandLine, HostWordsArriveInShiftJis) {
  // The host program converts its UTF-8 words before VELKO parses them.
  const char* host[] = {"velko", "e:", "/F", "\xe8\xaa\xad\xe8\xbe\xbc.TXT", nullptr};   // 読込.TXT
  std::vector<std::string> words;
  std::string error;
  ASSERT_TRUE(machine_dos_arguments(4, const_cast<char**>(host), &words, &error)) << error;
  // Drops the program name, as parse puts its own in front.
  std::vector<std::string> args(words.begin() + 1, words.end());
  parse(args, 2);
  EXPECT_EQ(settings.FDDDRV, 'E');
  expect_specs({{"\x93\xc7\x8d\x9e.TXT", 1, 0}});
  // The fixture resets only the settings, so the machine's state is put back here.
  machine_reset_state();
}

}  // namespace
