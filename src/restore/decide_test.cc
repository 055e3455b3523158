// The restore decision against real files: a machine with drives C, D and E
// on sandbox folders, existing files given last-write times in a fixed time
// zone, and the confirmation question answered from the keyboard queue.
#include "restore/decide.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "app/cmdline.h"
#include "app/envfile.h"
#include "console/console.h"
#include "core/field.h"
#include "core/run.h"
#include "core/settings.h"
#include "platform/bios/keyboard.h"
#include "platform/bios/text.h"
#include "platform/dos/dos.h"
#include "platform/frontend/screen_text.h"
#include "restore/select.h"
#include "tests/support/reset.h"
#include "tests/support/testutil.h"
#include "tests/support/velko.h"

namespace {

// Local calendar time of an existing file (the machine's TZ).
struct Stamp {
  int year, month, day, hour, minute, second;
};

// What the console printed, and rows 20 and 22 at each key wait (the
// one-tone alarm marks every wait).
std::string g_out;
std::vector<std::string> g_question_rows, g_choice_rows;

void to_console(int handle, const char* bytes, uint32_t count) {
  console_driver_write(bytes, count);
  if (handle != DOS_STDOUT) return;
  for (uint32_t i = 0; i < count; ++i) {
    g_out += bytes[i];
    if (bytes[i] == '\a') {
      g_question_rows.push_back(screen_row_text(20));
      g_choice_rows.push_back(screen_row_text(22));
    }
  }
}

// Shift-JIS of the question's fixed text, and the choices in UTF-8 as the
// screen shows them.
const char question_sjis[] = "\x82\xf0\x83\x8a\x83\x58\x83\x67\x83\x41\x82\xb5\x82\xdc\x82\xb7\x82\xa9";
const char choices_sjis[] = "<[RET]:\x82\xb7\x82\xe9 / [SPC]:\x82\xb5\x82\xc8\x82\xa2 / [ESC]:\x8f\x49\x97\xb9\x82\xb7\x82\xe9> ";
const std::string choices_text = "<[RET]:する / [SPC]:しない / [ESC]:終了する>";

class Decide : public ::testing::Test {
 protected:
  Sandbox box;
  std::string saved_tz;
  bool had_tz = false;

  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) had_tz = true, saved_tz = tz;
    setenv("TZ", "JST-9", 1);   // Japan, no daylight saving, no zone files needed
    tzset();
    box.mkdir("c");
    box.mkdir("d");
    box.mkdir("e");
    ASSERT_EQ(box.start("[drive.C]\ndir = 'c'\n[drive.D]\ndir = 'd'\n[drive.E]\ndir = 'e'\n"), 0);
    reset_velko_state();
    text_reset_state();
    keyboard_reset_state();
    graphics_active = 0;
    g_out.clear();
    g_question_rows.clear();
    g_choice_rows.clear();
    dos_set_output_sink(to_console);
  }
  void TearDown() override {
    dos_set_output_sink(nullptr);
    if (had_tz) setenv("TZ", saved_tz.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

  // A file below the sandbox with the given local last-write time.
  void existing(const std::string& rel, const Stamp& s) {
    box.write(rel, "old");
    struct tm tm = {};
    tm.tm_year = s.year - 1900, tm.tm_mon = s.month - 1, tm.tm_mday = s.day;
    tm.tm_hour = s.hour, tm.tm_min = s.minute, tm.tm_sec = s.second;
    tm.tm_isdst = -1;
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = mktime(&tm);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(utimensat(AT_FDCWD, box.path(rel).c_str(), times, 0), 0);
  }
  void absent(const std::string& rel) { std::remove(box.path(rel).c_str()); }
};

TEST_F(Decide, ReadFileTime) {
  int32_t date = -1, time = -1;
  existing("c/DOC/MEMO.TXT", {1996, 3, 15, 23, 15, 3});
  EXPECT_EQ(read_file_time("C:\\DOC\\MEMO.TXT", &date, &time), FILE_TIME_READ);
  EXPECT_EQ(date, 960315);
  EXPECT_EQ(time, 231503);   // to the second, odd seconds too
  existing("c/NEW.TXT", {2005, 4, 1, 0, 0, 0});
  EXPECT_EQ(read_file_time("c:\\new.txt", &date, &time), FILE_TIME_READ);
  EXPECT_EQ(date, 1050401);
  EXPECT_EQ(time, 0);
  // No status: no such file, no such directory, a wildcard, no such drive.
  for (const char* path : {"C:\\DOC\\NONE.TXT", "C:\\NODIR\\MEMO.TXT", "C:\\DOC\\*.TXT",
                           "C:\\DOC\\MEMO.TX?", "Q:\\MEMO.TXT"})
    EXPECT_EQ(read_file_time(path, &date, &time), FILE_TIME_ABSENT) << path;
}

TEST_F(Decide, RestoreTargetPath) {
  const std::string sixty(60, 'X');   // with "C:\" a listed path of 63 bytes
  struct Case {
    int16_t mode;
    const char* target_setting;
    std::string listed;
    int16_t result;
    std::string target;
  } cases[] = {
      {0, "", "C:\\DOC\\MEMO.TXT", TARGET_BUILT, "C:\\DOC\\MEMO.TXT"},
      {3, "D", "C:\\DOC\\MEMO.TXT", TARGET_BUILT, "C:\\DOC\\MEMO.TXT"},   // unknown mode: as 0
      {0, "", "C:\\" + sixty, TARGET_BUILT, "C:\\" + sixty},
      {0, "", "C:\\" + sixty + "Y", TARGET_NONE, ""},
      {0, "", "", TARGET_NONE, ""},
      // Another drive: the drive letter alone changes.
      {1, "D", "C:\\DOC\\MEMO.TXT", TARGET_BUILT, "D:\\DOC\\MEMO.TXT"},
      {1, "D:\\IGNORED\\", "C:\\DOC\\MEMO.TXT", TARGET_BUILT, "D:\\DOC\\MEMO.TXT"},
      {1, "", "C:\\DOC\\MEMO.TXT", TARGET_NONE, ""},   // no drive to go to
      // One directory: its path and the name alone.
      {2, "E:\\OLD\\", "C:\\DOC\\MEMO.TXT", TARGET_BUILT, "E:\\OLD\\MEMO.TXT"},
      {2, "E:\\OLD\\", "C:\\README", TARGET_BUILT, "E:\\OLD\\README"},
      {2, "E:\\OLD", "C:\\DOC\\MEMO.TXT", TARGET_BUILT, "E:\\OLD\\MEMO.TXT"},
      {2, "E:\\OLD\\", "C:\\DOC/SUB/MEMO.TXT", TARGET_BUILT, "E:\\OLD\\MEMO.TXT"},
      {2, "E:\\OLD\\", "C:MEMO.TXT", TARGET_BUILT, "E:\\OLD\\MEMO.TXT"},
      {2, "E:\\OLD\\", "C:\\DOC\\\x95\x5C", TARGET_BUILT, "E:\\OLD\\\x95\x5C"},   // 表: no split inside it
      // Names that are no file in the directory, and results over 63 bytes.
      {2, "E:\\OLD\\", "C:\\DOC\\..", TARGET_NONE, ""},
      {2, "E:\\OLD\\", "C:\\DOC\\.", TARGET_NONE, ""},
      {2, "E:\\OLD\\", "C:\\DOC\\", TARGET_NONE, ""},
      {2, "E:\\OLD\\", "C:\\" + sixty.substr(0, 56), TARGET_BUILT, "E:\\OLD\\" + sixty.substr(0, 56)},
      {2, "E:\\OLD\\", "C:\\" + sixty.substr(0, 57), TARGET_NONE, ""},
      {2, "", "C:\\DOC\\MEMO.TXT", TARGET_NONE, ""},
  };
  for (const Case& c : cases) {
    settings.restore_mode = c.mode;
    copy_field(settings.restore_target, c.target_setting);
    char target[PATH_FIELD];
    std::memset(target, '#', sizeof target);
    EXPECT_EQ(restore_target_path(c.listed.c_str(), target), c.result) << c.mode << " " << c.listed;
    EXPECT_EQ(std::string(target), c.target) << c.mode << " " << c.listed;
  }
}

TEST_F(Decide, Decisions) {
  const char* no_spec = nullptr;
  const Stamp none = {0, 0, 0, 0, 0, 0};
  struct Case {
    const char* name;
    int16_t overwr;
    const char* spec;     // one /F specification, or none
    const char* update;   // one #UPDFIL entry, or none
    Stamp on_disk;        // the file at the target (year 0: none)
    int32_t date, time;   // listed
    int16_t result;
    const char* option;
    int16_t reason;       // decide_reason
  } cases[] = {
      {"newer only: same second", 0, no_spec, nullptr, {1996, 3, 15, 23, 15, 2}, 960315, 231502, DECIDE_LEAVE, "", LEAVE_NOT_NEWER},
      {"newer only: listed 2 s later", 0, no_spec, nullptr, {1996, 3, 15, 23, 15, 0}, 960315, 231502, DECIDE_RESTORE, "", 0},
      {"newer only: listed 1 s later", 0, no_spec, nullptr, {1996, 3, 15, 23, 15, 1}, 960315, 231502, DECIDE_RESTORE, "", 0},
      {"newer only: disk a day later", 0, no_spec, nullptr, {1996, 3, 16, 0, 0, 0}, 960315, 231502, DECIDE_LEAVE, "", LEAVE_NOT_NEWER},
      {"newer only: disk a day earlier, later hour", 0, no_spec, nullptr, {1996, 3, 14, 23, 59, 59}, 960315, 0, DECIDE_RESTORE, "", 0},
      {"newer only: 2005 after the 1990s", 0, no_spec, nullptr, {1999, 12, 31, 23, 59, 59}, 50401, 120000, DECIDE_RESTORE, "", 0},
      {"newer only: 2005 before 2006", 0, no_spec, nullptr, {2006, 1, 1, 0, 0, 0}, 50401, 120000, DECIDE_LEAVE, "", LEAVE_NOT_NEWER},
      {"newer only: 1980 listed, 2079 limit", 0, no_spec, nullptr, {1980, 1, 1, 0, 0, 0}, 791231, 0, DECIDE_RESTORE, "", 0},
      {"newer only: no file", 0, no_spec, nullptr, none, 960315, 231502, DECIDE_RESTORE, "", 0},
      {"different: equal", 1, no_spec, nullptr, {1996, 3, 15, 23, 15, 2}, 960315, 231502, DECIDE_LEAVE, "", LEAVE_SAME_TIME},
      {"different: disk newer", 1, no_spec, nullptr, {1996, 3, 16, 0, 0, 0}, 960315, 231502, DECIDE_RESTORE, "c", 0},
      {"different: disk older", 1, no_spec, nullptr, {1996, 3, 15, 23, 15, 1}, 960315, 231502, DECIDE_RESTORE, "c", 0},
      {"different: no file", 1, no_spec, nullptr, none, 960315, 231502, DECIDE_RESTORE, "", 0},
      {"other value acts as different", 7, no_spec, nullptr, {1996, 3, 16, 0, 0, 0}, 960315, 231502, DECIDE_RESTORE, "c", 0},
      {"always: disk newer", 2, no_spec, nullptr, {2020, 1, 1, 0, 0, 0}, 960315, 231502, DECIDE_RESTORE, "c", 0},
      {"always: no file", 2, no_spec, nullptr, none, 960315, 231502, DECIDE_RESTORE, "c", 0},
      {"always: update list not consulted", 2, no_spec, "C:\\DOC\\*.TXT", {2020, 1, 1, 0, 0, 0}, 960315, 231502, DECIDE_RESTORE, "c", 0},
      {"update list: disk newer", 0, no_spec, "C:\\DOC\\*.TXT", {2020, 1, 1, 0, 0, 0}, 960315, 231502, DECIDE_RESTORE, "", 0},
      {"update list: equal", 1, no_spec, "*.TXT", {1996, 3, 15, 23, 15, 2}, 960315, 231502, DECIDE_RESTORE, "", 0},
      {"not in the update list", 0, no_spec, "C:\\DOC\\*.DOC", {2020, 1, 1, 0, 0, 0}, 960315, 231502, DECIDE_LEAVE, "", LEAVE_NOT_NEWER},
      {"/F selects it", 0, "DOC", nullptr, none, 960315, 231502, DECIDE_RESTORE, "", 0},
      {"/F leaves it before always", 2, "*.DOC", nullptr, none, 960315, 231502, DECIDE_LEAVE, "", LEAVE_NOT_SELECTED},
      {"/F leaves it before the update list", 0, "+WORK", "*.TXT", none, 960315, 231502, DECIDE_LEAVE, "", LEAVE_NOT_SELECTED},
  };
  for (const Case& c : cases) {
    settings_reset_state();
    settings.OVERWR = c.overwr;
    if (c.spec) {
      ASSERT_EQ(add_file_spec(c.spec), FILESPEC_STORED);
    }
    if (c.update) use_update_list({c.update});
    if (c.on_disk.year) existing("c/DOC/MEMO.TXT", c.on_disk);
    else absent("c/DOC/MEMO.TXT");
    std::strcpy(timestamp_option, "x");   // every decision sets it
    EXPECT_EQ(decide_restore("C:\\DOC\\MEMO.TXT", c.date, c.time, "C:\\DOC\\MEMO.TXT"), c.result) << c.name;
    EXPECT_STREQ(timestamp_option, c.option) << c.name;
    EXPECT_EQ(decide_reason, c.reason) << c.name;
  }
}

TEST_F(Decide, ComparesTheFileAtTheTarget) {
  // The listed file lay on C; restored into E:\OLD\ it is compared with
  // what stands there.
  existing("c/DOC/MEMO.TXT", {1990, 1, 1, 0, 0, 0});
  existing("e/OLD/MEMO.TXT", {2000, 1, 1, 0, 0, 0});
  settings.restore_mode = 2;
  copy_field(settings.restore_target, "E:\\OLD\\");
  char target[PATH_FIELD];
  ASSERT_EQ(restore_target_path("C:\\DOC\\MEMO.TXT", target), TARGET_BUILT);
  EXPECT_EQ(decide_restore(target, 960315, 0, "C:\\DOC\\MEMO.TXT"), DECIDE_LEAVE);
  existing("e/OLD/MEMO.TXT", {1995, 1, 1, 0, 0, 0});
  EXPECT_EQ(decide_restore(target, 960315, 0, "C:\\DOC\\MEMO.TXT"), DECIDE_RESTORE);
  // A file with no place to go is left, even under "always".
  settings.OVERWR = 2;
  EXPECT_EQ(decide_restore("", 960315, 0, "C:\\DOC\\MEMO.TXT"), DECIDE_LEAVE);
  EXPECT_EQ(decide_reason, LEAVE_NO_TARGET);
}

TEST_F(Decide, ConfirmationQuestion) {
  struct Case {
    std::vector<uint8_t> keys;
    int16_t answer;
    size_t waits;   // key waits, each with the choices shown
  } cases[] = {
      {{0x0D}, DECIDE_RESTORE, 1}, {{'y'}, DECIDE_RESTORE, 1}, {{'Y'}, DECIDE_RESTORE, 1},
      {{0x20}, DECIDE_LEAVE, 1},   {{'n'}, DECIDE_LEAVE, 1},   {{'N'}, DECIDE_LEAVE, 1},
      {{0x1B}, DECIDE_STOP, 1},
      // Any other key shows the choices again and waits anew.
      {{'3', 'q', 0x0A, 'y'}, DECIDE_RESTORE, 4},
      {{0xD9, 'n'}, DECIDE_LEAVE, 2},   // not a letter that folds (0xD9 - 0x20 would be "Y")
  };
  settings.ASKRES = 1;
  settings.ARMFLG = 1;   // one tone per wait: the test sees every wait
  settings.OVERWR = 2;
  for (const Case& c : cases) {
    g_out.clear();
    g_question_rows.clear();
    g_choice_rows.clear();
    for (uint8_t k : c.keys) keyboard_push(k);
    // The question names the listed path, not the place it goes to.
    EXPECT_EQ(decide_restore("E:\\OLD\\MEMO.TXT", 960315, 0, "C:\\DOC\\MEMO.TXT"), c.answer);
    EXPECT_STREQ(timestamp_option, "c");   // a "no" leaves it as the decision set it
    EXPECT_EQ(decide_reason, c.answer == DECIDE_LEAVE ? LEAVE_ANSWERED_NO : 0);
    EXPECT_TRUE(keyboard_empty());
    ASSERT_EQ(g_question_rows.size(), c.waits);
    for (size_t i = 0; i < c.waits; ++i) {
      EXPECT_EQ(g_question_rows[i], "        [C:\\DOC\\MEMO.TXT] をリストアしますか");
      EXPECT_EQ(g_choice_rows[i], "        " + choices_text);
    }
    // The choices were printed once per wait, the question once.
    size_t prints = 0;
    for (size_t at = 0; (at = g_out.find(choices_sjis, at)) != std::string::npos; ++at) ++prints;
    EXPECT_EQ(prints, c.waits);
    EXPECT_EQ(g_out.find(question_sjis), g_out.rfind(question_sjis));
    // The message area is left clear.
    for (int row = 20; row <= 22; ++row) EXPECT_EQ(screen_row_text(row), "") << row;
  }
  // The detailed layout asks at column 2; an unselected file is not asked about.
  use_layout(1);
  g_question_rows.clear();
  keyboard_push(0x0D);
  EXPECT_EQ(confirm_restore("A:\\X"), DECIDE_RESTORE);
  ASSERT_EQ(g_question_rows.size(), 1u);
  EXPECT_EQ(g_question_rows[0], "  [A:\\X] をリストアしますか");
  ASSERT_EQ(add_file_spec("*.DOC"), FILESPEC_STORED);
  keyboard_push('y');
  EXPECT_EQ(decide_restore("C:\\DOC\\MEMO.TXT", 960315, 0, "C:\\DOC\\MEMO.TXT"), DECIDE_LEAVE);
  EXPECT_FALSE(keyboard_empty());
}

}  // namespace
