// The headless display driven in-process: the key script's delivery rules
// through the DOS key functions, and the transcript.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/bios/fkeys.h"
#include "platform/bios/keyboard.h"
#include "platform/bios/text.h"
#include "platform/dos/dos.h"
#include "platform/dos/floppy.h"
#include "platform/dos/keys.h"
#include "platform/dos/process.h"
#include "platform/frontend/display.h"
#include "platform/frontend/keyscript.h"
#include "tests/support/testutil.h"

namespace {

using ::testing::ExitedWithCode;

class Headless : public ::testing::Test {
 protected:
  Sandbox box;
  FILE* transcript = nullptr;

  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    box.mkdir("c");
    box.mkdir("set/disk1");
    box.mkdir("set/disk2");
    ASSERT_EQ(box.start("[drive.C]\ndir = 'c'\n[drive.E]\nfloppy = 'set'\nchanger = 'manual'\n"),
              0);
    reset();
    transcript = std::tmpfile();
    ASSERT_NE(transcript, nullptr);
  }
  void TearDown() override {
    reset();
    if (transcript) std::fclose(transcript);
  }
  static void reset() {
    display_reset_state();
    keyscript_reset_state();
    keyboard_reset_state();
    text_reset_state();
  }
  // Opens the display with a key script; the transcript goes to the temporary
  // file, or to stderr for the death tests (whose output they match).
  void open(const char* keys, bool to_stderr = false, bool attrs = false) {
    ASSERT_EQ(keyscript_set_text(keys), KEYSCRIPT_OK) << keyscript_error();
    display_open_headless(to_stderr ? 2 : fileno(transcript), attrs);
  }
  std::string transcript_text() {
    std::string s;
    char buf[4096];
    ssize_t n;
    for (off_t at = 0; (n = pread(fileno(transcript), buf, sizeof buf, at)) > 0; at += n)
      s.append(buf, size_t(n));
    return s;
  }
  static void out(const std::string& s) { console_driver_write(s.data(), s.size()); }
  // n polls that must all find nothing.
  static void empty_polls(int n) {
    for (int i = 0; i < n; i++) ASSERT_FALSE(dos_key_waiting()) << "poll " << i + 1;
  }
};

TEST_F(Headless, PollDeliversAfter249EmptyPollsWithTheScreenUnchanged) {
  open("a b c");
  empty_polls(249);
  ASSERT_TRUE(dos_key_waiting());
  EXPECT_EQ(dos_read_key(), 'a');

  // A screen change starts the count again; so does a read.
  empty_polls(200);
  tvram_set(5, 5, 'x', TEXT_BLANK_ATTR);
  empty_polls(249);
  ASSERT_TRUE(dos_key_waiting());
  EXPECT_EQ(dos_read_key(), 'b');
  empty_polls(100);
  EXPECT_EQ(dos_read_key(), 'c');   // a read on an empty queue delivers at once
  empty_polls(249);
  EXPECT_EXIT(dos_key_waiting(), ExitedWithCode(130), "");   // the script is used up
}

TEST_F(Headless, PollsBetweenFileServicesAreNoWaitingLoop) {
  // A pass that polls once per archive and opens files in between keeps its
  // keys, and does not end when the script is used up.
  open("a");
  EXPECT_EQ(dos_read_key(), 'a');
  for (int i = 0; i < 1000; i++) {
    uint8_t attr;
    dos_get_attr("C:\\NONE.TXT", &attr);
    ASSERT_FALSE(dos_key_waiting()) << "poll " << i + 1;
  }
  // The loop's last poll is the first of a row: 248 more, then the 250th ends it.
  empty_polls(248);
  EXPECT_EXIT(dos_key_waiting(), ExitedWithCode(130), "");
}

TEST_F(Headless, TypedAheadKeysAndDiskActions) {
  open("+x y +z INSERT:disk2 +w INSERT:disk1 v EJECT u");
  EXPECT_TRUE(dos_key_waiting());   // a leading +TOKEN is there at start
  EXPECT_EQ(dos_read_key(), 'x');
  EXPECT_TRUE(keyboard_empty());    // y is not typed ahead
  EXPECT_EQ(dos_read_key(), 'y');
  EXPECT_FALSE(keyboard_empty());   // z follows y at once
  EXPECT_EQ(floppy_inserted('E'), nullptr);
  EXPECT_EQ(dos_read_key(), 'z');
  // The action before a typed-ahead key acts when the key is typed.
  EXPECT_STREQ(floppy_inserted('E'), "disk2");
  EXPECT_TRUE(dos_key_waiting());
  EXPECT_EQ(dos_read_key(), 'w');
  EXPECT_STREQ(floppy_inserted('E'), "disk2");
  EXPECT_EQ(dos_read_key(), 'v');
  EXPECT_STREQ(floppy_inserted('E'), "disk1");
  EXPECT_EQ(dos_read_key(), 'u');
  EXPECT_EQ(floppy_inserted('E'), nullptr);
}

TEST_F(Headless, F10TypesItsCurrentDefinition) {
  const uint8_t shell[16] = {0xFE, 'V', 'E', 'L', 'K', 'O', 'e', 'x', 'i', 't', '\r'};
  open("F10 F10 q");
  fkey_set_f10(shell);
  std::string got;
  for (int i = 0; i < 5; i++) got += char(dos_read_key());
  EXPECT_EQ(got, "exit\r");
  fkeys_reset_state();   // F10 undefined: the key types nothing and the next one follows
  EXPECT_EQ(dos_read_key(), 'q');
}

TEST_F(Headless, TranscriptShowsTheScreenAtEveryRead) {
  open("a b", false, true);
  intdc_set_attribute(0xA1);
  out("\x8a\xbf\x8e\x9a \xb6\xc5 ");   // 漢字 ｶﾅ
  intdc_set_attribute(0xC1);
  out("\x86\xae\x86\xa2\x86\xb2\a");   // ┌─┐ and a BEL
  out("\x1b[>1h\a");
  intdc_locate(70, 24);
  intdc_set_attribute(0xE1);
  out("\x86\xa4");                     // │ on row 24
  EXPECT_EQ(dos_read_key_echo(), 'a');
  EXPECT_EQ(dos_read_key(), 'b');

  std::string expected = "=== wait 1 (beeps 2) ===\n";
  expected += "漢字 ｶﾅ ┌───┐\n";
  expected += "CCCCCCCCYYYYYY" + std::string(66, '.') + "\n";
  for (int r = 1; r < 24; r++) expected += "\n" + std::string(80, '.') + "\n";
  expected += std::string(70, ' ') + "│\n" + std::string(70, '.') + "WW" + std::string(8, '.') +
              "\n";
  const std::string all = transcript_text();
  EXPECT_EQ(all.substr(0, expected.size()), expected);
  // The second screen shows the echoed 'a' after the │, and no beeps.
  EXPECT_EQ(all.compare(expected.size(), 25, "=== wait 2 (beeps 0) ===\n"), 0);
  EXPECT_NE(all.find("│ a\n" + std::string(70, '.') + "WWW" + std::string(7, '.'), expected.size()),
            std::string::npos);
}

TEST_F(Headless, EndsTheDosWay) {
  open("a", true);
  EXPECT_EXIT(
      {
        out("bye");
        dos_exit(3);
      },
      ExitedWithCode(3), "=== exit 3 ===\nbye\n");
  // The script is used up: the read's header, then the last screen.
  EXPECT_EXIT(
      {
        dos_read_key();
        dos_read_key();
      },
      ExitedWithCode(130), "=== wait 2 \\(beeps 0\\) ===\n(\n){25}=== break ===\n");
}

TEST_F(Headless, CtrlCEndsTheProgramAtAReadAndAtAPoll) {
  open("^C", true);
  EXPECT_EXIT(dos_read_key(), ExitedWithCode(130), "=== break ===");
  keyscript_reset_state();
  keyboard_reset_state();
  open("+^C", true);
  EXPECT_EXIT(dos_key_waiting(), ExitedWithCode(130), "=== break ===");
}

TEST_F(Headless, ScriptFromAPipeAndASignalDuringTheWait) {
  // display_open takes the keys from stdin, a pipe that stays open; SIGTERM
  // wakes the blocked read and ends the program the DOS way.
  EXPECT_EXIT(
      {
        int fds[2];
        if (pipe(fds) != 0 || dup2(fds[0], 0) < 0) std::exit(1);
        if (write(fds[1], "k ", 2) != 2) std::exit(1);
        setenv("VELKO_DISPLAY", "headless", 1);
        setenv("VELKO_TRANSCRIPT", "/dev/stderr", 1);
        unsetenv("VELKO_KEYS");
        display_open();
        if (dos_read_key() != 'k') std::exit(1);
        std::thread([] {
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          kill(getpid(), SIGTERM);
        }).detach();
        dos_read_key();
        std::exit(1);
      },
      ExitedWithCode(130), "=== wait 2 \\(beeps 0\\) ===\n(\n){25}=== break ===\n");
}

TEST_F(Headless, BadScriptStopsTheRun) {
  EXPECT_EXIT(
      {
        setenv("VELKO_DISPLAY", "headless", 1);
        setenv("VELKO_KEYS", "a RETT", 1);
        display_open();
      },
      ExitedWithCode(2), "VELKO_KEYS: 'RETT' is not a key");
  open("INSERT:disk9 a", true);
  EXPECT_EXIT(dos_read_key(), ExitedWithCode(2), "no disk 'disk9'");
}

}  // namespace
