/*
 * Checks the in-memory Z: files through their lookup functions: the list in its order, names
 * matched in any case, and the exact settings in KOLMA.CFG.
 */
#include "platform/dos/zdrive.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(ZDrive, HoldsTheMachinesFiles) {
  const char* names[] = {"VELKO.EXE", "KOLMA.CFG", "LHA.EXE", "LFD.EXE", "COMMAND.COM"};
  ASSERT_EQ(zdrive_file_count(), 5);
  for (int i = 0; i < 5; i++) {
    EXPECT_STREQ(zdrive_file_name(i), names[i]);
    ASSERT_NE(zdrive_file(names[i]), nullptr) << names[i];
  }
  EXPECT_EQ(zdrive_file_name(5), nullptr);
  EXPECT_EQ(zdrive_file_name(-1), nullptr);
  for (const char* exe : {"VELKO.EXE", "LHA.EXE", "LFD.EXE", "COMMAND.COM"})
    EXPECT_EQ(zdrive_file(exe)->compare(0, 2, "MZ"), 0) << exe;
}

TEST(ZDrive, LookupIgnoresCase) {
  // Compares pointers, so both spellings must reach the same stored string, not merely equal text.
  EXPECT_EQ(zdrive_file("kolma.cfg"), zdrive_file("KOLMA.CFG"));
  EXPECT_EQ(zdrive_name("Lha.Exe"), "LHA.EXE");
  EXPECT_EQ(zdrive_file("KOLMA.CF"), nullptr);
  // The name is matched whole, so a leading backslash finds nothing.
  EXPECT_EQ(zdrive_file("\\KOLMA.CFG"), nullptr);
  EXPECT_EQ(zdrive_name("NOPE"), "");
}

TEST(ZDrive, KolmaCfgHoldsTheStartValues) {
  const std::string& cfg = *zdrive_file("KOLMA.CFG");
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < cfg.size()) {
    const size_t end = cfg.find("\r\n", pos);
    // Has to stop the test here: npos + 2 wraps to 1, which would send the loop back near the
    // start of the text.
    ASSERT_NE(end, std::string::npos) << "every line ends with CR LF";
    lines.push_back(cfg.substr(pos, end - pos));
    pos = end + 2;
  }
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0][0], '#');
  const std::vector<std::string> keys(lines.begin() + 1, lines.end());
  const std::vector<std::string> want = {"#ASKRES=0", "#OVERWR=0", "#RSATRB=1", "#ARMFLG=0",
                                         "#DSPMOD=0", "#GRPMOD=0", "#MONOCL=0", "#FDDDRV=E",
                                         "#FKYSET=0", "#OVERFD=1", "#BESIFD=0", "#AUTDEL=0"};
  // Vector equality also pins the order and number of the settings.
  EXPECT_EQ(keys, want);
}
