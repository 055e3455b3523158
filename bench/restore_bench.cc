// How fast a restore runs beside the tools a user would pick instead. Each
// case makes its inputs once (with mkset and jlha, kept under the data
// folder), then runs the VELKO side and its anchor in turn, A B A B ..., one
// warm-up pair first, and takes the median of each side and of the ratios
// pair by pair. The whole processes are timed (wall clock, and the CPU of the
// process and the children it waited for). Prints one table.
//
//   restore_bench [--bin DIR] [--data DIR] [--runs N] [--only NAME,...] [--list]
//
//   --bin DIR    the build folder with velko, velko-lha, mkset and
//                bench/format0_scale (default: the folder of this program's
//                folder's parent, i.e. the build folder it was built in)
//   --data DIR   where the inputs and the output folders go (default
//                /tmp/velko-bench-data); inputs are made again only when
//                missing
//   --runs N     counted pairs per case (default 3)
//   --only LIST  the cases to run, by name (see --list)
//
// Cases: lha-large (velko-lha vs lhasa and jlha, a 100-member lh5 archive of
// about 128 MiB), lha-5000 (5,000 small members), f2-big (the format-2 pass
// of one 256 MiB stored file vs cp), f2-tree (10,000 files of 1-8 KiB in 100
// folders vs cp -r), f2-flat (1,000 and 4,000 files into one folder vs cp -r),
// f0-floppies (40 disks, 120 lh5 archives, 960 files, end to end vs a loop of
// lhasa x), f0-scale (the format-0 pass over 1,000 / 10,000 / 100,000
// archives), startup (CPU of velko to its first key wait and of a velko-lha
// run on a one-member archive), syscalls (strace -f -c of a format-2 restore
// of 1,000 small files and of the 40-floppy restore, per restored file),
// images (a format-2 restore of 1,000 small files from D88 images vs the same
// set in disk folders), f0-flat (format 0 into one folder, CPU per file at
// 10,000 files against 1,000).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// ------------------------------------------------------------ processes

struct Command {
  std::vector<std::string> argv;     // argv[0] an absolute path, or a name found along PATH
  std::string dir;                   // working folder
  std::vector<std::string> env;      // added to the environment (NAME=VALUE)
  std::string out = "/dev/null";     // standard output and error
};

struct Timing {
  int status = -1;
  double wall = 0;   // seconds
  double cpu = 0;    // user + system seconds of the process and its waited-for children
};

extern "C" char** environ;

std::string find_on_path(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::stringstream ss(path ? path : "/usr/bin:/bin");
  std::string d;
  while (std::getline(ss, d, ':')) {
    const std::string p = d + "/" + name;
    if (access(p.c_str(), X_OK) == 0) return p;
  }
  return name;
}

Timing run(const Command& c) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string s = *e;
    if (s.rfind("VELKO_", 0) == 0) continue;
    bool replaced = false;
    for (const std::string& add : c.env)
      if (s.compare(0, s.find('=') + 1, add, 0, add.find('=') + 1) == 0) replaced = true;
    if (!replaced) env.push_back(s);
  }
  env.insert(env.end(), c.env.begin(), c.env.end());
  std::vector<char*> argv, envp;
  const std::string program = find_on_path(c.argv[0]);
  for (const std::string& a : c.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  Timing t;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) return t;
  if (pid == 0) {
    if (!c.dir.empty() && chdir(c.dir.c_str()) != 0) _exit(126);
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(c.out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (in < 0 || out < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  struct rusage ru = {};
  if (wait4(pid, &status, 0, &ru) < 0) return t;
  const auto end = std::chrono::steady_clock::now();
  t.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  t.wall = std::chrono::duration<double>(end - start).count();
  t.cpu = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec * 1e-6 + ru.ru_stime.tv_sec +
          ru.ru_stime.tv_usec * 1e-6;
  return t;
}

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "restore_bench: %s\n", what.c_str());
  std::exit(2);
}

void must(const Command& c, const char* what) {
  const Timing t = run(c);
  if (t.status != 0) die(std::string(what) + " failed with status " + std::to_string(t.status) +
                         " (output in " + c.out + ")");
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// ------------------------------------------------------------ inputs

struct Rng {
  uint64_t s;
  explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  uint32_t below(uint32_t n) { return uint32_t(next() % n); }
};

// File content of a kind: 0 random bytes, 1 text of words and numbers (lh5
// takes it to about a third), 2 records of a binary table (about half).
std::string content(int kind, size_t size, uint64_t seed) {
  Rng r(seed);
  std::string s;
  s.reserve(size + 64);
  if (kind == 0) {
    while (s.size() < size) {
      uint64_t v = r.next();
      s.append(reinterpret_cast<const char*>(&v), 8);
    }
  } else if (kind == 1) {
    static std::vector<std::string> words;
    if (words.empty()) {
      Rng w(7);
      for (int i = 0; i < 400; i++) {
        std::string word;
        const int len = 2 + w.below(9);
        for (int k = 0; k < len; k++) word += char('a' + w.below(26));
        words.push_back(word);
      }
    }
    while (s.size() < size) {
      const int n = 4 + r.below(10);
      for (int i = 0; i < n; i++) {
        s += words[r.below(400) % (40 + r.below(360))];
        s += ' ';
      }
      s += std::to_string(r.below(100000));
      s += "\r\n";
    }
  } else {
    uint32_t id = r.below(1000);
    while (s.size() < size) {
      char rec[32];
      id += 1 + r.below(3);
      const uint32_t a = r.below(1 << 20), b = r.below(256);
      std::memcpy(rec, &id, 4);
      std::memcpy(rec + 4, &a, 4);
      std::memset(rec + 8, int(b), 8);
      std::snprintf(rec + 16, 16, "ITEM%06u", unsigned(id % 1000000));
      s.append(rec, 32);
    }
  }
  s.resize(size);
  return s;
}

void write_file(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream f(path, std::ios::binary);
  f.write(bytes.data(), std::streamsize(bytes.size()));
  if (!f) die("cannot write " + path);
}

// One file of a set: its DOS path, its host source (relative to the
// manifest's folder), its disk and archive (0: the next one).
struct SetFile {
  std::string dos;
  std::string host;
  int disk = 1;
  int archive = 0;
  uint64_t size = 0;   // without a host file: mkset's pseudo-random bytes
};

std::string toml_literal(const std::string& s) { return "'" + s + "'"; }

// A manifest of mkset for the files, on as many disks as they name.
std::string manifest(int format, const std::vector<SetFile>& files, const char* lzh) {
  int disks = 1;
  for (const SetFile& f : files) disks = std::max(disks, f.disk);
  std::string m = "format = " + std::to_string(format) + "\n";
  if (lzh) m += std::string("lzh = \"") + lzh + "\"\n";
  char folder[32];
  for (int d = 1; d <= disks; d++) {
    std::snprintf(folder, sizeof folder, "disk%02d", d);
    m += "[[disk]]\nfolder = \"" + std::string(folder) + "\"\n";
  }
  for (const SetFile& f : files) {
    m += "[[file]]\npath = " + toml_literal(f.dos) + "\n";
    if (!f.host.empty()) m += "host = \"" + f.host + "\"\n";
    if (f.size) m += "size = " + std::to_string(f.size) + "\n";
    m += "disk = " + std::to_string(f.disk) + "\n";
    if (f.archive) m += "archive = " + std::to_string(f.archive) + "\n";
  }
  return m;
}

struct Env {
  std::string bin;
  std::string data;
  int runs = 3;
};

// Makes a set once: the files written by `make` (which returns the set's
// files), the manifest, mkset. Inputs already there (the marker file) are
// kept.
void make_set(const Env& e, const std::string& dir, int format, const char* lzh,
              const std::function<std::vector<SetFile>()>& make, const char* image = nullptr) {
  const std::string marker = dir + "/.ready";
  if (fs::exists(marker)) return;
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir);
  std::fprintf(stderr, "restore_bench: making the inputs in %s ...\n", dir.c_str());
  const std::vector<SetFile> files = make();
  write_file(dir + "/set.toml", manifest(format, files, lzh));
  Command c;
  c.argv = {e.bin + "/mkset", "set.toml", "disks"};
  if (image) c.argv.insert(c.argv.begin() + 1, {"--image", image});
  c.dir = dir;
  c.env = {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
  c.out = dir + "/mkset.log";
  must(c, "mkset");
  write_file(marker, "ok\n");
}

// A fresh empty output folder.
std::string fresh(const std::string& dir) {
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir);
  return dir;
}

// The number of regular files below a folder and their bytes.
std::pair<size_t, uint64_t> tree_size(const std::string& dir) {
  size_t n = 0;
  uint64_t bytes = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_regular_file(ec)) {
      n++;
      bytes += it->file_size(ec);
    }
  }
  return {n, bytes};
}

// ------------------------------------------------------------ measuring

struct Side {
  std::string name;
  std::function<void()> prepare;        // not timed: a fresh output folder
  std::function<Timing()> run;          // the timed run
  std::function<void()> check;          // after the warm-up: is the result whole?
};

struct Pair {
  std::vector<double> a, b, ratio, a_cpu, b_cpu;
};

// Runs A and B in turn: one warm-up pair (checked), then `runs` pairs.
Pair measure(const Env& e, const Side& a, const Side& b) {
  Pair p;
  for (int i = 0; i <= e.runs; i++) {
    for (const Side* s : {&a, &b}) {
      s->prepare();
      const Timing t = s->run();
      if (t.status != 0) die(s->name + " ended with status " + std::to_string(t.status));
      if (i == 0) {
        if (s->check) s->check();
        continue;
      }
      (s == &a ? p.a : p.b).push_back(t.wall);
      (s == &a ? p.a_cpu : p.b_cpu).push_back(t.cpu);
    }
    if (i > 0) p.ratio.push_back(p.a.back() / p.b.back());
  }
  return p;
}

struct Row {
  std::string work, anchor;
  double anchor_s = -1, velko_s = -1, ratio = -1;
  std::string target;   // e.g. "<= 1.1"
  bool met = true;
  std::string note;
};
std::vector<Row> g_rows;

void add_row(const std::string& work, const std::string& anchor, const Pair& p, const char* target,
             double limit, bool higher_is_better, const std::string& note = "") {
  Row r;
  r.work = work;
  r.anchor = anchor;
  r.anchor_s = median(p.b);
  r.velko_s = median(p.a);
  r.ratio = median(p.ratio);
  if (higher_is_better) r.ratio = median([&] {
      std::vector<double> inv;
      for (double x : p.ratio) inv.push_back(1 / x);
      return inv;
    }());
  r.target = target;
  r.met = limit <= 0 || (higher_is_better ? r.ratio >= limit : r.ratio <= limit);
  r.note = note;
  g_rows.push_back(r);
  std::fprintf(stderr, "  %s vs %s: %.3f s vs %.3f s, ratio %.2f (cpu %.3f s vs %.3f s)\n",
               work.c_str(), anchor.c_str(), r.velko_s, r.anchor_s, r.ratio, median(p.a_cpu),
               median(p.b_cpu));
}

// ------------------------------------------------------------ the machine

// A machine file: the drives as letter -> "dir:PATH" or "floppy:PATH".
std::string machine_file(const std::string& path, const std::vector<std::string>& drives,
                         const std::string& tmp = "C:\\") {
  std::string t = "[environment]\nTMP = '" + tmp + "'\n";
  for (const std::string& d : drives) {
    const std::string kind = d.substr(2, d.find(':', 2) - 2);
    const std::string host = d.substr(d.find(':', 2) + 1);
    t += "[drive." + d.substr(0, 1) + "]\n" + kind + " = \"" + host + "\"\n";
  }
  write_file(path, t);
  return path;
}

Command velko_cmd(const Env& e, const std::string& machine, const std::string& dir,
                  const std::vector<std::string>& args = {}) {
  Command c;
  c.argv = {e.bin + "/velko"};
  c.argv.insert(c.argv.end(), args.begin(), args.end());
  c.dir = dir;
  c.env = {"VELKO_MACHINE=" + machine, "VELKO_DISPLAY=headless", "VELKO_KEYS=",
           "VELKO_TRANSCRIPT=/dev/null", "VELKO_REPORT=/dev/null", "TZ=UTC", "LANG=C.UTF-8"};
  return c;
}

// ------------------------------------------------------------ cases

std::string padded(const char* fmt, int n) {
  char b[64];
  std::snprintf(b, sizeof b, fmt, n);
  return b;
}

// A velko-lha extraction of disks/disk01/BU000001.LZH of the set in `dir`
// against lhasa and jlha.
void lha_case(const Env& e, const std::string& name, const std::string& work, double target_lhasa) {
  const std::string dir = e.data + "/" + name;
  const std::string archive = dir + "/disks/disk01/BU000001.LZH";
  const std::string out = dir + "/out";
  const std::string machine =
      machine_file(dir + "/machine.toml", {"A=dir:" + dir + "/disks/disk01", "C=dir:" + out});
  size_t members = 0;
  uint64_t bytes = 0;
  auto check = [&] {
    auto [n, b] = tree_size(out);
    if (members == 0) {
      members = n;
      bytes = b;
    } else if (n != members || b != bytes) {
      die(name + ": the extraction left " + std::to_string(n) + " files of " + std::to_string(b) +
          " bytes, not " + std::to_string(members) + " of " + std::to_string(bytes));
    }
  };
  Side lhasa{"lhasa", [&] { fresh(out); },
             [&] {
               Command c;
               c.argv = {"lhasa", "x", archive};
               c.dir = out;
               return run(c);
             },
             check};
  Side jlha{"jlha", [&] { fresh(out); },
            [&] {
              Command c;
              c.argv = {"jlha", "xq", archive};
              c.dir = out;
              c.env = {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
              return run(c);
            },
            check};
  Side velko{"velko-lha", [&] { fresh(out); },
             [&] {
               Command c;
               c.argv = {e.bin + "/velko-lha", "x", "-a1c", "A:\\BU000001.LZH", "C:\\"};
               c.dir = out;
               c.env = {"VELKO_MACHINE=" + machine, "TZ=UTC", "LANG=C.UTF-8"};
               return run(c);
             },
             check};
  // lhasa first, so that its result is the one the others must match.
  lhasa.prepare();
  if (run(Command{{"lhasa", "x", archive}, out, {}, "/dev/null"}).status != 0)
    die("lhasa failed on " + archive);
  check();
  const double mib = double(fs::file_size(archive)) / (1 << 20);
  char note[96];
  std::snprintf(note, sizeof note, "%zu members, archive %.0f MiB, %.0f MiB out", members, mib,
                double(bytes) / (1 << 20));
  char t[16];
  std::snprintf(t, sizeof t, "<= %.1f", target_lhasa);
  add_row(work, "lhasa x", measure(e, velko, lhasa), t, target_lhasa, false, note);
  add_row(work, "jlha x", measure(e, velko, jlha), "", 0, false);
}

void case_lha_large(const Env& e) {
  const std::string dir = e.data + "/lha-large";
  make_set(e, dir, 0, "lh5", [&] {
    std::vector<SetFile> files;
    Rng r(1);
    for (int i = 0; i < 100; i++) {
      // Mixed: random data (stored as it is), text, tables; 0.2 to 3.1 MiB,
      // about 170 MiB in all, an archive of about 128 MiB.
      const int kind = i % 5 < 3 ? 0 : i % 5 == 3 ? 1 : 2;
      const size_t size = (200 + r.below(3000)) * 1024;
      const std::string rel = "src/BIG/D" + padded("%02d", i / 10) + "/F" + padded("%03d", i) + ".DAT";
      write_file(dir + "/" + rel, content(kind, size, 100 + i));
      files.push_back({"C:\\BIG\\D" + padded("%02d", i / 10) + "\\F" + padded("%03d", i) + ".DAT", rel, 1, 1});
    }
    return files;
  });
  lha_case(e, "lha-large", "velko-lha x, large lh5 archive", 1.1);
}

void case_lha_5000(const Env& e) {
  const std::string dir = e.data + "/lha-5000";
  make_set(e, dir, 0, "lh5", [&] {
    std::vector<SetFile> files;
    Rng r(2);
    for (int i = 0; i < 5000; i++) {
      const size_t size = 200 + r.below(8000);
      const std::string sub = "D" + padded("%02d", i / 100);
      const std::string file = "F" + padded("%04d", i) + ".TXT";
      const std::string rel = "src/" + sub + "/" + file;
      write_file(dir + "/" + rel, content(i % 4 == 0 ? 2 : 1, size, 5000 + i));
      files.push_back({"C:\\" + sub + "\\" + file, rel, 1, 1});
    }
    return files;
  });
  lha_case(e, "lha-5000", "velko-lha x, 5,000 members", 1.2);
}

// A format-2 restore of the set in `dir` (its files as `files`) into out/
// against cp of `cp_from` (a file or, with `recursive`, a folder) to
// `cp_to` below out/.
Pair format2_vs_cp(const Env& e, const std::string& dir, size_t files, const std::string& cp_from,
                   const std::string& cp_to, bool recursive) {
  const std::string out = dir + "/out";
  const std::string machine =
      machine_file(dir + "/machine.toml", {"C=dir:" + out, "E=floppy:" + dir + "/disks"});
  Side velko{"velko", [&] { fresh(out); },
             [&] { return run(velko_cmd(e, machine, out)); },
             [&] {
               auto [n, b] = tree_size(out);
               if (n != files) die(dir + ": velko restored " + std::to_string(n) + " files of " +
                                   std::to_string(files));
             }};
  Side cp{"cp", [&] { fresh(out); },
          [&] {
            Command c;
            c.argv = {"cp"};
            if (recursive) c.argv.push_back("-r");
            c.argv.push_back(cp_from);
            c.argv.push_back(out + "/" + cp_to);
            return run(c);
          },
          nullptr};
  return measure(e, velko, cp);
}

// Small files of 1-8 KiB into `folders` folders, at most `disk_bytes` of
// them on a disk (1.2 MB by default).
std::vector<SetFile> small_files(const std::string& dir, int count, int folders,
                                 uint64_t disk_bytes = 1200000) {
  std::vector<SetFile> files;
  Rng r(uint64_t(count) * 31 + folders);
  uint64_t on_disk = 0;
  int disk = 1;
  for (int i = 0; i < count; i++) {
    const size_t size = 1024 + r.below(7 * 1024 + 1);
    if (on_disk + size > disk_bytes) {
      disk++;
      on_disk = 0;
    }
    on_disk += size;
    const std::string sub = folders == 1 ? "FLAT" : "T" + padded("%03d", i % folders);
    const std::string file = "F" + padded("%05d", i) + ".DAT";
    const std::string rel = "src/" + sub + "/" + file;
    write_file(dir + "/" + rel, content(1 + i % 2, size, 77 + i));
    files.push_back({"C:\\" + sub + "\\" + file, rel, disk, 0});
  }
  return files;
}

void case_f2_big(const Env& e) {
  const std::string dir = e.data + "/f2-big";
  const uint64_t size = 256ull << 20;
  make_set(e, dir, 2, nullptr, [&] {
    // mkset's own pseudo-random bytes: no source file needed.
    return std::vector<SetFile>{{"C:\\BIG\\HUGE.DAT", "", 1, 0, size}};
  });
  if (!fs::exists(dir + "/disks/disk01/DATA/BU000001.KMA") ||
      fs::file_size(dir + "/disks/disk01/DATA/BU000001.KMA") != size) {
    fs::remove(dir + "/.ready");
    die("f2-big: the stored file is not 256 MiB (remove " + dir + " and run again)");
  }
  const Pair p = format2_vs_cp(e, dir, 1, dir + "/disks/disk01/DATA/BU000001.KMA", "HUGE.DAT", false);
  add_row("format-2, one 256 MiB stored file", "cp", p, ">= 0.7 of cp", 0.7, true,
          "throughput: cp time / velko time");
}

void case_f2_tree(const Env& e) {
  const std::string dir = e.data + "/f2-tree";
  make_set(e, dir, 2, nullptr, [&] { return small_files(dir, 10000, 100); });
  const Pair p = format2_vs_cp(e, dir, 10000, dir + "/src", "src", true);
  add_row("format-2, 10,000 files of 1-8 KiB, 100 folders", "cp -r", p, "<= 2", 2, false,
          std::to_string(std::distance(fs::directory_iterator(dir + "/disks"), {})) + " disks");
}

void case_f2_flat(const Env& e) {
  double per_file[2] = {0, 0};
  const int counts[2] = {1000, 4000};
  for (int k = 0; k < 2; k++) {
    const int n = counts[k];
    const std::string dir = e.data + "/f2-flat-" + std::to_string(n);
    make_set(e, dir, 2, nullptr, [&] { return small_files(dir, n, 1); });
    const Pair p = format2_vs_cp(e, dir, size_t(n), dir + "/src/FLAT", "FLAT", true);
    per_file[k] = median(p.a) / n;
    add_row("format-2, " + std::string(n == 1000 ? "1,000" : "4,000") + " files into one folder",
            "cp -r", p, n == 4000 ? "<= 3" : "", n == 4000 ? 3 : 0, false);
  }
  Row r;
  r.work = "format-2 into one folder: time of 4,000 / time of 1,000";
  r.anchor = "-";
  r.ratio = per_file[1] * 4000 / (per_file[0] * 1000);
  r.target = "<= 5";
  r.met = r.ratio <= 5;
  char note[80];
  std::snprintf(note, sizeof note, "%.2f / %.2f ms per file", per_file[0] * 1e3, per_file[1] * 1e3);
  r.note = note;
  g_rows.push_back(r);
}

// One format-2 set of 1,000 small files in 10 folders, written once as disk
// folders and once as D88 images of 2HD floppies, each restored by velko in
// turn. A 2HD disk of 1232 KB keeps about 1 MB of such files once each takes
// whole clusters and the list is on disk 1, so both sets hold 1 MB a disk.
void case_images(const Env& e) {
  const int n = 1000;
  const std::string folders = e.data + "/images-folders", d88 = e.data + "/images-d88";
  make_set(e, folders, 2, nullptr, [&] { return small_files(folders, n, 10, 1000000); });
  make_set(e, d88, 2, nullptr, [&] { return small_files(d88, n, 10, 1000000); }, "d88");
  auto side = [&](const std::string& name, const std::string& dir) {
    const std::string out = dir + "/out";
    const std::string machine =
        machine_file(dir + "/machine.toml", {"C=dir:" + out, "E=floppy:" + dir + "/disks"});
    return Side{name, [out] { fresh(out); }, [&e, machine, out] { return run(velko_cmd(e, machine, out)); },
                [name, out, n] {
                  auto [files, b] = tree_size(out);
                  if (files != size_t(n))
                    die("images: velko restored " + std::to_string(files) + " files from the " + name);
                }};
  };
  const Side images = side("D88 images", d88), plain = side("disk folders", folders);
  const size_t disks = size_t(std::distance(fs::directory_iterator(d88 + "/disks"), {}));
  add_row("format-2, 1,000 files of 1-8 KiB on D88 images", "disk folders", measure(e, images, plain),
          "<= 1.5", 1.5, false, std::to_string(disks) + " disks");
}

// 40 disks of 3 lh5 archives of 8 files: 120 archives, 960 files.
const int kFloppies = 40, kArchivesPerDisk = 3, kFilesPerArchive = 8;

void make_floppies(const Env& e, const std::string& dir) {
  make_set(e, dir, 0, "lh5", [&] {
    std::vector<SetFile> files;
    Rng r(40);
    int n = 0;
    for (int d = 1; d <= kFloppies; d++)
      for (int a = 0; a < kArchivesPerDisk; a++) {
        const int archive = (d - 1) * kArchivesPerDisk + a + 1;
        for (int f = 0; f < kFilesPerArchive; f++, n++) {
          // About 350 KB an archive: text of 20-120 KB, now and then a
          // small random file.
          const bool random = f == 7;
          const size_t size = random ? 4096 + r.below(30000) : 20000 + r.below(100000);
          const std::string sub = "P" + padded("%02d", n % 37);
          const std::string file = "F" + padded("%04d", n) + (random ? ".BIN" : ".TXT");
          const std::string rel = "src/" + sub + "/" + file;
          write_file(dir + "/" + rel, content(random ? 0 : 1 + (f % 3 == 0), size, 900 + n));
          files.push_back({"C:\\" + sub + "\\" + file, rel, d, archive});
        }
      }
    return files;
  });
}

void case_f0_floppies(const Env& e) {
  const std::string dir = e.data + "/f0-floppies";
  make_floppies(e, dir);
  const std::string out = dir + "/out";
  const std::string machine =
      machine_file(dir + "/machine.toml", {"C=dir:" + out, "E=floppy:" + dir + "/disks"});
  std::vector<std::string> archives;
  for (int d = 1; d <= kFloppies; d++)
    for (int a = 0; a < kArchivesPerDisk; a++)
      archives.push_back(dir + "/disks/disk" + padded("%02d", d) + "/BU" +
                         padded("%06d", (d - 1) * kArchivesPerDisk + a + 1) + ".LZH");
  const size_t files = size_t(kFloppies * kArchivesPerDisk * kFilesPerArchive);
  Side velko{"velko", [&] { fresh(out); }, [&] { return run(velko_cmd(e, machine, out)); },
             [&] {
               auto [n, b] = tree_size(out);
               if (n != files) die("f0-floppies: velko restored " + std::to_string(n) + " files");
             }};
  Side loop{"lhasa loop", [&] { fresh(out); },
            [&] {
              Timing sum;
              sum.status = 0;
              for (const std::string& a : archives) {
                Command c;
                c.argv = {"lhasa", "x", a};
                c.dir = out;
                const Timing t = run(c);
                if (t.status != 0) return t;
                sum.wall += t.wall;
                sum.cpu += t.cpu;
              }
              return sum;
            },
            nullptr};
  add_row("format-0, 40 floppies, 120 lh5 archives, 960 files", "lhasa x loop",
          measure(e, velko, loop), "<= 1.5", 1.5, false);
}

// Format 0 into one folder: 1,000 and 10,000 files of 100-1,000 bytes in
// C:\FLAT, archives of 10 files stored (lh0), 200 archives a disk. The CPU of
// velko and its children per restored file at 10,000 against that at 1,000:
// flat when neither velko nor velko-lha reads the whole folder per archive.
void case_f0_flat(const Env& e) {
  const int counts[2] = {1000, 10000};
  std::vector<Side> sides;
  std::vector<std::string> outs;
  for (int n : counts) {
    const std::string dir = e.data + "/f0-flat-" + std::to_string(n);
    make_set(e, dir, 0, "lh0", [n] {
      std::vector<SetFile> files;
      Rng r(uint64_t(n) + 5);
      for (int i = 0; i < n; i++) {
        const int archive = i / 10 + 1;
        files.push_back({"C:\\FLAT\\F" + padded("%05d", i) + ".DAT", "", (archive - 1) / 200 + 1, archive,
                         100 + r.below(901)});
      }
      return files;
    });
    const std::string out = dir + "/out";
    const std::string machine =
        machine_file(dir + "/machine.toml", {"C=dir:" + out, "E=floppy:" + dir + "/disks"});
    sides.push_back(Side{"f0-flat " + std::to_string(n), [out] { fresh(out); },
                         [&e, machine, out] { return run(velko_cmd(e, machine, out)); },
                         [n, out] {
                           auto [files, b] = tree_size(out);
                           if (files != size_t(n))
                             die("f0-flat: velko restored " + std::to_string(files) + " of " +
                                 std::to_string(n) + " files");
                         }});
  }
  const Pair p = measure(e, sides[1], sides[0]);
  std::vector<double> per_file_ratio;
  for (size_t i = 0; i < p.a_cpu.size(); i++)
    per_file_ratio.push_back((p.a_cpu[i] / counts[1]) / (p.b_cpu[i] / counts[0]));
  Row r;
  r.work = "format-0, one folder: CPU per file at 10,000 / at 1,000";
  r.anchor = "1,000 files";
  r.anchor_s = median(p.b_cpu);
  r.velko_s = median(p.a_cpu);
  r.ratio = median(per_file_ratio);
  r.target = "<= 1.3";
  r.met = r.ratio <= 1.3;
  char note[96];
  std::snprintf(note, sizeof note, "%.0f / %.0f us CPU per file", median(p.b_cpu) / counts[0] * 1e6,
                median(p.a_cpu) / counts[1] * 1e6);
  r.note = note;
  g_rows.push_back(r);
  std::fprintf(stderr, "  %s: %.2f (%s)\n", r.work.c_str(), r.ratio, note);
}

void case_f0_scale(const Env& e) {
  std::string program = e.bin + "/bench/format0_scale";
  if (!fs::exists(program)) program = e.bin + "/format0_scale";
  const std::string log = e.data + "/format0_scale.log";
  fs::create_directories(e.data);
  std::error_code ec;
  fs::remove(log, ec);
  Command c;
  c.argv = {program, std::to_string(e.runs), "1000", "10000", "100000"};
  c.out = log;
  const Timing t = run(c);
  std::ifstream in(log);
  std::string line;
  std::map<int, double> ms;
  while (std::getline(in, line)) {
    int n;
    double v;
    if (std::sscanf(line.c_str(), " %d archives: %lf ms", &n, &v) == 2) ms[n] = v;
  }
  if (t.status > 1 || ms.size() < 2) die("format0_scale failed (output in " + log + ")");
  int prev = 0;
  for (auto& [n, v] : ms) {
    Row r;
    char w[96];
    std::snprintf(w, sizeof w, "format-0 pass, %d archives (all left)", n);
    r.work = w;
    r.anchor = prev ? std::to_string(prev) + " archives" : "-";
    r.velko_s = v / 1e3;
    if (prev) {
      r.anchor_s = ms[prev] / 1e3;
      r.ratio = v / ms[prev];
      r.target = "< 15";
      r.met = r.ratio < 15;
    }
    g_rows.push_back(r);
    prev = n;
  }
}

void case_startup(const Env& e) {
  const std::string dir = e.data + "/startup";
  fs::create_directories(dir + "/empty-drive");
  fs::create_directories(dir + "/c");
  // No disk in the floppy drive: velko asks for the list disk and the key
  // script is empty, so the run ends at its first key wait.
  const std::string machine =
      machine_file(dir + "/machine.toml", {"C=dir:" + dir + "/c", "E=floppy:" + dir + "/empty-drive"});
  // One archive of one member for velko-lha.
  const std::string tiny = dir + "/tiny";
  if (!fs::exists(tiny + "/.ready")) {
    fresh(tiny);
    write_file(tiny + "/set.toml",
               "format = 0\n[[disk]]\nfolder = \"d\"\n[[file]]\npath = 'C:\\README.TXT'\ntext = \"hello\\r\\n\"\n");
    must(Command{{e.bin + "/mkset", "set.toml", "disks"}, tiny, {}, tiny + "/mkset.log"}, "mkset");
    write_file(tiny + "/.ready", "ok\n");
  }
  const std::string out = dir + "/out";
  const std::string lha_machine =
      machine_file(dir + "/lha.toml", {"A=dir:" + tiny + "/disks/d", "C=dir:" + out});
  std::vector<double> v_cpu, l_cpu, v_wall, l_wall;
  const int runs = std::max(11, e.runs);
  for (int i = 0; i <= runs; i++) {
    Command v = velko_cmd(e, machine, dir + "/c");
    const Timing tv = run(v);
    if (tv.status != 130) die("startup: velko ended with " + std::to_string(tv.status) + ", not 130");
    fresh(out);
    Command l;
    l.argv = {e.bin + "/velko-lha", "x", "-a1c", "A:\\BU000001.LZH", "C:\\"};
    l.dir = out;
    l.env = {"VELKO_MACHINE=" + lha_machine, "TZ=UTC", "LANG=C.UTF-8"};
    const Timing tl = run(l);
    if (tl.status != 0) die("startup: velko-lha ended with " + std::to_string(tl.status));
    if (i == 0) continue;
    v_cpu.push_back(tv.cpu);
    v_wall.push_back(tv.wall);
    l_cpu.push_back(tl.cpu);
    l_wall.push_back(tl.wall);
  }
  for (int k = 0; k < 2; k++) {
    Row r;
    r.work = k == 0 ? "start-up: velko to its first key wait (CPU)"
                    : "start-up: velko-lha, one-member archive (CPU)";
    r.anchor = "-";
    r.velko_s = median(k == 0 ? v_cpu : l_cpu);
    r.target = "<= 5 ms";
    r.met = r.velko_s <= 0.005;
    char note[64];
    std::snprintf(note, sizeof note, "wall %.1f ms", median(k == 0 ? v_wall : l_wall) * 1e3);
    r.note = note;
    g_rows.push_back(r);
  }
}

// strace -f -c of one run: the total number of system calls.
long count_syscalls(const Command& c, const std::string& log) {
  std::error_code ec;
  fs::remove(log, ec);
  Command s = c;
  s.argv.insert(s.argv.begin(), {"strace", "-f", "-c", "-o", log});
  const Timing t = run(s);
  if (t.status != 0) die("strace run failed with " + std::to_string(t.status));
  std::ifstream in(log);
  std::string line;
  long total = -1;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::vector<std::string> w;
    std::string x;
    while (ls >> x) w.push_back(x);
    // "100.00    0.123456       1    123456     789 total"
    if (w.size() >= 5 && w.back() == "total") total = std::atol(w[3].c_str());
  }
  return total;
}

void case_syscalls(const Env& e) {
  if (find_on_path("strace") == "strace") {
    std::fprintf(stderr, "restore_bench: no strace, the system-call counts are left out\n");
    return;
  }
  const std::string dir = e.data + "/f2-syscalls";
  make_set(e, dir, 2, nullptr, [&] { return small_files(dir, 1000, 10); });
  const std::string out = dir + "/out";
  const std::string machine =
      machine_file(dir + "/machine.toml", {"C=dir:" + out, "E=floppy:" + dir + "/disks"});
  fresh(out);
  const long f2 = count_syscalls(velko_cmd(e, machine, out), dir + "/strace.log");
  Row r;
  r.work = "system calls per restored file, format-2, 1,000 files";
  r.anchor = "-";
  r.ratio = double(f2) / 1000;
  r.target = "<= 30";
  r.met = r.ratio <= 30;
  r.note = std::to_string(f2) + " calls in all";
  g_rows.push_back(r);

  const std::string fdir = e.data + "/f0-floppies";
  make_floppies(e, fdir);
  const std::string fout = fdir + "/out";
  const std::string fmachine =
      machine_file(fdir + "/machine.toml", {"C=dir:" + fout, "E=floppy:" + fdir + "/disks"});
  fresh(fout);
  const long f0 = count_syscalls(velko_cmd(e, fmachine, fout), fdir + "/strace.log");
  Row q;
  q.work = "system calls per restored file, 40-floppy format-0 (velko and velko-lha)";
  q.anchor = "-";
  q.ratio = double(f0) / 960;
  q.note = std::to_string(f0) + " calls in all, 120 velko-lha runs";
  g_rows.push_back(q);
}

void print_table() {
  std::printf("\n| work | anchor | anchor | VELKO | ratio | target | met | note |\n");
  std::printf("|---|---|---:|---:|---:|---|---|---|\n");
  for (const Row& r : g_rows) {
    auto secs = [](double s) {
      char b[32];
      if (s < 0) return std::string("");
      if (s < 0.1)
        std::snprintf(b, sizeof b, "%.2f ms", s * 1e3);
      else
        std::snprintf(b, sizeof b, "%.2f s", s);
      return std::string(b);
    };
    char ratio[32] = "";
    if (r.ratio >= 0) std::snprintf(ratio, sizeof ratio, "%.2f", r.ratio);
    std::printf("| %s | %s | %s | %s | %s | %s | %s | %s |\n", r.work.c_str(), r.anchor.c_str(),
                secs(r.anchor_s).c_str(), secs(r.velko_s).c_str(), ratio, r.target.c_str(),
                r.target.empty() ? "" : r.met ? "yes" : "NO", r.note.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  Env e;
  e.bin = fs::canonical("/proc/self/exe").parent_path().parent_path().string();
  e.data = "/tmp/velko-bench-data";
  std::set<std::string> only;
  const std::vector<std::pair<std::string, void (*)(const Env&)>> cases = {
      {"lha-large", case_lha_large}, {"lha-5000", case_lha_5000},   {"f2-big", case_f2_big},
      {"f2-tree", case_f2_tree},     {"f2-flat", case_f2_flat},     {"f0-floppies", case_f0_floppies},
      {"f0-scale", case_f0_scale},   {"startup", case_startup},     {"syscalls", case_syscalls},
      {"images", case_images},       {"f0-flat", case_f0_flat}};
  for (int i = 1; i < argc; i++) {
    const std::string a = argv[i];
    if (a == "--bin" && i + 1 < argc) e.bin = fs::absolute(argv[++i]).string();
    else if (a == "--data" && i + 1 < argc) e.data = fs::absolute(argv[++i]).string();
    else if (a == "--runs" && i + 1 < argc) e.runs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--only" && i + 1 < argc) {
      std::stringstream ss(argv[++i]);
      std::string n;
      while (std::getline(ss, n, ',')) only.insert(n);
    } else if (a == "--list") {
      for (auto& c : cases) std::printf("%s\n", c.first.c_str());
      return 0;
    } else {
      std::fprintf(stderr, "usage: restore_bench [--bin DIR] [--data DIR] [--runs N] [--only NAME,...] [--list]\n");
      return 2;
    }
  }
  for (const char* p : {"velko", "velko-lha", "mkset"})
    if (access((e.bin + "/" + p).c_str(), X_OK) != 0) die("no " + e.bin + "/" + p);
  for (auto& c : cases) {
    if (!only.empty() && !only.count(c.first)) continue;
    std::fprintf(stderr, "restore_bench: %s\n", c.first.c_str());
    c.second(e);
  }
  std::printf("\nmedians of %d runs each (one warm-up first), ratios pair by pair; bin %s\n", e.runs,
              e.bin.c_str());
  print_table();
  return 0;
}
