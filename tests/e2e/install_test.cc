// What a user installs: the manual pages as man renders them, `cmake
// --install` of this build tree to a prefix (the installed velko then
// restores a set with no machine file, from a folder of its own), and the
// Debian package that cpack makes of the same files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/host_help.h"
#include "tests/e2e/harness.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;

const char kManual1[] = VELKO_SOURCE_DIR "/man/velko.1";
// Every page, in English and in Japanese.
const char* const kPages[] = {
    VELKO_SOURCE_DIR "/man/velko.1",       VELKO_SOURCE_DIR "/man/velko.toml.5",
    VELKO_SOURCE_DIR "/man/velko-lha.1",   VELKO_SOURCE_DIR "/man/ja/velko.1",
    VELKO_SOURCE_DIR "/man/ja/velko.toml.5", VELKO_SOURCE_DIR "/man/ja/velko-lha.1"};

// No TZ surprise between the set's times and the restored files'.
const std::vector<std::string> kUtc = {"TZ=UTC"};

// Renders a manual page with man at 80 columns, without hyphenation and
// justification, so that every name stands whole in the text.
ProgramRun render(const Sandbox& box, const std::string& man, const std::string& page) {
  return run_in(box, man, {"--warnings", "--nh", "--nj", "-l", page}, {"MANWIDTH=80", "LANG=C.UTF-8"});
}

// Every page renders without a word from groff, as man shows them (the
// Japanese ones too, whose lines groff 1.22 cannot break inside), in the
// user's locale and in C.UTF-8.
TEST(InstallE2E, ManualPagesRenderWithoutWarnings) {
  const std::string man = find_program("man");
  if (man.empty()) GTEST_SKIP() << "man is not installed";
  Sandbox box;
  std::vector<std::vector<std::string>> locales = {{"LANG=C.UTF-8"}};
  if (!japanese_locale().empty())
    locales.push_back({"LANG=ja_JP.UTF-8", "LOCPATH=" + japanese_locale()});
  for (const std::vector<std::string>& locale : locales) {
    for (const char* page : kPages) {
      std::vector<std::string> env = locale;
      env.push_back("MANWIDTH=80");
      ProgramRun r = run_in(box, man, {"--warnings", "-l", page}, env);
      EXPECT_EQ(r.status, 0) << page << "\n" << r.err;
      EXPECT_EQ(r.err, "") << page << " " << locale[0];
      EXPECT_GT(r.out.size(), 2000u) << page;
    }
  }
}

// The manual page and --help name every DOS option, the drive argument,
// every host option; the manual page also every variable the program reads.
TEST(InstallE2E, ManualPageAndHelpNameEveryOption) {
  const std::vector<std::string> options = {
      "drive:", "/F", "/C", "/R", "/D", "/Q", "/U", "/P", "/A", "/VV", "/VG", "/VB", "/?",
      "--help", "--version", "--list", "--check", "--strict", "--no-progress", "--report FILE",
      "--drive X=PATH", "--floppy X=PATH"};
  const std::string help = host_help_text();
  for (const std::string& o : options) EXPECT_NE(help.find(o), std::string::npos) << o;
  for (const char* also : {"F12", "VELKO_KEYS", "velko.toml", "'C:\\DOC\\*.TXT'"})
    EXPECT_NE(help.find(also), std::string::npos) << also;

  const std::string man = find_program("man");
  if (man.empty()) GTEST_SKIP() << "man is not installed";
  Sandbox box;
  ProgramRun r = render(box, man, kManual1);
  ASSERT_EQ(r.status, 0) << r.err;
  // The rendered text with each run of blanks and line ends as one blank.
  std::string text;
  for (char c : r.out) {
    const bool blank = c == ' ' || c == '\n';
    if (!blank || (!text.empty() && text.back() != ' ')) text += blank ? ' ' : c;
  }
  std::vector<std::string> names = options;
  for (const char* v : {"VELKO_MACHINE", "VELKO_DISPLAY", "VELKO_KEYS", "VELKO_TRANSCRIPT",
                        "VELKO_REPORT", "VELKO_SCREENSHOT", "F12", "INSERT:NAME", "EJECT",
                        "--drive A=restored", "/R C:", "'C:\\DOC\\*.TXT'",
                        "status, path, target, disk, archive, detail", "not reached"})
    names.push_back(v);
  for (const std::string& n : names) EXPECT_NE(text.find(n), std::string::npos) << n;
  // Every exit status stands in its section.
  const size_t from = text.find("EXIT STATUS"), to = text.find("FILES", from);
  ASSERT_NE(to, std::string::npos) << text;
  const std::string section = text.substr(from, to - from);
  for (const char* code : {"0", "1", "2", "10", "11", "13", "14", "16", "18", "130"})
    EXPECT_NE(section.find(std::string(" ") + code + " "), std::string::npos) << code;
}

// A small format-0 set of two disks: a stored archive and a compressed one,
// a Shift-JIS directory whose second byte is 5Ch.
const char kSet[] = R"(format = 0
date = 1996-03-15
time = 23:15:02
[[disk]]
folder = "disk1"
[[disk]]
folder = "disk2"
[[file]]
path = 'C:\DOC\MEMO.TXT'
text = "memo\r\n"
archive = 1
[[file]]
path = 'C:\ソフト\表.TXT'
text = "table\r\n"
archive = 2
disk = 2
lzh = "lh5"
)";

// The installed tree has velko and velko-lha side by side and nothing of
// the test tools; the installed velko, run where the set's disks/ are, with
// no machine file anywhere, restores the set into that folder.
TEST(InstallE2E, InstalledVelkoRestoresASetWithoutAMachineFile) {
  const std::string cmake = find_program("cmake");
  if (cmake.empty()) GTEST_SKIP() << "cmake is not on PATH";
  if (!fs::exists(kLha)) GTEST_SKIP() << "velko-lha is not built";
  Sandbox install;
  const std::string prefix = install.path("prefix");
  ProgramRun r = run_in(install, cmake, {"--install", VELKO_BINARY_DIR, "--prefix", prefix});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  for (const char* f : {"bin/velko", "bin/velko-lha", "share/man/man1/velko.1",
                        "share/man/man1/velko-lha.1", "share/man/man5/velko.toml.5",
                        "share/man/ja/man1/velko.1", "share/man/ja/man5/velko.toml.5",
                        "share/locale/ja/LC_MESSAGES/velko.mo",
                        "share/bash-completion/completions/velko", "share/doc/velko/README.md",
                        "share/doc/velko/README.ja.md", "share/doc/velko/copyright",
                        "share/doc/velko/changelog"})
    EXPECT_TRUE(fs::is_regular_file(prefix + "/" + f)) << f;
  std::vector<std::string> programs;
  for (const auto& e : fs::directory_iterator(prefix + "/bin")) programs.push_back(e.path().filename());
  std::sort(programs.begin(), programs.end());
  EXPECT_EQ(programs, (std::vector<std::string>{"velko", "velko-lha"}));

  Sandbox work;
  ProgramRun set = make_set(work, kSet, kUtc);
  ASSERT_EQ(set.status, 0) << set.err;
  fs::remove(work.path("set.toml"));
  work.mkdir("config");
  work.mkdir("state");
  std::vector<std::string> env = {"TZ=UTC", "VELKO_DISPLAY=headless", "VELKO_KEYS=",
                                  "XDG_CONFIG_HOME=" + work.path("config"),
                                  "XDG_STATE_HOME=" + work.path("state")};
  ProgramRun run = run_in(work, prefix + "/bin/velko", {}, env);
  ASSERT_EQ(run.status, 0) << run.err << run.out;
  EXPECT_NE(run.out.find("=== exit 0 ==="), std::string::npos) << run.out;
  EXPECT_EQ(work.read("DOC/MEMO.TXT"), "memo\r\n");
  EXPECT_EQ(work.read("ソフト/表.TXT"), "table\r\n");
  EXPECT_EQ(mtime_of(work.path("DOC/MEMO.TXT")), utc(1996, 3, 15, 23, 15, 2));

  // The installed copy finds its catalogue beside bin/ and speaks Japanese.
  if (japanese_locale().empty()) return;
  ProgramRun ja = run_in(work, prefix + "/bin/velko", {"--lst"},
                         {"LANG=ja_JP.UTF-8", "LOCPATH=" + japanese_locale()});
  EXPECT_EQ(ja.status, 2);
  EXPECT_NE(ja.err.find("不明なオプション"), std::string::npos) << ja.err;
}

// The completion, sourced into bash, completes velko's options and the
// X=PATH values of --floppy.
TEST(InstallE2E, BashCompletionOffersTheHostOptions) {
  const std::string bash = find_program("bash");
  if (bash.empty()) GTEST_SKIP() << "bash is not installed";
  Sandbox box;
  box.mkdir("disks");
  const std::string script =
      "source " VELKO_SOURCE_DIR "/scripts/completion/velko.bash\n"
      "complete -p velko\n"
      "try() { COMP_LINE=$1; COMP_POINT=${#1}; _velko; echo \"$1 => ${COMPREPLY[*]}\"; }\n"
      "try 'velko --fl'\ntry 'velko --floppy E=dis'\ntry 'velko /vb'\ntry 'velko /F --fl'\n";
  ProgramRun r = run_in(box, bash, {"-c", script});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "complete -F _velko velko\n"
            "velko --fl => --floppy\n"
            "velko --floppy E=dis => E=disks\n"
            "velko /vb => /VB0 /VB1\n"
            "velko /F --fl => \n");
}

// cpack makes velko_VERSION_ARCH.deb: the programs and the manual pages
// under /usr, the libraries it links against and unifont declared, no test
// tool inside.
TEST(InstallE2E, DebianPackageListsItsFilesAndDependencies) {
  const std::string cpack = find_program("cpack");
  const std::string deb = find_program("dpkg-deb");
  if (cpack.empty() || deb.empty() || find_program("dpkg-shlibdeps").empty())
    GTEST_SKIP() << "cpack, dpkg-deb or dpkg-shlibdeps (dpkg-dev) is missing";
  if (!fs::exists(kLha)) GTEST_SKIP() << "velko-lha is not built";
  Sandbox box;
  ProgramRun r = run_in(box, cpack, {"-G", "DEB", "--config", VELKO_BINARY_DIR "/CPackConfig.cmake",
                                     "-B", box.path("pkg")});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::string package;
  for (const auto& e : fs::directory_iterator(box.path("pkg")))
    if (e.path().extension() == ".deb") package = e.path();
  ASSERT_NE(package, "") << r.out;
  EXPECT_EQ(fs::path(package).filename().string().rfind(std::string("velko_") + VELKO_VERSION + "_", 0), 0u)
      << package;

  ProgramRun info = run_in(box, deb, {"-I", package});
  ASSERT_EQ(info.status, 0) << info.err;
  std::string depends, recommends;
  for (const std::string& line : split_lines(info.out)) {
    if (line.rfind(" Depends: ", 0) == 0) depends = line;
    if (line.rfind(" Recommends: ", 0) == 0) recommends = line;
  }
  EXPECT_NE(info.out.find(" Package: velko\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find(std::string(" Version: ") + VELKO_VERSION + "\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find(" Maintainer: "), std::string::npos) << info.out;
  EXPECT_NE(info.out.find(" Section: "), std::string::npos) << info.out;
  for (const char* lib : {"libc6", "liblhasa0", "libncursesw6", "libpng16-16", "libarchive13"})
    EXPECT_NE(depends.find(lib), std::string::npos) << lib << " in" << depends;
  EXPECT_NE((depends + recommends).find("unifont"), std::string::npos) << info.out;

  ProgramRun list = run_in(box, deb, {"-c", package});
  ASSERT_EQ(list.status, 0) << list.err;
  std::vector<std::string> files;
  for (const std::string& line : split_lines(list.out)) {
    const size_t at = line.find(" ./");
    if (at != std::string::npos && line.back() != '/') files.push_back(line.substr(at + 1));
  }
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"./usr/bin/velko", "./usr/bin/velko-lha",
                                             "./usr/share/bash-completion/completions/velko",
                                             "./usr/share/doc/velko/README.ja.md",
                                             "./usr/share/doc/velko/README.md",
                                             "./usr/share/doc/velko/changelog.gz",
                                             "./usr/share/doc/velko/copyright",
                                             "./usr/share/locale/ja/LC_MESSAGES/velko.mo",
                                             "./usr/share/man/ja/man1/velko-lha.1.gz",
                                             "./usr/share/man/ja/man1/velko.1.gz",
                                             "./usr/share/man/ja/man5/velko.toml.5.gz",
                                             "./usr/share/man/man1/velko-lha.1.gz",
                                             "./usr/share/man/man1/velko.1.gz",
                                             "./usr/share/man/man5/velko.toml.5.gz"}))
      << list.out;

  // lintian finds nothing but the placeholder maintainer address (in the
  // Maintainer field and the changelog's signature, both from the one
  // setting).
  const std::string lintian = find_program("lintian");
  if (lintian.empty()) GTEST_SKIP() << "lintian is not installed";
  ProgramRun lint = run_in(box, lintian, {"--tag-display-limit", "0", package});
  for (const std::string& line : split_lines(lint.out)) {
    if (line.size() < 3 || line[1] != ':' || (line[0] != 'E' && line[0] != 'W')) continue;
    EXPECT_NE(line.find(": bogus-mail-host"), std::string::npos) << line;
  }
  EXPECT_NE(lint.out.find("bogus-mail-host"), std::string::npos) << lint.out << lint.err;
}

}  // namespace
