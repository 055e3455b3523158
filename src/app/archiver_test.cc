#include "app/archiver.h"

#include <gtest/gtest.h>

#include <string>

#include "core/field.h"
#include "core/paths.h"
#include "core/run.h"
#include "core/settings.h"
#include "platform/dos/dos.h"
#include "tests/support/reset.h"
#include "tests/support/testutil.h"

namespace {

// Drives C: and D: on folders of a sandbox; TMP and TEMP as each test sets them.
class WorkPaths : public ::testing::Test {
 protected:
  Sandbox box;
  void SetUp() override {
    reset_velko_state();
    box.mkdir("c");
    box.mkdir("d");
    box.mkdir("f");
    std::string error;
    ASSERT_EQ(box.start("[environment]\nTMP = ''\n"
                        "[drive.C]\ndir = \"c\"\n[drive.D]\ndir = \"d\"\n[drive.F]\ndir = \"f\"\n",
                        &error),
              0)
        << error;
  }
  void TearDown() override {
    settings_reset_state();
    paths_reset_state();
  }
  void set_temp(const char* tmp, const char* temp) {
    dos_setenv("TMP", tmp);
    dos_setenv("TEMP", temp);
  }
};

TEST_F(WorkPaths, WorkListOnTheTemporaryDrive) {
  struct {
    const char* tmp;
    const char* temp;
    const char* path;
  } cases[] = {
      {"D:\\TEMP\\VELKO", "F:\\", "D:\\kolma$$$.bup"},   // only TMP's drive letter counts
      {nullptr, "F:\\", "F:\\kolma$$$.bup"},
      {nullptr, nullptr, "kolma$$$.bup"},                 // the current directory
  };
  for (const auto& c : cases) {
    set_temp(c.tmp, c.temp);
    setup_work_list_path();
    EXPECT_STREQ(work_list_path, c.path);
  }
}

TEST_F(WorkPaths, StaleWorkListIsDeleted) {
  box.write("d/KOLMA$$$.BUP", "old list\r\n");
  set_temp("D:\\", nullptr);
  setup_work_list_path();
  EXPECT_FALSE(box.exists("d/KOLMA$$$.BUP"));
  setup_work_list_path();   // nothing there: no complaint
  EXPECT_STREQ(work_list_path, "D:\\kolma$$$.bup");
}

TEST_F(WorkPaths, ArchiverProfile) {
  struct {
    int16_t source;
    const char* setting;   // #UNPACK value for source 3
    const char* path;
    const char* n;
    const char* x;
  } cases[] = {
      {0, "", "lha", "n1", ""},
      {3, "C:\\ARC\\LHA.EXE", "C:\\ARC\\LHA.EXE", "n1", ""},
      {3, "lfd.com", "lfd.com", "n2", "x0"},
      {3, "C:\\BIN\\Lfd", "C:\\BIN\\Lfd", "n2", "x0"},
      {3, "C:\\BIN\\LFD.EXE -x", "C:\\BIN\\LFD.EXE -x", "n2", "x0"},
      {3, "C:LFD.EXE", "C:LFD.EXE", "n2", "x0"},
      {3, "C:/BIN/LFD.EXE", "C:/BIN/LFD.EXE", "n2", "x0"},
      {3, "LFDX.EXE", "LFDX.EXE", "n1", ""},
      {3, "C:\\LFD\\LHA.EXE", "C:\\LFD\\LHA.EXE", "n1", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    paths_reset_state();
    archiver_source = c.source;
    copy_field(unpack_setting, c.setting);
    setup_archiver();
    EXPECT_STREQ(archiver_path, c.path);
    EXPECT_STREQ(archiver_switch_n, c.n);
    EXPECT_STREQ(archiver_switch_x, c.x);
    EXPECT_EQ(archiver_copied, 0);
  }
}

TEST_F(WorkPaths, ArchiverAlreadyOnTheTemporaryDriveIsUsedAndKept) {
  box.write("d/LFD.EXE", "MZ");
  set_temp("D:\\", nullptr);
  archiver_source = 4;
  copy_field(archiver_setting, "A:\\BIN\\LFD.EXE");
  setup_archiver();
  EXPECT_STREQ(archiver_path, "D:\\LFD.EXE");
  EXPECT_EQ(archiver_copied, 0);
  EXPECT_STREQ(archiver_switch_n, "n2");
  EXPECT_STREQ(archiver_switch_x, "x0");
}

TEST_F(WorkPaths, ArchiverThatCannotBeStagedLeavesThePathEmpty) {
  // Neither TMP nor TEMP: no copy at all.
  set_temp(nullptr, nullptr);
  box.write("c/BIN/LHA.EXE", "MZ");
  EXPECT_EQ(stage_archiver("C:\\BIN\\LHA.EXE"), STAGE_NO_TEMP);
  EXPECT_STREQ(archiver_path, "");

  // A source that is not there.
  set_temp("D:\\", nullptr);
  archiver_source = 2;
  copy_field(archiver_setting, "C:\\NONE\\LHA.EXE");
  setup_archiver();
  EXPECT_STREQ(archiver_path, "");
  EXPECT_EQ(archiver_copied, 0);
  EXPECT_FALSE(box.exists("d/LHA.EXE"));
}

// A catalogue or a check runs no archiver of the profile: nothing is put
// on the temporary drive, and the profile names the program as it stands.
TEST_F(WorkPaths, ListAndCheckStageNoArchiver) {
  box.write("c/BIN/LFD.EXE", "MZ");
  set_temp("D:\\", nullptr);
  for (int16_t mode : {RUN_LIST, RUN_CHECK}) {
    SCOPED_TRACE(mode);
    paths_reset_state();
    run_mode = mode;
    archiver_source = 4;
    copy_field(archiver_setting, "C:\\BIN\\LFD.EXE");
    setup_archiver();
    EXPECT_STREQ(archiver_path, "C:\\BIN\\LFD.EXE");
    EXPECT_EQ(archiver_copied, 0);
    EXPECT_STREQ(archiver_switch_n, "n2");
    EXPECT_FALSE(box.exists("d/LFD.EXE"));
  }
  run_mode = RUN_RESTORE;
  setup_archiver();
  EXPECT_STREQ(archiver_path, "D:\\LFD.EXE");
  EXPECT_EQ(archiver_copied, 1);
}

TEST_F(WorkPaths, StagedNameIsTheSourceFileName) {
  // The name after the last separator or the drive colon; "lha.exe" only
  // when the source names no file.
  set_temp("D:\\", nullptr);
  box.write("d/LFD.EXE", "MZ");
  box.write("d/lha.exe", "MZ");
  struct {
    const char* source;
    const char* path;
  } cases[] = {
      {"A:LFD.EXE", "D:\\LFD.EXE"},
      {"LFD.EXE", "D:\\LFD.EXE"},
      {"A:\\X/LFD.EXE", "D:\\LFD.EXE"},
      {"A:\\BIN\\", "D:\\lha.exe"},
      {"", "D:\\lha.exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    paths_reset_state();
    EXPECT_EQ(stage_archiver(c.source), STAGE_DONE);
    EXPECT_STREQ(archiver_path, c.path);
  }
}

}  // namespace
