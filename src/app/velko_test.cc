/*
 * Runs the real start-up on a sandboxed drive setup, lets five prompts and dialogs each wait for a
 * key, and compares rows 20 to 22 as they stood at each wait. Keys are scripted before the first
 * call and the headless screen records the rows at each key read. The key script, the order of the
 * calls and the expected table therefore have to stay in step.
 */
#include "app/velko.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "core/field.h"
#include "core/settings.h"
#include "media/diskprompt.h"
#include "media/idfile.h"
#include "platform/base/memory.h"
#include "platform/bios/text.h"
#include "platform/boot/platform.h"
#include "platform/dos/dos.h"
#include "platform/frontend/screen_text.h"
#include "restore/archiver_run.h"
#include "restore/decide.h"
#include "restore/dialogs.h"
#include "restore/join.h"
#include "tests/e2e/harness.h"
#include "tests/support/reset.h"
#include "tests/support/testutil.h"
#include "tests/support/velko.h"

namespace {

// Start-up with /VV1 takes the detailed layout: every prompt, question and
// dialog that follows starts at column 2 of rows 20 to 22.
TEST(StartUp, DetailedLayoutPlacesEveryMessageAtColumnTwo) {
  reset_all_state();
  Sandbox box;
  box.write("c/KOLMA/KOLMA.CFG", "; detailed layout\r\n");
  box.mkdir("set/disk1");
  ASSERT_EQ(box.start("[drive.C]\ndir = 'c'\n[drive.E]\nfloppy = 'set'\nchanger = 'manual'\n"), 0);
  HeadlessScreen screen;
  // One key for each call below, in order: N stops the disk prompt, ESC ends the restore question,
  // and the three RETs answer the dialogs.
  screen.start("N ESC RET RET RET", false);
  dos_set_output_sink(console_sink);
  std::vector<std::string> words = {"Z:\\VELKO.EXE", "/C", "C:\\KOLMA\\KOLMA.CFG", "/VV1"};
  std::vector<char*> argv;
  // The pointers lead into the strings' own buffers, so words must stay unchanged while argv is in
  // use.
  for (std::string& w : words) argv.push_back(w.data());
  velko_start_up(int(argv.size()), argv.data());
  build_id_file_path();

  EXPECT_EQ(disk_prompt(0, DISK_FOR_LIST), DISK_STOP);
  EXPECT_EQ(confirm_restore("C:\\A.TXT"), DECIDE_STOP);
  EXPECT_EQ(ask_restore_failure("C:\\A.TXT"), FAILURE_CONTINUE);
  EXPECT_EQ(archiver_report_failure(2), ARCHIVER_CARRY_ON);
  EXPECT_EQ(report_join_failure(JOIN_REASON_NOT_FOUND, "C:\\BIG.DAT"), 0);
  dos_set_output_sink(nullptr);

  using e2e::detailed_row;
  // The middle row is compared even where it is blank, so text left over from the message before
  // would show as a difference.
  const std::vector<std::vector<std::string>> expected = {
      {detailed_row("ﾊﾞｯｸｱｯﾌﾟ用ﾃﾞｨｽｸ  (リスト用) を ﾄﾞﾗｲﾌﾞ E: に挿入してください"), detailed_row(""),
       detailed_row("<[RET]:ＯＫ / C:シェル起動 / N:中止> ")},
      {detailed_row("[C:\\A.TXT] をリストアしますか"), detailed_row(""),
       detailed_row("<[RET]:する / [SPC]:しない / [ESC]:終了する>")},
      {detailed_row("[C:\\A.TXT] のリストアに失敗しました"), detailed_row(""),
       detailed_row("<[RET]:続行 / R:再試行 / A:中止 / Z:属性解除>")},
      {detailed_row("LHA.EXE が実行できません [Can't find]"), detailed_row(""),
       detailed_row("[RET] を押してください / [ESC]:中止")},
      {detailed_row("分割ファイルが見つかりません"), detailed_row("[C:\\BIG.DAT] はリストアできません"),
       detailed_row("[RET] を押してください")},
  };
  const std::vector<TranscriptWait> waits = screen.waits();
  // A differing count has to end the test here, because the loop indexes expected by the number of
  // waits.
  ASSERT_EQ(waits.size(), expected.size());
  for (size_t i = 0; i < waits.size(); i++)
    EXPECT_EQ(std::vector<std::string>(waits[i].rows.begin() + 20, waits[i].rows.begin() + 23),
              expected[i])
        << "key read " << i + 1;
  HeadlessScreen::reset();
  reset_velko_state();
}

}  // namespace
