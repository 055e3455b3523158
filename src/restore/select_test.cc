// The selection matchers against listed paths: /F specifications entered as
// the user types them (through add_file_spec, which signs, upper-cases and
// closes directories), update-list entries as the environment file stores
// them, and the 8.3 wildcard comparison beneath both.
#include "restore/select.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/cmdline.h"
#include "app/envfile.h"
#include "core/field.h"
#include "core/settings.h"
#include "tests/support/reset.h"
#include "tests/support/testutil.h"
#include "tests/support/velko.h"

namespace {

// Two double-byte characters whose trail byte is 5Ch, the code of "\".
const std::string SO = "\x83\x5C";    // ソ
const std::string HYO = "\x95\x5C";   // 表

class Select : public ::testing::Test {
 protected:
  Sandbox box;   // C:, where the update list's environment file is written
  void SetUp() override {
    reset_all_state();
    box.mkdir("c");
    ASSERT_EQ(box.start("[drive.C]\ndir = 'c'\n"), 0);
  }
  static void file_specs_of(const std::vector<std::string>& typed) {
    settings_reset_state();
    for (const std::string& t : typed) ASSERT_EQ(add_file_spec(t.c_str()), FILESPEC_STORED);
  }
  static void update_list_of(const std::vector<std::string>& entries) {
    settings_reset_state();
    use_update_list(entries);
  }
};

TEST_F(Select, Match83) {
  struct Case {
    const char* name;
    const char* pattern;
    bool match;
  } cases[] = {
      {"", "", true},
      {"A", "", false},            // an empty pattern matches only an empty name
      {"", "?", false},
      {"AB", "A?", true},
      {"A", "A?", false},          // "?" matches nothing past the name's end
      {"MEMO    ", "M???????", true},   // "?" matches the filling blanks
      {"MEMO1   ", "MEMO    ", false},
      {"MEMO    ", "MEMO", false},      // both must end together
      {"memo    ", "MEMO    ", false},  // bytes, no case folding
  };
  for (const Case& c : cases) EXPECT_EQ(match_83(c.name, c.pattern), c.match) << c.name << " / " << c.pattern;
}

TEST_F(Select, FileSpecifications) {
  struct Case {
    std::vector<std::string> typed;   // the arguments after /F
    std::string path;                 // as the list writes it
    bool selected;
  } cases[] = {
      // Without /F every file is wanted.
      {{}, "C:\\ANY\\FILE.TXT", true},
      // A name without a directory part, in any directory.
      {{"*.DOC"}, "C:\\A.DOC", true},
      {{"*.DOC"}, "C:\\WORK\\B.DOC", true},
      {{"*.DOC"}, "C:\\A.DOT", false},
      {{"*.doc"}, "C:\\A.DOC", true},     // typed in lower case, stored upper-cased
      {{"*.DOC"}, "C:\\a.doc", false},    // the listed path is compared as written
      // A directory with its subdirectories, and (+) without them.
      {{"WORK"}, "C:\\WORK\\A.TXT", true},
      {{"WORK"}, "C:\\WORK\\SUB\\B.TXT", true},
      {{"WORK"}, "C:\\WORKS\\C.TXT", false},
      {{"WORK"}, "C:\\A.TXT", false},
      {{"+WORK"}, "C:\\WORK\\A.TXT", true},
      {{"+WORK"}, "C:\\WORK\\SUB\\B.TXT", false},
      // Drives.
      {{"D:\\WORK\\"}, "D:\\WORK\\A.TXT", true},
      {{"D:\\WORK\\"}, "C:\\WORK\\A.TXT", false},
      {{"*:\\WORK\\"}, "C:\\WORK\\A.TXT", true},
      {{"?:\\WORK\\"}, "D:\\WORK\\A.TXT", true},
      {{"C:*.TXT"}, "C:\\SUB\\A.TXT", true},
      {{"C:*.TXT"}, "D:\\A.TXT", false},
      {{"+C:\\"}, "C:\\A.TXT", true},      // the root alone
      {{"+C:\\"}, "C:\\SUB\\A.TXT", false},
      // A name in a directory: only there (no sign), or also below it (-).
      {{"WORK\\*.TXT"}, "C:\\WORK\\A.TXT", true},
      {{"WORK\\*.TXT"}, "C:\\A.TXT", false},
      {{"WORK\\*.TXT"}, "C:\\WORK\\SUB\\A.TXT", false},
      {{"-WORK\\*.TXT"}, "C:\\WORK\\SUB\\A.TXT", true},
      {{"-WORK\\*.TXT"}, "C:\\WORK\\A.TXT", true},
      {{"-WORK\\*.TXT"}, "C:\\WORKS\\A.TXT", false},   // WORKS is not below WORK
      // A leading "\" names the root the paths are seen from.
      {{"\\WORK"}, "C:\\WORK\\SUB\\A.TXT", true},
      {{"\\WORK\\*.TXT"}, "C:\\WORK\\A.TXT", true},
      {{"\\WORK\\*.TXT"}, "C:\\A.TXT", false},
      // Several entries narrow the selection together.
      {{"WORK", "*.TXT"}, "C:\\WORK\\SUB\\A.TXT", true},
      {{"WORK", "*.TXT"}, "C:\\WORK\\A.DOC", false},
      {{"WORK", "*.TXT"}, "C:\\A.TXT", false},
      {{"A.TXT", "B.TXT"}, "C:\\A.TXT", false},
      {{"A.TXT", "B.TXT"}, "C:\\B.TXT", false},
      // Star expansion and blank filling.
      {{"*.*"}, "C:\\DIR\\A.TXT", true},
      {{"*.*"}, "C:\\NOEXT", true},
      {{"*"}, "C:\\A.TXT", false},           // the directory "*\", compared literally
      {{"M*.TXT"}, "C:\\MEMO.TXT", true},
      {{"A*B.TXT"}, "C:\\AXYZ.TXT", true},   // what follows the "*" is dropped
      {{"MEMO.TXT"}, "C:\\MEMO1.TXT", false},
      {{"???.TXT"}, "C:\\AB.TXT", true},     // "?" matches a filling blank
      {{"MEMO.T*"}, "C:\\MEMO.TXT", true},
      {{"MEMO.T*"}, "C:\\MEMO.DOC", false},
      // Shift-JIS: a trail byte 5Ch is no separator; "??" is one double-byte character.
      {{"+" + SO}, "C:\\" + SO + "\\A.TXT", true},
      {{"+" + SO}, "C:\\" + SO + "\\SUB\\A.TXT", false},
      {{SO + "\\*.TXT"}, "C:\\" + SO + "\\A.TXT", true},
      {{"DOC\\??.TXT"}, "C:\\DOC\\" + HYO + ".TXT", true},
      {{"DOC\\?.TXT"}, "C:\\DOC\\" + HYO + ".TXT", false},
      {{"DOC\\*."}, "C:\\DOC\\MEMO" + HYO, true},
      {{"+DOC"}, "C:\\DOC\\MEMO" + HYO, true},
      // A path too short to hold a drive and root is seen as empty within
      // its drive (nothing past its end is read).
      {{"*.TXT"}, "C:", false},
      {{"C:\\"}, "C", true},
      {{"+D:\\"}, "C", false},
  };
  for (const Case& c : cases) {
    file_specs_of(c.typed);
    std::string all;
    for (const std::string& t : c.typed) all += t + " ";
    EXPECT_EQ(selected_by_file_specs(c.path.c_str()), c.selected) << "/F " << all << "against " << c.path;
  }
}

TEST_F(Select, UpdateList) {
  struct Case {
    std::vector<std::string> entries;   // as stored: upper case, no trailing "\"
    std::string path;
    bool listed;
  } cases[] = {
      {{}, "C:\\CONFIG.SYS", false},
      // A plain entry is one exact path.
      {{"C:\\CONFIG.SYS"}, "C:\\CONFIG.SYS", true},
      {{"C:\\CONFIG.SYS"}, "D:\\CONFIG.SYS", false},
      {{"C:\\CONFIG.SYS"}, "C:\\DOS\\CONFIG.SYS", false},
      {{"C:\\CONFIG.SYS"}, "C:\\CONFIG.SY", false},
      // A leading "*": the name in every directory.
      {{"*.BAK"}, "C:\\A.BAK", true},
      {{"*.BAK"}, "D:\\X\\Y\\B.BAK", true},
      {{"*.BAK"}, "C:\\A.BAT", false},
      // Any other wildcard entry: the name in its own directory only.
      {{"C:\\DOC\\*.TXT"}, "C:\\DOC\\A.TXT", true},
      {{"C:\\DOC\\*.TXT"}, "C:\\DOC\\OLD\\A.TXT", false},
      {{"C:\\DOC\\*.TXT"}, "D:\\DOC\\A.TXT", false},
      {{"C:\\*.TXT"}, "C:\\A.TXT", true},          // the root's directory part is "C:"
      {{"C:\\*.TXT"}, "C:\\DOC\\A.TXT", false},
      {{"C:\\DOC\\CONFIG.?YS"}, "C:\\DOC\\CONFIG.SYS", true},
      {{"CONFIG.?YS"}, "C:\\CONFIG.SYS", false},   // no directory names no listed file's
      // The first entry that matches decides.
      {{"C:\\A.TXT", "*.BAK", "C:\\DOC\\*.*"}, "C:\\B.BAK", true},
      {{"C:\\A.TXT", "*.BAK", "C:\\DOC\\*.*"}, "C:\\DOC\\X", true},
      {{"C:\\A.TXT", "*.BAK", "C:\\DOC\\*.*"}, "C:\\B.TXT", false},
      // Shift-JIS: the directory ソ is split at its real "\" only.
      {{"C:\\" + SO + "\\*.TXT"}, "C:\\" + SO + "\\A.TXT", true},
      {{"*.TXT"}, "C:\\DOC\\" + HYO + ".TXT", true},
      {{"C:\\DOC\\??.TXT"}, "C:\\DOC\\" + HYO + ".TXT", true},
  };
  for (const Case& c : cases) {
    update_list_of(c.entries);
    EXPECT_EQ(in_update_list(c.path.c_str()), c.listed)
        << (c.entries.empty() ? std::string("(none)") : c.entries[0]) << " against " << c.path;
  }
}

}  // namespace
