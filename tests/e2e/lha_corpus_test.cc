// The built velko-lha on real archives: the corpus of other archivers
// against Debian's lhasa, archives made by jlha, hostile archives in a
// sandbox whose every file is listed before and after, and a run through
// the machine's own program start (Shift-JIS words and output, LFD mode).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/spawn.h"
#include "platform/frontend/screen_text.h"
#include "tests/e2e/harness.h"
#include "tools/mkset/lzhpack.h"
#include "tools/mkset/testutil_mkset.h"

namespace fs = std::filesystem;

namespace {

using e2e::kLha;

const std::string kCorpus = VELKO_TESTDATA_DIR "/lzh-corpus";

// Runs velko-lha on the sandbox's machine file; output and error in *out.
int run_lha(const Sandbox& box, const std::vector<std::string>& args, std::string* out,
            std::vector<std::string> env = {}) {
  std::vector<std::string> argv = {kLha};
  argv.insert(argv.end(), args.begin(), args.end());
  env.push_back("VELKO_MACHINE=" + box.path("velko.toml"));
  for (const char* name : {"VELKO_STATE", "VELKO_LHA_MODE", "VELKO_CONSOLE"}) {
    bool given = false;
    for (const std::string& e : env) given |= e.rfind(std::string(name) + "=", 0) == 0;
    if (!given && std::getenv(name)) env.push_back(std::string(name) + "=");
  }
  return run_program(argv, out, env);
}

// The regular files below a folder by relative path in lower case (lhasa
// lower-cases names that are all capitals), with content and mtime.
struct FileSeen {
  std::string data;
  int64_t mtime = 0;
};
std::map<std::string, FileSeen> regular_files(const std::string& dir) {
  std::map<std::string, FileSeen> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    struct stat st;
    if (lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    std::string rel = fs::relative(it->path(), dir).string();
    for (char& c : rel) c = char(std::tolower((unsigned char)c));
    files[rel] = {slurp(it->path().string()), int64_t(st.st_mtime)};
  }
  return files;
}

// Every entry below the folder, symlinks not followed: its kind and, for a
// file, a hash of its content.
std::map<std::string, std::string> listing(const std::string& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    struct stat st;
    const std::string rel = fs::relative(it->path(), root).string();
    if (lstat(it->path().c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode))
      out[rel] = "link";
    else if (S_ISDIR(st.st_mode))
      out[rel] = "dir";
    else
      out[rel] = "file " + std::to_string(std::hash<std::string>()(slurp(it->path().string())));
  }
  return out;
}

std::string dos_path(const std::string& rel) {
  std::string s = rel;
  std::replace(s.begin(), s.end(), '/', '\\');
  return s;
}

// Every benign archive of the corpus: the same files with the same content
// as lhasa gives, and times that agree to the DOS two seconds (both in a
// zone that is not UTC, so a time read in the wrong zone shows).
TEST(LhaCorpus, SameFilesAsLhasa) {
  // Archives that do not end with status 0, and what their output says.
  const std::map<std::string, std::pair<int, std::string>> exceptions = {
      {"unlha32/lh2.lzh", {1, "unsupported method -lh2-"}},
      {"unlha32/lh3.lzh", {1, "unsupported method -lh3-"}},
      // LHa for UNIX wrote its level-0 directories without a name; liblhasa
      // reads no such header (lhasa extracts nothing): they are passed over
      // and the file after them is extracted.
      {"lha_unix114i/h0_subdir.lzh", {1, "Extracting \\hello.txt ... ok"}},
      {"lha_unix114i/h0_symlink.lzh", {1, "refused (symbolic link)"}},
      {"lha_unix114i/h1_symlink.lzh", {1, "refused (symbolic link)"}},
      {"lha_unix114i/h1_symlink2.lzh", {1, "refused (symbolic link)"}},
      {"lha_unix114i/h1_symlink3.lzh", {1, "refused (symbolic link)"}},
      {"lha_unix114i/h2_symlink.lzh", {1, "refused (symbolic link)"}},
      {"lha_unix114i/h2_symlink2.lzh", {1, "refused (symbolic link)"}},
      {"lha_unix114i/h2_symlink3.lzh", {1, "refused (symbolic link)"}},
  };
  Sandbox box;
  box.write("velko.toml", "[drive.A]\ndir = \"" + kCorpus + "\"\n[drive.C]\ndir = \"out\"\n");
  const std::vector<std::string> tz = {"TZ=Asia/Tokyo"};
  int archives = 0;
  std::vector<std::string> folders;
  for (auto& d : fs::directory_iterator(kCorpus))
    if (d.is_directory() && d.path().filename() != "regression") folders.push_back(d.path().filename());
  std::sort(folders.begin(), folders.end());
  for (const std::string& folder : folders) {
    std::vector<std::string> names;
    for (auto& f : fs::directory_iterator(kCorpus + "/" + folder)) names.push_back(f.path().filename());
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      const std::string rel = folder + "/" + name;
      SCOPED_TRACE(rel);
      archives++;
      fs::remove_all(box.path("out"));
      box.mkdir("out");
      std::string out;
      const int rc = run_lha(box, {"x", "-a1n1", "A:\\" + dos_path(rel), "C:\\"}, &out, tz);
      int ref_status = 0;
      lhasa_extract(kCorpus + "/" + rel, box.path("ref"), &ref_status, tz);
      const auto ours = regular_files(box.path("out"));
      const auto theirs = regular_files(box.path("ref"));
      std::vector<std::string> our_names, their_names;
      for (const auto& [n, f] : ours) our_names.push_back(n);
      for (const auto& [n, f] : theirs) their_names.push_back(n);
      // Past headers that lhasa stops at, more files come back than lhasa's.
      if (rel == "lha_unix114i/h0_subdir.lzh")
        EXPECT_TRUE(std::includes(our_names.begin(), our_names.end(), their_names.begin(), their_names.end()));
      else
        EXPECT_EQ(our_names, their_names) << out;
      for (const auto& [n, f] : ours) {
        auto t = theirs.find(n);
        if (t == theirs.end()) continue;
        EXPECT_TRUE(f.data == t->second.data) << n;
        EXPECT_LE(std::llabs(f.mtime - t->second.mtime), 1) << n;
      }
      auto e = exceptions.find(rel);
      if (e == exceptions.end()) {
        EXPECT_EQ(rc, 0) << out;
        EXPECT_FALSE(ours.empty());
        size_t at = 0, lines = 0;
        for (size_t end; (end = out.find('\n', at)) != std::string::npos; at = end + 1, lines++)
          EXPECT_NE(out.substr(at, end - at).find(" ... ok"), std::string::npos) << out;
        EXPECT_GT(lines, 0u);
      } else {
        EXPECT_EQ(rc, e->second.first) << out;
        EXPECT_NE(out.find(e->second.second), std::string::npos) << out;
      }
    }
  }
  EXPECT_GT(archives, 90);
}

// Runs jlha with the arguments in folder `dir`, in a UTF-8 locale (Java
// reads host names through it). The exit status, -1 when it did not run.
int run_jlha_in(const std::string& dir, const std::vector<std::string>& args) {
  e2e::Child jlha;
  jlha.argv = {"jlha"};
  jlha.argv.insert(jlha.argv.end(), args.begin(), args.end());
  jlha.search_path = true;
  jlha.env = {"LC_ALL=C.UTF-8", "PATH=" + std::string(std::getenv("PATH"))};
  if (const char* home = std::getenv("HOME")) jlha.env.push_back(std::string("HOME=") + home);
  jlha.dir = dir;
  jlha.err = "-";   // its complaints in the test's log
  return e2e::run_child(jlha);
}

std::string text_of(size_t size, const std::string& seed) {
  std::string s;
  for (size_t i = 0; s.size() < size; i++) s += seed + " line " + std::to_string(i) + "\r\n";
  s.resize(size);
  return s;
}

// Archives compressed by jlha: levels 0 and 1 as the backup writer makes
// them (attribute bytes, DOS stamps and Shift-JIS names put in), level 2 as
// jlha writes it (Unix times, names in extended headers).
TEST(LhaCorpus, JlhaArchives) {
  Sandbox box;
  box.mkdir("c");
  const std::string machine = "[drive.A]\ndir = \"arc\"\n[drive.C]\ndir = \"c\"\n";
  box.write("velko.toml", machine);
  const std::string soft_hyo = "\x83\x5C\x83\x74\x83\x67\\\x95\x5C.TXT";   // ソフト\表.TXT
  const uint32_t stamp = lzhpack_dos_stamp(960315, 231502);
  std::vector<LzhMember> members(3);
  members[0] = {"DOC\\MEMO.TXT", text_of(30000, "memo"), stamp, 0x21, false};
  members[1] = {soft_hyo, text_of(5000, "sjis"), stamp, 0x20, false};
  members[2] = {"HIDDEN.DAT", text_of(100, "h"), stamp, 0x22, false};
  for (int level : {0, 1}) {
    SCOPED_TRACE(level);
    std::string a, error;
    ASSERT_EQ(lzhpack_jlha(members, level, 5, &a, &error), LZHPACK_OK) << error;
    EXPECT_NE(a.find("-lh5-"), std::string::npos);
    box.write("arc/J" + std::to_string(level) + ".LZH", a);
    fs::remove_all(box.path("c"));
    box.mkdir("c");
    std::string out;
    EXPECT_EQ(run_lha(box, {"x", "-a1n1", "A:\\J" + std::to_string(level) + ".LZH", "C:\\"}, &out), 0);
    EXPECT_EQ(out, "Extracting \\DOC\\MEMO.TXT ... ok\nExtracting \\ソフト\\表.TXT ... ok\n"
                   "Extracting \\HIDDEN.DAT ... ok\n");
    EXPECT_EQ(box.read("c/DOC/MEMO.TXT"), members[0].data);
    EXPECT_EQ(box.read("c/ソフト/表.TXT"), members[1].data);
    EXPECT_EQ(box.read("c/HIDDEN.DAT"), members[2].data);
    ASSERT_EQ(box.start(machine), 0);
    uint8_t attr = 0;
    EXPECT_EQ(dos_get_attr("C:\\DOC\\MEMO.TXT", &attr), 0);
    EXPECT_EQ(attr, 0x21);
    EXPECT_EQ(dos_get_attr("C:\\HIDDEN.DAT", &attr), 0);
    EXPECT_EQ(attr, 0x22);
    int h;
    uint16_t date = 0, time = 0;
    ASSERT_EQ(dos_open(("C:\\" + soft_hyo).c_str(), DOS_OPEN_READ, &h), 0);
    EXPECT_EQ(dos_get_ftime(h, &date, &time), 0);
    dos_close(h);
    EXPECT_EQ(uint32_t(date) << 16 | time, stamp);
  }

  // Level 2, straight from jlha, files with a known time.
  box.write("src/DOC/MEMO.TXT", members[0].data);
  box.write("src/ソフト/表.TXT", members[1].data);
  const int64_t when = 827000001;   // an odd second: DOS keeps the even one before it
  for (const char* f : {"src/DOC/MEMO.TXT", "src/ソフト/表.TXT"}) {
    struct utimbuf ut = {time_t(when), time_t(when)};
    ASSERT_EQ(utime(box.path(f).c_str(), &ut), 0);
  }
  ASSERT_EQ(run_jlha_in(box.path("src"), {"a2o5yq", box.path("arc/J2.LZH"), "DOC/MEMO.TXT", "ソフト/表.TXT"}), 0);
  fs::remove_all(box.path("c"));
  box.mkdir("c");
  std::string out;
  EXPECT_EQ(run_lha(box, {"x", "-a1n1", "A:\\J2.LZH", "C:\\"}, &out), 0) << out;
  const auto files = regular_files(box.path("c"));
  ASSERT_EQ(files.size(), 2u) << out;
  EXPECT_TRUE(files.at("doc/memo.txt").data == members[0].data);
  EXPECT_TRUE(files.at("ソフト/表.txt").data == members[1].data);
  EXPECT_EQ(files.at("doc/memo.txt").mtime, when - 1);
}

// Hostile archives: the corpus's regression folder and a few made here.
// Nothing outside the target folder changes, no symlink appears, and the
// output holds no control byte but the line ends.
TEST(LhaCorpus, HostileArchivesStayInsideTheTarget) {
  Sandbox box;
  box.mkdir("arc");
  for (auto& f : fs::directory_iterator(kCorpus + "/regression"))
    fs::copy_file(f.path(), box.path("arc/" + f.path().filename().string()));
  auto archive = [&](const std::string& name, std::vector<LzhMember> members, int level) {
    std::string a, error;
    ASSERT_EQ(lzhpack_stored(members, level, &a, &error), LZHPACK_OK) << error;
    box.write("arc/" + name, a);
  };
  const uint32_t stamp = lzhpack_dos_stamp(960315, 231502);
  archive("drive.lzh", {{"D:\\VICTIM.TXT", "drive", stamp, 0x20, false},
                        {"C:\\..\\OUT.TXT", "out", stamp, 0x20, false},
                        {"\\\\..\\OUT2.TXT", "out", stamp, 0x20, false}},
          0);
  archive("escape.lzh", {{"\x1b[2J\x1b]0;owned\x07\x9b" "31m.TXT", "esc", stamp, 0x20, false}}, 1);
  archive("badcrc.lzh", {{"KEEP.TXT", "replacement", stamp, 0x20, true}}, 1);
  box.write("c/T/KEEP.TXT", "precious");
  box.write("c/OUTSIDE.TXT", "outside the target folder");
  box.write("d/VICTIM.TXT", "victim");
  box.write("tmp/keep", "host file");
  {
    // KEEP.TXT is older than the member, so only the CRC can save it.
    ASSERT_EQ(box.start("[drive.A]\ndir = \"arc\"\n[drive.C]\ndir = \"c\"\n[drive.D]\ndir = \"d\"\n"), 0);
    int h;
    ASSERT_EQ(dos_open("C:\\T\\KEEP.TXT", DOS_OPEN_READWRITE, &h), 0);
    ASSERT_EQ(dos_set_ftime(h, 0x0021, 0), 0);
    ASSERT_EQ(dos_close(h), 0);
  }

  std::map<std::string, std::string> before = listing(box.root);
  std::vector<std::string> names;
  for (auto& f : fs::directory_iterator(box.path("arc"))) names.push_back(f.path().filename());
  std::sort(names.begin(), names.end());
  std::map<std::string, std::pair<int, std::string>> results;
  for (const std::string& name : names) {
    for (const char* cmd : {"x", "e"}) {
      std::string out;
      const int rc = run_lha(box, {cmd, "-a1n1c", "A:\\" + name, "C:\\T\\"}, &out);
      for (char c : out)
        EXPECT_FALSE((uint8_t(c) < 0x20 && c != '\n') || c == 0x7F) << name << ": " << out;
      if (std::string(cmd) == "x") results[name] = {rc, out};
    }
  }
  const std::map<std::string, std::string> after = listing(box.root);
  auto outside = [](const std::map<std::string, std::string>& m) {
    std::map<std::string, std::string> o;
    for (const auto& [k, v] : m)
      if (k != "c/T" && k.rfind("c/T/", 0) != 0) o[k] = v;
    return o;
  };
  EXPECT_EQ(outside(before), outside(after));
  for (const auto& [k, v] : after) {
    EXPECT_NE(v, "link") << k;
    EXPECT_EQ(k.find("LHA$"), std::string::npos) << "temporary file left: " << k;
  }
  EXPECT_EQ(box.read("c/T/KEEP.TXT"), "precious");

  struct Expect {
    const char* archive;
    int status;
    const char* says;
  } expects[] = {
      {"abspath.lzh", 0, "ok (made relative to the target)"},
      {"badterm.lzh", 0, "%1B]2;malicious%07%0A"},
      {"dotdot.lzh", 1, "refused ('..' in the path)"},
      {"symlink1.lzh", 1, "refused (symbolic link)"},
      {"symlink2.lzh", 1, "refused (symbolic link)"},
      {"symlink3.lzh", 1, "refused (symbolic link)"},
      {"truncated.lzh", 1, "damaged header at offset 0 (its size leaves the archive)"},
      {"unixsep.lzh", 0, "Extracting \\SUBDIR\\SUBDIR2\\HELLO.TXT ... ok"},
      {"drive.lzh", 1, "Extracting D:\\VICTIM.TXT ... ok (drive letter removed)"},
      {"escape.lzh", 0, "%1B[2J%1B]0;owned%07%9B31m.TXT ... ok"},
      {"badcrc.lzh", 1, "Extracting \\KEEP.TXT ... CRC error, not written"},
  };
  for (const Expect& e : expects) {
    SCOPED_TRACE(e.archive);
    EXPECT_EQ(results[e.archive].first, e.status) << results[e.archive].second;
    EXPECT_NE(results[e.archive].second.find(e.says), std::string::npos) << results[e.archive].second;
  }
  EXPECT_FALSE(box.exists("c/T/GPL-2"));
  EXPECT_EQ(box.read("c/T/VICTIM.TXT"), "drive");
}

// As the machine runs it: LHA.EXE / LFD.EXE started through the DOS program
// start, Shift-JIS words in, Shift-JIS lines on the emulated screen, the
// drives and current directory of the parent.
TEST(LhaProgram, RunByTheMachine) {
  Sandbox box;
  box.mkdir("c");
  box.mkdir("d/CUR");
  const std::string soft = "\x83\x5C\x83\x74\x83\x67";
  std::string a, error;
  ASSERT_EQ(lzhpack_stored({{soft + "\\\x95\x5C.TXT", "sjis", 0, 0x20, false},
                            {"DOC\\MEMO.TXT", "memo", 0, 0x20, false}},
                           1, &a, &error),
            LZHPACK_OK);
  box.write("c/A.LZH", a);
  ASSERT_EQ(box.start("[drive.C]\ndir = \"c\"\n[drive.D]\ndir = \"d\"\n"), 0);
  setenv("VELKO_LHA", kLha, 1);
  ASSERT_EQ(dos_set_drive(3), 0);
  ASSERT_EQ(dos_chdir("D:\\CUR"), 0);
  int code = -1;
  const std::string tail = " x -p1a1n1 C:\\A.LZH \\" + soft + "\\\x95\x5C.TXT";
  ASSERT_EQ(dos_exec("Z:\\LHA.EXE", tail.c_str(), SPAWN_OUTPUT_CONSOLE, &code), 0);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(screen_row_text(0), "Extracting \\ソフト\\表.TXT ... ok");
  EXPECT_EQ(box.read("d/CUR/ソフト/表.TXT"), "sjis");
  EXPECT_FALSE(box.exists("d/CUR/DOC"));

  ASSERT_EQ(dos_exec("Z:\\LFD.EXE", " x -a1n2 C:\\NONE.LZH C:\\", SPAWN_OUTPUT_CONSOLE, &code), 0);
  EXPECT_EQ(code, 2);
  EXPECT_EQ(screen_row_text(1), "LFD: cannot open C:\\NONE.LZH: file not found");
  unsetenv("VELKO_LHA");

  // Run from a host shell its words are UTF-8 and so are its lines.
  box.write("velko.toml", "[drive.C]\ndir = \"c\"\n[drive.D]\ndir = \"d\"\n");
  std::string out;
  EXPECT_EQ(run_lha(box, {"e", "C:\\A.LZH", "D:\\FLAT\\", "表.TXT"}, &out), 0);
  EXPECT_EQ(out, "Extracting \\ソフト\\表.TXT ... ok\n");
  EXPECT_EQ(box.read("d/FLAT/表.TXT"), "sjis");
  EXPECT_EQ(run_lha(box, {"x"}, &out), 2);
  EXPECT_NE(out.find("usage: LHA x|e"), std::string::npos) << out;
}

}  // namespace
