// The disk prompt driven in-process on the headless display: the key script
// plays the user (and changes disks), the transcript shows each prompt and
// the alarm tones before it.
#include "media/diskprompt.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "console/console.h"
#include "core/backup_set.h"
#include "core/settings.h"
#include "media/crit.h"
#include "media/idfile.h"
#include "platform/bios/text.h"
#include "platform/dos/dos.h"
#include "platform/dos/floppy.h"
#include "tests/support/reset.h"
#include "tests/support/testutil.h"
#include "tests/support/velko.h"

namespace {

// One blocking key read of the transcript: its tones and the screen.
using Wait = TranscriptWait;

// An ID line: the disk number from column 1, the format at 10, the
// subdirectory flag at 12, the version at 29.
std::string id_line(int number, char format = '0', char subdirs = ' ', char version = '2') {
  std::string line = "K" + std::to_string(number);
  line.resize(30, ' ');
  line[10] = format;
  line[12] = subdirs;
  line[29] = version;
  return line + "\r\n";
}

const char list_request[] = "        ﾊﾞｯｸｱｯﾌﾟ用ﾃﾞｨｽｸ  (リスト用) を ﾄﾞﾗｲﾌﾞ E: に挿入してください";
const char list_keys[] = "        <[RET]:ＯＫ / C:シェル起動 / N:中止>";
const char archive_keys[] = "        <[RET]:ＯＫ / C:シェル起動 / S:ディスクスキップ / N:中止>";
const char volume_keys[] = "        <[RET]:ＯＫ / C:シェル起動 / S:ファイルスキップ / N:中止>";
const char press_return[] = "        [RET] を押してください";

// A manual changer over a set: d1 holds the list, d2 and d12 are disks 2
// and 12 of a format-2 set, noid has the list but no ID file, old was
// written by another version, blank has an empty ID file.
class DiskPrompt : public ::testing::Test {
 protected:
  Sandbox box;
  HeadlessScreen screen;

  void SetUp() override {
    box.write("set/d1/KMADSKNO.TXT", id_line(1, '1', 'D'));
    box.write("set/d1/KOLMA.LST", "#1     1 \\A.TXT\r\n");
    box.write("set/d2/KMADSKNO.TXT", id_line(2, '2'));
    box.write("set/d12/kmadskno.txt", id_line(12, '2'));
    box.write("set/noid/KOLMA.LST", "#1     1 \\A.TXT\r\n");
    box.write("set/old/KMADSKNO.TXT", id_line(1, '0', ' ', '1'));
    box.write("set/blank/KMADSKNO.TXT", "");
    box.mkdir("c");
    start("manual");
    screen.new_transcript();
  }
  void TearDown() override {
    HeadlessScreen::reset();
    dos_set_output_sink(nullptr);
  }
  void start(const char* changer) {
    ASSERT_EQ(box.start(std::string("[drive.C]\ndir = 'c'\n[drive.E]\nfloppy = 'set'\nchanger = '") +
                        changer + "'\n"),
              0);
    HeadlessScreen::reset();
    reset_velko_state();   // the machine was reset by its start: now every module of VELKO
    settings.ARMFLG = 2;   // a prompt shown anew sounds; one shown again does not
    build_id_file_path();
    dos_set_output_sink(console_sink);
  }
  // The display and the keys start anew, with an empty transcript.
  void new_transcript() {
    HeadlessScreen::reset();
    screen.new_transcript();
  }
  void keys(const char* script) { screen.open(script, false); }
  std::vector<Wait> waits() { return screen.waits(); }
};

TEST_F(DiskPrompt, RightDiskInTheDriveIsTakenSilently) {
  struct Case {
    const char* disk;
    int16_t n, kind, format, subdirs;
  } cases[] = {
      {"d1", 0, DISK_FOR_LIST, 1, 1},
      {"d2", 2, DISK_FOR_ARCHIVE, 2, 0},
      {"d12", 12, DISK_FOR_VOLUME, 2, 0},
      {"d1", 1, DISK_FOR_ARCHIVE, 1, 1},
  };
  keys("");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.disk);
    ASSERT_EQ(floppy_insert('E', c.disk), 0);
    backup_format = 0;
    disk_subdirs = 0;
    prompt_repeated = 1;
    EXPECT_EQ(disk_prompt(c.n, c.kind), DISK_ACCEPTED);
    EXPECT_EQ(backup_format, c.format);
    EXPECT_EQ(disk_subdirs, c.subdirs);
    EXPECT_EQ(prompt_repeated, 0);
  }
  EXPECT_TRUE(waits().empty());   // nothing was asked
}

TEST_F(DiskPrompt, AutoChangerServesTheWantedDisk) {
  start("auto");
  keys("");
  EXPECT_EQ(disk_prompt(12, DISK_FOR_ARCHIVE), DISK_ACCEPTED);
  EXPECT_STREQ(floppy_inserted('E'), "d12");
  // Two disks hold a list (d1 and noid): the changer leaves the choice to
  // the user, whose N stops.
  floppy_eject('E');
  keys("N");
  EXPECT_EQ(disk_prompt(0, DISK_FOR_LIST), DISK_STOP);
  EXPECT_EQ(floppy_inserted('E'), nullptr);
}

TEST_F(DiskPrompt, ListDiskFromAnEmptyDrive) {
  keys("s RET INSERT:d2 RET RET INSERT:noid RET INSERT:d1 RET");
  EXPECT_EQ(disk_prompt(0, DISK_FOR_LIST), DISK_ACCEPTED);
  EXPECT_EQ(backup_format, 1);
  EXPECT_EQ(disk_subdirs, 1);
  std::vector<Wait> w = waits();
  ASSERT_EQ(w.size(), 6u);
  // The request and its keys; S is no key of this prompt.
  EXPECT_EQ(w[0].rows[20], list_request);
  EXPECT_EQ(w[0].rows[21], "");
  EXPECT_EQ(w[0].rows[22], list_keys);
  EXPECT_GE(w[0].beeps, 1);
  // After S and after RET on the empty drive the prompt is shown again
  // without the alarm.
  EXPECT_EQ(w[1].rows[20], list_request);
  EXPECT_EQ(w[1].beeps, 0);
  EXPECT_EQ(w[2].rows[20], list_request);
  EXPECT_EQ(w[2].beeps, 0);
  // d2 has no list: the message, answered with any key (no alarm).
  EXPECT_EQ(w[3].rows[20], "        バックアップリスト KOLMA.LST が見つかりません");
  EXPECT_EQ(w[3].rows[22], press_return);
  EXPECT_EQ(w[3].beeps, 0);
  // The prompt again, with the alarm; noid's missing ID file on RET makes
  // it the wrong disk, without a word, and the alarm sounds again.
  EXPECT_EQ(w[4].rows[20], list_request);
  EXPECT_GE(w[4].beeps, 1);
  EXPECT_EQ(w[5].rows[20], list_request);
  EXPECT_GE(w[5].beeps, 1);
}

TEST_F(DiskPrompt, ArchiveDiskByNumber) {
  // A wrong disk, then one with an empty ID file: the prompt again each
  // time, with the alarm, until disk 12 is in.
  ASSERT_EQ(floppy_insert('E', "d2"), 0);
  keys("RET INSERT:blank RET INSERT:d12 RET");
  EXPECT_EQ(disk_prompt(12, DISK_FOR_ARCHIVE), DISK_ACCEPTED);
  EXPECT_EQ(backup_format, 2);
  std::vector<Wait> w = waits();
  ASSERT_EQ(w.size(), 3u);
  for (const Wait& x : w) {
    EXPECT_EQ(x.rows[20], "        ﾊﾞｯｸｱｯﾌﾟ用ﾃﾞｨｽｸ #12 を ﾄﾞﾗｲﾌﾞ E: に挿入してください");
    EXPECT_EQ(x.rows[22], archive_keys);
    EXPECT_GE(x.beeps, 1);
  }
}

TEST_F(DiskPrompt, KeysInEitherCase) {
  struct Case {
    int16_t kind;
    const char* keys;
    int16_t result;
    const char* key_line;
    int waits;
  } cases[] = {
      {DISK_FOR_ARCHIVE, "s", DISK_SKIP, archive_keys, 1},
      {DISK_FOR_ARCHIVE, "x n", DISK_STOP, archive_keys, 2},
      {DISK_FOR_VOLUME, "S", DISK_SKIP, volume_keys, 1},
      {DISK_FOR_VOLUME, "N", DISK_STOP, volume_keys, 1},
      {DISK_FOR_LIST, "S n", DISK_STOP, list_keys, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    new_transcript();
    prompt_repeated = 0;
    keys(c.keys);
    EXPECT_EQ(disk_prompt(3, c.kind), c.result);
    EXPECT_EQ(prompt_repeated, 1);   // the next prompt comes without the alarm
    std::vector<Wait> w = waits();
    ASSERT_EQ(int(w.size()), c.waits);
    EXPECT_EQ(w.back().rows[22], c.key_line);
  }
}

TEST_F(DiskPrompt, DiskThatCannotBeTaken) {
  // The list and no ID file: told so, then asked again.
  ASSERT_EQ(floppy_insert('E', "noid"), 0);
  keys("x N");
  EXPECT_EQ(disk_prompt(0, DISK_FOR_LIST), DISK_STOP);
  std::vector<Wait> w = waits();
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[0].rows[20], "        ID ファイル KMADSKNO.TXT が見つかりません");
  EXPECT_EQ(w[0].rows[22], press_return);
  EXPECT_EQ(w[1].rows[20], list_request);

  // Disk 1 by its number, but not written by KOLMA 2.xx: told so (with the
  // alarm of a prompt), then asked again; the set's format is not touched.
  new_transcript();
  ASSERT_EQ(floppy_insert('E', "old"), 0);
  backup_format = 2;
  use_layout(1);   // the detailed layout: messages from column 2
  keys("RET RET x N");
  EXPECT_EQ(disk_prompt(1, DISK_FOR_ARCHIVE), DISK_STOP);
  EXPECT_EQ(backup_format, 2);
  w = waits();
  ASSERT_EQ(w.size(), 4u);
  EXPECT_EQ(w[0].rows[20], "  KOLMA 2.xx でバックアップされていません");
  EXPECT_EQ(w[0].rows[22], "  [RET] を押してください");
  EXPECT_GE(w[0].beeps, 1);
  // RET with it still in: the number fits, so the same again.
  EXPECT_EQ(w[1].rows[20], "  ﾊﾞｯｸｱｯﾌﾟ用ﾃﾞｨｽｸ #1 を ﾄﾞﾗｲﾌﾞ E: に挿入してください");
  EXPECT_EQ(w[2].rows[20], "  KOLMA 2.xx でバックアップされていません");
  EXPECT_EQ(w[3].rows[22], "  <[RET]:ＯＫ / C:シェル起動 / S:ディスクスキップ / N:中止>");
}

}  // namespace
