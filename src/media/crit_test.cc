#include "media/crit.h"

#include <gtest/gtest.h>

#include <string>

#include "core/settings.h"
#include "platform/bios/critical.h"
#include "platform/frontend/screen_text.h"
#include "tests/support/reset.h"
#include "tests/support/testutil.h"

namespace {

bool same(FarPtr a, FarPtr b) { return a.off == b.off && a.seg == b.seg; }

bool screen_blank() {
  for (int row = 0; row < 25; row++)
    if (!screen_row_text(row).empty()) return false;
  return true;
}

// C: fixed, E: an empty floppy drive, F: a floppy drive with a
// write-protected disk in its slot.
class CritDrive : public ::testing::Test {
 protected:
  Sandbox box;
  void SetUp() override {
    reset_velko_state();
    box.mkdir("c");
    box.mkdir("e/disk01");
    box.mkdir("f/disk01");
    std::string error;
    ASSERT_EQ(box.start("[drive.C]\ndir = \"c\"\n"
                        "[drive.E]\nfloppy = \"e\"\n"
                        "[drive.F]\nfloppy = \"f\"\ninserted = \"disk01\"\n",
                        &error),
              0)
        << error;
  }
  void TearDown() override {
    settings_reset_state();
    crit_reset_state();
  }
};

TEST_F(CritDrive, HandlerRecordsTheCodeAndFailsTheCall) {
  FarPtr before = dos_get_vector(0x24);
  install_crit_handler();
  EXPECT_TRUE(same(dos_get_vector(0x24), dos_handler_address(crit_handler)));
  // Write protect is code 0: recorded as 1, never as "no error".
  EXPECT_EQ(raise_critical_error(4, CRIT_WRITE_PROTECT, true), CRIT_FAIL);
  EXPECT_EQ(crit_error_code, 1);
  EXPECT_EQ(raise_critical_error(4, CRIT_NOT_READY, false), CRIT_FAIL);
  EXPECT_EQ(crit_error_code, 3);
  // Only the low byte of DI is the code.
  EXPECT_EQ(crit_handler(0, 0xFF02), CRIT_FAIL);
  EXPECT_EQ(crit_error_code, 3);
  EXPECT_EQ(crit_handler(0, 0x00FF), CRIT_FAIL);
  EXPECT_EQ(crit_error_code, 0x100);
  // A second install before the restore still leads back to the first vector.
  install_crit_handler();
  restore_crit_handler();
  EXPECT_TRUE(same(dos_get_vector(0x24), before));
}

TEST_F(CritDrive, CheckBackupDriveTable) {
  struct {
    char drive;
    int16_t besifd;
    int16_t result;
  } cases[] = {
      // fixed drive
      {'C', 0, DRIVE_FIXED}, {'C', 1, DRIVE_USABLE}, {'C', 2, DRIVE_USABLE},
      {'C', -1, DRIVE_FIXED}, {'C', 3, DRIVE_USABLE},
      // empty floppy drive: the probe fails unless BESIFD 2 skips it
      {'E', 0, DRIVE_NOT_READY}, {'E', 1, DRIVE_NOT_READY}, {'E', 2, DRIVE_USABLE},
      {'E', -1, DRIVE_NOT_READY}, {'E', 3, DRIVE_NOT_READY},
      // readable (write-protected) disk
      {'F', 0, DRIVE_USABLE}, {'F', 1, DRIVE_USABLE}, {'F', 2, DRIVE_USABLE},
      // a letter DOS does not know
      {'Q', 0, DRIVE_NOT_READY}, {'Q', 1, DRIVE_USABLE}, {'Q', 2, DRIVE_USABLE},
      // the system drive, which DOS cannot classify (function not supported)
      {'Z', 0, DRIVE_FIXED}, {'Z', 1, DRIVE_USABLE}, {'Z', 2, DRIVE_USABLE},
      // not a drive letter at all
      {'e', 2, DRIVE_NOT_READY}, {'@', 1, DRIVE_NOT_READY}, {0, 2, DRIVE_NOT_READY},
  };
  FarPtr dos_handler = dos_get_vector(0x24);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(1, c.drive) + " BESIFD " + std::to_string(c.besifd));
    settings.FDDDRV = c.drive;
    settings.BESIFD = c.besifd;
    crit_error_code = 0;
    EXPECT_EQ(check_backup_drive(), c.result);
    // The empty slot reached the program's handler, not DOS's question.
    if (c.drive == 'E' && c.result == DRIVE_NOT_READY) {
      EXPECT_EQ(crit_error_code, CRIT_NOT_READY + 1);
    }
    EXPECT_TRUE(same(dos_get_vector(0x24), dos_handler));   // never left installed
  }
  EXPECT_TRUE(screen_blank());
}

}  // namespace
