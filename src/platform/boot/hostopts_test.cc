/*
 * Checks the option parser by feeding it word lists and comparing the filled HostOptions, or the
 * exact error line, with what is expected. Two tests run tables of cases, and the middle one
 * follows drives, flags and reuse of the same result object. No machine is started and none of the
 * named paths need exist, since parsing only stores them.
 */
#include "platform/boot/hostopts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds the argv a program would get: the name in slot 0, which the parser skips, and a null
// after the last word that argc leaves out. words is taken by value, so the insertion does not
// touch the caller's list, and the strings outlive the call that reads them.
int parse(std::vector<std::string> words, HostOptions* out, std::string* error) {
  words.insert(words.begin(), "velko");
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return host_options_parse(int(words.size()), argv.data(), out, error);
}

TEST(HostOptions, AreTakenOutAnywhereBeforeSlashF) {
  struct Case {
    std::vector<std::string> words;
    int mode;
    std::string report;
    std::vector<std::string> dos;
  } cases[] = {
      {{}, HOST_RESTORE, "", {}},
      {{"a:", "/Q1"}, HOST_RESTORE, "", {"a:", "/Q1"}},
      {{"--list"}, HOST_LIST, "", {}},
      {{"a:", "--check", "/U2", "--report", "r.tsv"}, HOST_CHECK, "r.tsv", {"a:", "/U2"}},
      {{"--report=out/r.tsv", "-q1"}, HOST_RESTORE, "out/r.tsv", {"-q1"}},
      // After /F (or -f, /Fxyz) every word is a file specification.
      {{"/F", "--list", "-X"}, HOST_RESTORE, "", {"/F", "--list", "-X"}},
      {{"--check", "-f", "--report", "x"}, HOST_CHECK, "", {"-f", "--report", "x"}},
      {{"/fDOC", "--list"}, HOST_RESTORE, "", {"/fDOC", "--list"}},
      // The value of /C, /R or /D is no /F, and a lone -- ends the host options.
      {{"/C", "/F.CFG", "--list"}, HOST_LIST, "", {"/C", "/F.CFG"}},
      {{"--", "--list", "/Q1"}, HOST_RESTORE, "", {"--list", "/Q1"}},
      {{"--list", "--list"}, HOST_LIST, "", {}},
  };
  for (const Case& c : cases) {
    // Names the failing word list in the output, as all cases share the same check lines.
    SCOPED_TRACE(testing::PrintToString(c.words));
    HostOptions o;
    std::string error;
    // A parse that fails ends the whole test here, because the fields checked below would mean
    // nothing.
    ASSERT_EQ(parse(c.words, &o, &error), 0) << error;
    EXPECT_EQ(o.mode, c.mode);
    EXPECT_EQ(o.report, c.report);
    EXPECT_EQ(o.dos_words, c.dos);
    EXPECT_FALSE(o.help || o.version);
  }
}

TEST(HostOptions, DrivesAndTheHostsOwnAnswers) {
  HostOptions o;
  std::string error;
  // Covers both ways of giving a value. The lower-case "a" must come back as 'A', and the glued
  // form must be cut at its first '=' only, leaving "E=/dev/sdb" for the drive parser.
  ASSERT_EQ(parse({"--drive", "a=restored", "--floppy=E=/dev/sdb", "--help", "--version",
                   "--salvage", "kept"},
                  &o, &error),
            0)
      << error;
  EXPECT_EQ(o.salvage, "kept");
  ASSERT_EQ(o.drives.size(), 2u);
  EXPECT_EQ(o.drives[0].letter, 'A');
  EXPECT_FALSE(o.drives[0].floppy);
  EXPECT_EQ(o.drives[0].path, "restored");
  EXPECT_EQ(o.drives[1].letter, 'E');
  EXPECT_TRUE(o.drives[1].floppy);
  EXPECT_EQ(o.drives[1].path, "/dev/sdb");
  EXPECT_TRUE(o.help);
  EXPECT_TRUE(o.version);
  EXPECT_FALSE(o.strict || o.no_progress);
  // o and error are used again on purpose: the parser clears both at its start, so the options of
  // the first call do not carry over.
  ASSERT_EQ(parse({"/Q1", "--strict", "--no-progress"}, &o, &error), 0) << error;
  EXPECT_TRUE(o.strict && o.no_progress);
  EXPECT_EQ(o.dos_words, std::vector<std::string>{"/Q1"});
  EXPECT_EQ(parse({"--strict=1"}, &o, &error), 2);
  EXPECT_EQ(error, "velko: --strict takes no value");
}

// The messages are compared word for word, so a changed text in the parser has to be changed here
// too. The cases fail at different points: "restored" has no '=' in second place, "1=x" has no
// letter, "c=b" meets the C already listed, and --salvage with --list is found only after all
// words are read.
TEST(HostOptions, FaultsAreOneLineAndStatusTwo) {
  struct Case {
    std::vector<std::string> words;
    std::string error;
  } cases[] = {
      {{"--lst"}, "velko: unknown option '--lst'; velko --help lists the options"},
      {{"--report"}, "velko: --report needs a value"},
      {{"--report="}, "velko: --report needs a value"},
      {{"--report", "a", "--report", "b"}, "velko: --report is given twice"},
      {{"--list=yes"}, "velko: --list takes no value"},
      {{"--list", "--check"}, "velko: --list and --check cannot be used together"},
      {{"--drive", "restored"}, "velko: --drive takes a drive and a path: --drive X=PATH, not 'restored'"},
      {{"--drive", "1=x"}, "velko: --drive takes a drive and a path: --drive X=PATH, not '1=x'"},
      {{"--floppy", "Z=disks"}, "velko: --floppy Z=disks: Z: is the machine's own system drive"},
      {{"--drive", "C=a", "--floppy", "c=b"}, "velko: drive C: is given twice"},
      // A word's control bytes are escaped, as in every name on stderr.
      {{"--l\x1b]0;X\x07"}, "velko: unknown option '--l\\x1B]0;X\\x07'; velko --help lists the options"},
      {{"--drive", "\x1b[2J"}, "velko: --drive takes a drive and a path: --drive X=PATH, not '\\x1B[2J'"},
      {{"--salvage"}, "velko: --salvage needs a value"},
      {{"--salvage=a", "--salvage", "b"}, "velko: --salvage is given twice"},
      {{"--salvage", "s", "--list"}, "velko: --salvage cannot be used with --list"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    // Fresh objects for each case, so a message cannot be left over from the case before.
    HostOptions o;
    std::string error;
    EXPECT_EQ(parse(c.words, &o, &error), 2);
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
