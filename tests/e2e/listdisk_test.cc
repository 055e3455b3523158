// The list disk at start-up, through the built `velko` run headless: the
// disk prompt with both changers, the messages of a disk that cannot be
// taken, and the loading of the list onto the temporary drive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

using namespace e2e;

// The headers alone, in order.
std::vector<std::string> headers(const std::vector<Screen>& s) {
  std::vector<std::string> out;
  for (const Screen& x : s) out.push_back(x.header.substr(0, x.header.find(" (")));
  return out;
}

// An ID line: the disk number from column 1, the format at 10, the
// subdirectory flag at 12, the version at 29.
std::string id_line(int number, char format, char version = '2') {
  std::string line = "K" + std::to_string(number);
  line.resize(30, ' ');
  line[10] = format;
  line[12] = 'D';
  line[29] = version;
  return line + "\r\n";
}

// A list of 5 files on three disks.
const char list_text[] =
    "#1     1      950412 101500         20 C:\\DOC\\A.TXT\r\n"
    "#1     2      950412 101500         20 C:\\DOC\\B.TXT\r\n"
    "#2     3      950413 090000         20 C:\\DOC\\C.TXT\r\n"
    "#3     4      950413 090000         21 C:\\DOC\\D.TXT\r\n"
    "#3     4      950413 090000         20 C:\\DOC\\E.TXT\r\n";

const char banner[] = "VELKO (KOLMA restore tool) Version 2.18";
const std::string list_request = panel_row("ﾊﾞｯｸｱｯﾌﾟ用ﾃﾞｨｽｸ  (リスト用) を ﾄﾞﾗｲﾌﾞ E: に挿入してください");
const std::string list_keys = panel_row("<[RET]:ＯＫ / C:シェル起動 / N:中止> ");
const std::string press_return = panel_row("[RET] を押してください");
const std::string blank_row = panel_row("");

// The environment file of the machine's Z: drive, the work drive D:, and the
// set on E: in folders whose names sort against the disk numbers: z-one
// holds the list.
class ListDisk : public ::testing::Test {
 protected:
  Sandbox box;
  void SetUp() override {
    box.mkdir("c");
    box.mkdir("d");
    box.write("set/z-one/KMADSKNO.TXT", id_line(1, '1'));
    box.write("set/z-one/KOLMA.LST", list_text);
    box.write("set/a-three/KMADSKNO.TXT", id_line(3, '1'));
    box.write("set/m-two/KMADSKNO.TXT", id_line(2, '1'));
  }
  void machine(const std::string& e_drive, const std::string& d_drive = "dir = \"d\"\n",
               const std::string& more = "") {
    box.write("velko.toml", "[environment]\nTMP = '" + tmp + "'\n[drive.C]\ndir = \"c\"\n"
                            "[drive.D]\n" + d_drive + "[drive.E]\nfloppy = \"set\"\n" + e_drive + more);
  }
  std::string tmp = "D:\\";
  bool work_file_left() { return box.exists("d/kolma$$$.bup") || box.exists("d/KOLMA$$$.BUP"); }
};

TEST_F(ListDisk, AutoChangerFindsTheListDiskWithoutAsking) {
  machine("changer = \"auto\"\n");
  ProgramRun run = run_velko(box, {}, "");
  EXPECT_EQ(run.status, 0) << run.err << run.transcript;
  std::vector<Screen> s = screens(run.transcript);
  EXPECT_EQ(headers(s), std::vector<std::string>{"=== exit 0 ==="});
  ASSERT_FALSE(s.empty());
  EXPECT_EQ(s.back().rows[0], banner);
  EXPECT_EQ(s.back().rows[1], "");
  EXPECT_FALSE(work_file_left());
}

TEST_F(ListDisk, ListIsLoadedOntoTheTemporaryDrive) {
  // The list does not fit into 100 free bytes: it was being copied, and
  // the partial work file does not survive.
  machine("changer = \"auto\"\n", "dir = \"d\"\nfree = 100\n");
  ProgramRun run = run_velko(box, {}, "");
  EXPECT_EQ(run.status, 16) << run.err << run.transcript;
  std::vector<Screen> s = screens(run.transcript);
  EXPECT_EQ(headers(s), std::vector<std::string>{"=== exit 16 ==="});
  ASSERT_FALSE(s.empty());
  EXPECT_EQ(s.back().rows[0], banner);
  EXPECT_EQ(s.back().rows[2], "テンポラリドライブの空きが足りません");
  EXPECT_FALSE(work_file_left());

  // Room for exactly the list: the run ends normally.
  machine("changer = \"auto\"\n", "dir = \"d\"\nfree = " + std::to_string(sizeof list_text - 1) + "\n");
  run = run_velko(box, {}, "");
  EXPECT_EQ(run.status, 0) << run.err << run.transcript;
  EXPECT_FALSE(work_file_left());
}

TEST_F(ListDisk, WorkFileOnAWriteProtectedFloppy) {
  tmp = "A:\\";
  box.mkdir("tmpset/work");
  machine("changer = \"auto\"\n", "dir = \"d\"\n",
          "[drive.A]\nfloppy = \"tmpset\"\ninserted = \"work\"\n");
  ProgramRun run = run_velko(box, {}, "");
  EXPECT_EQ(run.status, 13) << run.err << run.transcript;
  std::vector<Screen> s = screens(run.transcript);
  EXPECT_EQ(headers(s), std::vector<std::string>{"=== exit 13 ==="});
  ASSERT_FALSE(s.empty());
  EXPECT_EQ(s.back().rows[2], "テンポラリファイルが作成できません");
  EXPECT_FALSE(box.exists("tmpset/work/kolma$$$.bup"));
}

TEST_F(ListDisk, ManualChangerAsksUntilTheListDiskIsIn) {
  machine("changer = \"manual\"\n");
  // S is no key of this prompt; m-two has no list; z-one is the list disk.
  // Once the list is loaded the restore pass asks for the next disk: N ends.
  ProgramRun run = run_velko(box, {}, "S INSERT:m-two RET RET INSERT:z-one RET N");
  EXPECT_EQ(run.status, 0) << run.err << run.transcript;
  std::vector<Screen> s = screens(run.transcript);
  ASSERT_EQ(headers(s), (std::vector<std::string>{"=== wait 1", "=== wait 2", "=== wait 3",
                                                   "=== wait 4", "=== wait 5", "=== exit 0 ==="}));
  for (int i : {0, 1, 3}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(s[i].rows[20], list_request);
    EXPECT_EQ(s[i].rows[21], blank_row);
    EXPECT_EQ(s[i].rows[22], list_keys);
  }
  EXPECT_EQ(s[2].rows[20], panel_row("バックアップリスト KOLMA.LST が見つかりません"));
  EXPECT_EQ(s[2].rows[22], press_return);
  EXPECT_FALSE(work_file_left());

  // N at the first prompt: a normal end, nothing loaded.
  run = run_velko(box, {}, "n");
  EXPECT_EQ(run.status, 0) << run.err << run.transcript;
  EXPECT_EQ(headers(screens(run.transcript)),
            (std::vector<std::string>{"=== wait 1", "=== exit 0 ==="}));
  EXPECT_FALSE(work_file_left());
}

TEST_F(ListDisk, ShellEscapeAndBackToThePrompt) {
  // COMSPEC names a host script that leaves a mark in C:\ (its current
  // directory); after it the prompt is back as it was.
  ASSERT_TRUE(write_program(box, "c/SH.COM", "#!/bin/sh\necho ran > SHELL.RAN\n"));
  machine("changer = \"manual\"\n", "dir = \"d\"\n", "");
  box.write("velko.toml", "[environment]\nCOMSPEC = 'C:\\SH.COM'\n" +
                              box.read("velko.toml").substr(std::string("[environment]\n").size()));
  ProgramRun run = run_velko(box, {}, "c N");
  EXPECT_EQ(run.status, 0) << run.err << run.transcript;
  EXPECT_TRUE(box.exists("c/SHELL.RAN"));
  std::vector<Screen> s = screens(run.transcript);
  ASSERT_EQ(headers(s), (std::vector<std::string>{"=== wait 1", "=== wait 2", "=== exit 0 ==="}));
  EXPECT_EQ(s[1].rows, s[0].rows);
  EXPECT_EQ(s[1].rows[20], list_request);
}

TEST_F(ListDisk, DisksThatCannotBeTaken) {
  // The list but no ID file, and an ID file of another version: each is
  // told once, then the prompt comes, and N ends the run.
  box.write("set/b-noid/KOLMA.LST", list_text);
  box.write("set/c-old/KMADSKNO.TXT", id_line(1, '1', '1'));
  box.write("set/c-old/KOLMA.LST", list_text);
  struct Case {
    const char* disk;
    const char* message;
  } cases[] = {
      {"b-noid", "ID ファイル KMADSKNO.TXT が見つかりません"},
      {"c-old", "KOLMA 2.xx でバックアップされていません"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.disk);
    machine(std::string("changer = \"manual\"\ninserted = \"") + c.disk + "\"\n");
    ProgramRun run = run_velko(box, {}, "RET N");
    EXPECT_EQ(run.status, 0) << run.err << run.transcript;
    std::vector<Screen> s = screens(run.transcript);
    ASSERT_EQ(headers(s), (std::vector<std::string>{"=== wait 1", "=== wait 2", "=== exit 0 ==="}));
    EXPECT_EQ(s[0].rows[20], panel_row(c.message));
    EXPECT_EQ(s[0].rows[22], press_return);
    EXPECT_EQ(s[1].rows[20], list_request);
    EXPECT_FALSE(work_file_left());
  }
}

}  // namespace
