// The detailed layout (/VV1) through the built `velko` run headless: every
// prompt, question and dialog starts at column 2 of rows 20 to 22, inside
// the lower box, as the standard layout's start at column 8.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

using namespace e2e;

const std::vector<std::string> kUtc = {"TZ=UTC"};

// The machine: C: to restore to, the temporary drive T:, the set's disks on
// E:; the program C:\KOLMA\VELKO.EXE with its environment file.
class DetailedLayoutE2E : public ::testing::Test {
 protected:
  Sandbox box;
  void SetUp() override {
    for (const char* d : {"c/KOLMA", "t"}) box.mkdir(d);
    machine("auto");
  }
  void machine(const std::string& changer) {
    box.write("velko.toml", "[machine]\nprogram = 'C:\\KOLMA\\VELKO.EXE'\n"
                            "[environment]\nTMP = 'T:\\'\n"
                            "[drive.C]\ndir = \"c\"\n[drive.T]\ndir = \"t\"\n"
                            "[drive.E]\nfloppy = \"disks\"\nchanger = \"" + changer + "\"\n");
  }
  void make_set(const std::string& manifest) {
    ProgramRun r = e2e::make_set(box, manifest, kUtc);
    ASSERT_EQ(r.status, 0) << r.err << r.out;
  }
  // The first key read of a /VV1 run: its rows 20 to 22.
  std::vector<std::string> first_message(const std::vector<std::string>& args,
                                         const std::string& keys) {
    std::vector<std::string> all = {"/VV1"};
    all.insert(all.end(), args.begin(), args.end());
    ProgramRun run = run_velko(box, all, keys, kUtc);
    EXPECT_EQ(run.status, 0) << run.err << run.transcript;
    std::vector<Screen> s = screens(run.transcript);
    if (s.size() < 2 || s[0].rows.size() < 23) {
      ADD_FAILURE() << run.transcript;
      return {};
    }
    return {s[0].rows[20], s[0].rows[21], s[0].rows[22]};
  }
};

const char kOneFile[] = R"(format = 0
[[disk]]
folder = "disk1"
[[file]]
path = 'C:\A1.TXT'
archive = 1
)";

TEST_F(DetailedLayoutE2E, ListDiskPrompt) {
  make_set(kOneFile);
  machine("manual");   // no disk in the drive: the list disk is asked for
  write_kolma_cfg(box, {});
  EXPECT_EQ(first_message({}, "N"),
            (std::vector<std::string>{
                detailed_row("ﾊﾞｯｸｱｯﾌﾟ用ﾃﾞｨｽｸ  (リスト用) を ﾄﾞﾗｲﾌﾞ E: に挿入してください"),
                detailed_row(""), detailed_row("<[RET]:ＯＫ / C:シェル起動 / N:中止> ")}));
}

TEST_F(DetailedLayoutE2E, ConfirmationQuestion) {
  make_set(kOneFile);
  write_kolma_cfg(box, {});
  EXPECT_EQ(first_message({"/Q1"}, "ESC"),
            (std::vector<std::string>{detailed_row("[C:\\A1.TXT] をリストアしますか"),
                                      detailed_row(""),
                                      detailed_row("<[RET]:する / [SPC]:しない / [ESC]:終了する>")}));
}

TEST_F(DetailedLayoutE2E, LhaStartFailure) {
  make_set(kOneFile);
  write_kolma_cfg(box, {"#UNPACK=C:\\NONE\\LHA.EXE"});
  EXPECT_EQ(first_message({}, "ESC"),
            (std::vector<std::string>{detailed_row("LHA.EXE が実行できません [Can't find]"),
                                      detailed_row(""),
                                      detailed_row("[RET] を押してください / [ESC]:中止")}));
}

TEST_F(DetailedLayoutE2E, CopyFailureDialog) {
  make_set(R"(format = 2
[[disk]]
folder = "disk1"
[[file]]
path = 'C:\DIR.TXT'
text = "memo\r\n"
)");
  box.mkdir("c/DIR.TXT");   // a directory where the file goes: the copy fails
  write_kolma_cfg(box, {"#OVERWR=2"});
  EXPECT_EQ(first_message({}, "RET"),
            (std::vector<std::string>{detailed_row("[C:\\DIR.TXT] のリストアに失敗しました"),
                                      detailed_row(""),
                                      detailed_row("<[RET]:続行 / R:再試行 / A:中止 / Z:属性解除>")}));
}

TEST_F(DetailedLayoutE2E, SplitFileFailureUsesAllThreeRows) {
  make_set(R"(format = 2
[[disk]]
folder = "disk1"
[[file]]
path = 'C:\BIG.DAT'
size = 2000
volumes = [ { disk = 1 }, { disk = 1, listed = false } ]
)");
  write_kolma_cfg(box, {"#OVERFD=1"});
  EXPECT_EQ(first_message({}, "RET"),
            (std::vector<std::string>{detailed_row("分割ファイルが見つかりません"),
                                      detailed_row("[C:\\BIG.DAT] はリストアできません"),
                                      detailed_row("[RET] を押してください")}));
}

}  // namespace
