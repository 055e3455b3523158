#include "platform/dos/process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>

#include "platform/bios/keyboard.h"
#include "platform/boot/platform.h"
#include "platform/dos/dos.h"
#include "platform/dos/keys.h"
#include "platform/dos/unfinished.h"
#include "platform/frontend/display.h"
#include "platform/frontend/signals.h"
#include "tests/support/testutil.h"

namespace {

using ::testing::ExitedWithCode;

void note_end(int how, int code) { std::fprintf(stderr, "end-of-run %d %d\n", how, code); }

// A hook that itself ends the run: the machine does not call it again.
void end_again(int how, int code) {
  note_end(how, code);
  dos_exit(5);
}

// The end-of-run hook is called at every end of the program, before the
// display's last screen.
class EndOfRun : public ::testing::Test {
 protected:
  HeadlessScreen screen;
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    platform_reset_state();
    screen.start("a", false);
    dos_set_end_of_run_hook(note_end);
  }
  void TearDown() override { platform_reset_state(); }
};

TEST_F(EndOfRun, EveryEndCallsTheHookOnce) {
  EXPECT_EXIT(dos_exit(3), ExitedWithCode(3), "^end-of-run 0 3\n$");
  keyboard_push(0x03);
  EXPECT_EXIT(dos_read_key(), ExitedWithCode(130), "^end-of-run 1 130\n$");
  // The script's one key, then none is left.
  EXPECT_EXIT(
      {
        dos_read_key();
        dos_read_key();
      },
      ExitedWithCode(130), "^end-of-run 1 130\n$");
  EXPECT_EXIT(
      {
        signals_install();
        raise(SIGTERM);
        dos_key_waiting();
      },
      ExitedWithCode(130), "^end-of-run 1 130\n$");
  dos_set_end_of_run_hook(end_again);
  EXPECT_EXIT(dos_break(), ExitedWithCode(5), "^end-of-run 1 130\n$");
}

int after_run(int how, int code) {
  std::fprintf(stderr, "after %d %d\n", how, code);
  return code == 0 ? 1 : code;
}

TEST_F(EndOfRun, TheLastScreenFollowsTheHookAndPrecedesTheAfterRunHook) {
  EXPECT_EXIT(
      {
        display_open_headless(2, false);   // the transcript on stderr
        dos_exit(0);
      },
      ExitedWithCode(0), "^end-of-run 0 0\n=== exit 0 ===\n");
  // The after-run hook comes last and chooses the status.
  dos_set_after_run_hook(after_run);
  EXPECT_EXIT(
      {
        display_open_headless(2, false);
        dos_exit(0);
      },
      ExitedWithCode(1), "^end-of-run 0 0\n=== exit 0 ===\n(.|\n)*after 0 0\n$");
  EXPECT_EXIT(dos_break(), ExitedWithCode(130), "after 1 130\n$");
}

TEST(UnfinishedFiles, TheEndRemovesWhatHadNotReachedItsPlace) {
  GTEST_FLAG_SET(death_test_style, "fast");   // the child ends in this sandbox
  Sandbox box;
  box.write("c/DOC/OLD.TXT", "old");
  ASSERT_EQ(box.start("[drive.C]\ndir = \"c\"\n"), 0);
  int h;
  // Written, listed, and renamed into place: off the list.
  ASSERT_EQ(dos_create_new("C:\\DOC\\NEW.$$$", 0, &h), 0);
  ASSERT_EQ(dos_close(h), 0);
  ASSERT_EQ(dos_unfinished_add("C:\\DOC\\NEW.$$$"), 0);
  ASSERT_EQ(dos_replace("C:\\DOC\\NEW.$$$", "C:\\DOC\\PLACED.TXT"), 0);
  // Listed and deleted: off the list too, so a file of that name made
  // later by someone else stays.
  ASSERT_EQ(dos_create_new("C:\\GONE.$$$", 0, &h), 0);
  ASSERT_EQ(dos_close(h), 0);
  ASSERT_EQ(dos_unfinished_add("C:\\GONE.$$$"), 0);
  ASSERT_EQ(dos_delete("C:\\GONE.$$$"), 0);
  box.write("c/GONE.$$$", "someone else's");
  // Still being written (the handle is open) when the run ends.
  ASSERT_EQ(dos_create_new("C:\\DOC\\HALF.$$$", 0, &h), 0);
  ASSERT_EQ(dos_unfinished_add("c:\\doc\\half.$$$"), 0);
  ASSERT_EQ(dos_unfinished_add("C:\\DOC\\HALF.$$$"), 0);   // listed once
  EXPECT_EQ(unfinished_count(), 1);
  EXPECT_EQ(dos_unfinished_add("C:\\DOC\\NONE.$$$"), DOSERR_FILE_NOT_FOUND);
  EXPECT_EQ(dos_unfinished_add("Q:\\X.$$$"), DOSERR_INVALID_DRIVE);
  EXPECT_EXIT(dos_break(), ExitedWithCode(130), "");
  EXPECT_FALSE(box.exists("c/DOC/HALF.$$$"));
  EXPECT_EQ(box.read("c/DOC/PLACED.TXT"), "");
  EXPECT_EQ(box.read("c/DOC/OLD.TXT"), "old");
  EXPECT_EQ(box.read("c/GONE.$$$"), "someone else's");
  platform_reset_state();
}

}  // namespace
