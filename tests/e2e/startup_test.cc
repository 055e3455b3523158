// Start-up and exit of the built `velko`, run headless on a machine of its
// own: the usage request, the environment file, the exit screen and codes.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

using namespace e2e;

// The 25 rows after the transcript's "=== exit CODE ===" header; empty when
// there is none.
std::vector<std::string> exit_screen(const std::string& transcript, int code) {
  std::istringstream in(transcript);
  const std::string header = "=== exit " + std::to_string(code) + " ===";
  std::vector<std::string> rows;
  std::string line;
  bool found = false;
  while (std::getline(in, line)) {
    if (!found) {
      found = line == header;
      continue;
    }
    rows.push_back(line);
    if (rows.size() == 25) break;
  }
  return rows;
}

// The rows that text printed from (0, row) leaves: tabs to the next
// multiple of 8, trailing blanks cut as the transcript cuts them.
std::vector<std::string> rows_of(const std::string& text) {
  std::vector<std::string> rows(1);
  int col = 0;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '\n') {
      rows.emplace_back();
      col = 0;
      i++;
    } else if (text[i] == '\t') {
      do {
        rows.back() += ' ';
        col++;
      } while (col % 8 != 0);
      i++;
    } else {
      size_t n;
      col += char_columns(text, i, &n);
      rows.back() += text.substr(i, n);
      i += n;
    }
  }
  for (std::string& r : rows) r.erase(r.find_last_not_of(' ') + 1);
  return rows;
}

const char banner[] = "VELKO (KOLMA restore tool) Version 2.18";

const char usage_text[] =
    "[書式] VELKO [option] [drive:] [/F file...]\n"
    "[機能] KOLMA ver 2.xx でバックアップされたファイルをリストアする\n\n"
    "\tdrive:\t\t使用するフロッピーディスクドライブの指定\n"
    "\t/F file...\t指定ファイルのリストア\n"
    "[option]\n"
    "\t/C ﾌｧｲﾙ名\t環境ファイルを指定\n"
    "\t/R ﾄﾞﾗｲﾌﾞ名\tリストアドライブ指定\n"
    "\t/D ﾃﾞｨﾚｸﾄﾘ名\tリストアディレクトリ指定\n"
    "\t/Qn\t\tリストア時確認\t\t0=確認なし\t1=確認あり\n"
    "\t/Un\t\tﾀｲﾑｽﾀﾝﾌﾟ比較\t\t0=新しい 1=違っている 2=すべて\n"
    "\t/Pn\t\tﾘｽﾄｱ先属性解除\t\t0=しない 1=確認あり 2=確認なし\n"
    "\t/An\t\tアラーム指定\t\t0=ならさない 1=単音 2=連続音\n"
    "\t/VVn\t\t繊細表示\t\t0=標準\t\t1=繊細\n"
    "\t/VGn\t\tグラフィック使用\t0=テキスト\t1=グラフィック\n"
    "\t/VBn\t\t白黒表示\t\t0=カラー\t1=白黒\n";

// The exit screen: the banner on row 0, the line feed, then the message.
std::vector<std::string> expected_exit_screen(const std::string& message) {
  std::vector<std::string> rows = rows_of(std::string(banner) + "\n\n" + message);
  rows.resize(25);
  return rows;
}

// A machine whose program lies in C:\KOLMA; the C: folder has no KOLMA
// folder unless a test makes one.
class Startup : public ::testing::Test {
 protected:
  Sandbox box;
  void SetUp() override {
    box.mkdir("c");
    box.mkdir("d");
    write_machine("");
  }
  void write_machine(const std::string& environment) {
    box.write("velko.toml",
              "[machine]\nprogram = 'C:\\KOLMA\\VELKO.EXE'\n"
              "[environment]\nTMP = 'D:\\TEMP'\n" + environment +
              "[drive.C]\ndir = \"c\"\n[drive.D]\ndir = \"d\"\n");
  }
  // C:\KOLMA\kolma.cfg with the lines, each ended by CR LF.
  void write_env_file(const std::vector<std::string>& lines, const std::string& rel = "c/KOLMA/KOLMA.CFG") {
    std::string text;
    for (const std::string& l : lines) text += l + "\r\n";
    box.write(rel, text);
  }
};

TEST_F(Startup, UsageRequestShowsTheUsageBeforeTheEnvironmentFile) {
  // There is no C:\KOLMA\kolma.cfg: the usage comes first all the same.
  const std::vector<std::vector<std::string>> asking = {
      {"/?"}, {"-?"}, {"e:", "/F", "a.txt", "/?"}};
  for (const auto& args : asking) {
    SCOPED_TRACE(::testing::PrintToString(args));
    ProgramRun run = run_velko(box, args);
    EXPECT_EQ(run.status, 10) << run.err;
    EXPECT_EQ(exit_screen(run.transcript, 10), expected_exit_screen(usage_text));
    EXPECT_EQ(run.transcript.find("=== wait"), std::string::npos);
  }
}

TEST_F(Startup, MissingEnvironmentFileNamesThePathTried) {
  ProgramRun run = run_velko(box, {});
  EXPECT_EQ(run.status, 11) << run.err;
  EXPECT_EQ(exit_screen(run.transcript, 11),
            expected_exit_screen("環境ファイル (C:\\KOLMA\\kolma.cfg) が見つかりません\n"));

  // /C is used as typed: no directory, no extension, no case change.
  run = run_velko(box, {"/C", "my.cfg"});
  EXPECT_EQ(run.status, 11) << run.err;
  EXPECT_EQ(exit_screen(run.transcript, 11),
            expected_exit_screen("環境ファイル (my.cfg) が見つかりません\n"));
}

TEST_F(Startup, UpdateListLimit) {
  std::vector<std::string> lines = {"; update list"};
  for (int i = 0; i < 80; i++) lines.push_back("#UPDFIL=C:\\F" + std::to_string(i) + ".TXT");
  write_env_file(lines);
  // 80 lines are accepted: the run goes on (an N at a disk prompt, should
  // one come, ends it normally too).
  ProgramRun run = run_velko(box, {}, "N");
  EXPECT_EQ(run.status, 0) << run.err << run.transcript;
  EXPECT_FALSE(exit_screen(run.transcript, 0).empty());

  // The 81st ends the run; /C reads a file of that name in the current
  // directory (C:\).
  lines.push_back("#UPDFIL=C:\\ONE.MORE");
  write_env_file(lines, "c/MANY.CFG");
  run = run_velko(box, {"/C", "many.cfg"});
  EXPECT_EQ(run.status, 18) << run.err;
  EXPECT_EQ(exit_screen(run.transcript, 18),
            expected_exit_screen("環境ファイル内の設定数が多すぎます\n"));
}

TEST_F(Startup, WorkFilesAreRemovedAtExitButNotSomeoneElsesArchiver) {
  // A work list left by an interrupted run, and an LFD already on the
  // temporary drive (D:, from TMP): the first goes, the second stays.
  box.write("d/KOLMA$$$.BUP", "stale\r\n");
  box.write("d/LFD.EXE", "MZ");
  write_env_file({"#UNPEXE=A:\\BIN\\LFD.EXE"});
  ProgramRun run = run_velko(box, {}, "N");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(box.exists("d/KOLMA$$$.BUP"));
  EXPECT_TRUE(box.exists("d/LFD.EXE"));
}

TEST_F(Startup, HostOptionsAreAnsweredWithoutStartingVelko) {
  // A machine file that would stop VELKO before it starts.
  box.write("velko.toml", "[machine]\nprogrm = 'X'\n");
  ProgramRun run = run_velko(box, {"--version"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "velko 2.18\n");
  run = run_velko(box, {"--help"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.find("Usage: velko"), 0u) << run.out;
  EXPECT_EQ(run.transcript, "");
  // Among DOS words too, as every host option before /F.
  run = run_velko(box, {"e:", "/Q1", "--help"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.find("Usage: velko"), 0u) << run.out;

  // After /F it is a file specification, VELKO's: the machine is loaded
  // (and here fails).
  run = run_velko(box, {"/F", "--help"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("velko.toml:2:1:"), std::string::npos) << run.err;
}

}  // namespace
