// The cases that hold VELKO to the floor of its work: format 0 into one
// folder growing in proportion to the files, a stack of D88 images as cheap
// as the same disks in folders, the work list written in blocks, small files
// beside the floor program (bench/floor.cc: only the calls the DOS rules ask
// for) and a long list in little memory.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "restore/harness.h"

namespace bench {

namespace {

const int kFlatFilesAnArchive = 10;
const int kFlatArchivesADisk = 25;

// Small files into one folder, format 0, archives of 10 files (lh5 by
// jlha, or lh0 stored by mkset, which makes 100,000 files in seconds), 25
// archives a disk.
std::string flat_set(const Env& e, int files, const char* method = "lh5") {
  const std::string dir = e.data + "/f0-flat-" + std::to_string(files) + (std::string(method) == "lh5" ? "" : "-" + std::string(method));
  make_set(e, dir, 0, method, [&] {
    std::vector<SetFile> set = small_files(dir, files, 1);
    for (size_t i = 0; i < set.size(); i++) {
      set[i].archive = int(i) / kFlatFilesAnArchive + 1;
      set[i].disk = (set[i].archive - 1) / kFlatArchivesADisk + 1;
    }
    return set;
  });
  return dir;
}

Side velko_side(const Env& e, const std::string& name, const std::string& dir, size_t files,
                const std::vector<std::string>& args = {}) {
  const std::string out = dir + "/out";
  const std::string machine =
      machine_file(dir + "/machine.toml", {"C=dir:" + out, "E=floppy:" + dir + "/disks"});
  return Side{name, [out] { fresh(out); }, [&e, machine, out, args] { return run(velko_cmd(e, machine, out, args)); },
              [name, out, files] {
                auto [n, b] = tree_size(out);
                if (n != files)
                  die(name + ": velko restored " + std::to_string(n) + " files of " + std::to_string(files));
              }};
}

// The floor program, beside this one (so that an older build's velko can be
// set against it).
std::string floor_program() { return fs::canonical("/proc/self/exe").parent_path().string() + "/floor"; }

// The floor program copying dir/src into out, with its options.
Command floor_command(const std::vector<std::string>& options, const std::string& dir, const std::string& out) {
  Command c;
  c.argv = {floor_program()};
  c.argv.insert(c.argv.end(), options.begin(), options.end());
  c.argv.insert(c.argv.end(), {dir + "/src", out});
  return c;
}

// That command as a side, checked for its 10,000 files.
Side floor_side(const std::string& name, const Command& c, const std::string& out) {
  return Side{name, [out] { fresh(out); }, [c] { return run(c); },
              [out] {
                if (tree_size(out).first != 10000) die("floor: the floor program did not copy 10,000 files");
              }};
}

std::string us(double seconds) {
  char b[32];
  std::snprintf(b, sizeof b, "%.0f us", seconds * 1e6);
  return b;
}

}  // namespace

// Format 0 into one folder: the CPU a file at 10,000 files against that at
// 1,000, from pairs run in turn. The 100,000 files run once, on request
// (f0-flat-100k), against one run of 1,000, both sets stored (lh0).
void case_f0_flat(const Env& e) {
  const std::string small = flat_set(e, 1000), large = flat_set(e, 10000);
  const Pair p = measure(e, velko_side(e, "10,000 files", large, 10000), velko_side(e, "1,000 files", small, 1000));
  std::vector<double> per_file;
  for (size_t i = 0; i < p.a_cpu.size(); i++) per_file.push_back((p.a_cpu[i] / 10000) / (p.b_cpu[i] / 1000));
  add_figure("format-0, one folder: CPU a file at 10,000 files / at 1,000 (archives of 10)", median(per_file),
             "<= 1.3", 1.3,
             us(median(p.a_cpu) / 10000) + " / " + us(median(p.b_cpu) / 1000) + " a file; wall " +
                 padded("%d", int(median(p.a) * 1000)) + " / " + padded("%d", int(median(p.b) * 1000)) + " ms");
}

void case_f0_flat_100k(const Env& e) {
  const std::string small = flat_set(e, 1000, "lh0"), huge = flat_set(e, 100000, "lh0");
  Env once = e;
  once.runs = 1;
  const Side big = velko_side(e, "100,000 files", huge, 100000), little = velko_side(e, "1,000 files", small, 1000);
  Pair p = measure(once, big, little);
  // The smaller set is over in a second: one run of it is too noisy a
  // measure for the larger one's. It runs as many times as the other cases'
  // pairs, and the median is taken.
  for (int i = 1; i < e.runs; i++) {
    little.prepare();
    p.b_cpu.push_back(little.run().cpu);
  }
  const double velko = (p.a_cpu[0] / 100000) / (median(p.b_cpu) / 1000);
  add_figure("format-0, one folder: CPU a file at 100,000 files / at 1,000 (lh0, one run)", velko, "<= 1.3", 1.3,
             us(p.a_cpu[0] / 100000) + " / " + us(median(p.b_cpu) / 1000) + " a file");
  // The host's own share of that growth: the floor program copying the
  // same sources into one folder, 100,000 files once, 1,000 as often.
  const std::string floor = floor_program();
  auto floor_cpu = [&](const std::string& dir) {
    const std::string out = dir + "/floor-out";
    fresh(out);
    Command c;
    c.argv = {floor, dir + "/src", out};
    const Timing t = run(c);
    if (t.status != 0) die("floor: the copy of " + dir + " failed");
    return t.cpu;
  };
  floor_cpu(small);   // the warm-up
  const double floor_huge = floor_cpu(huge);
  std::vector<double> floor_small;
  for (int i = 0; i < std::max(1, e.runs); i++) floor_small.push_back(floor_cpu(small));
  const double host = (floor_huge / 100000) / (median(floor_small) / 1000);
  fresh(huge + "/floor-out");
  add_figure("the floor program, one folder: CPU a file at 100,000 files / at 1,000", host, "", -1,
             us(floor_huge / 100000) + " / " + us(median(floor_small) / 1000) + " a file");
}

// 960 small files on 40 disks (24 a disk, 10 folders), format 2, as D88
// images and as disk folders.
void case_images40(const Env& e) {
  const std::string folders = e.data + "/images40-folders", d88 = e.data + "/images40-d88";
  auto files = [](const std::string& dir) {
    std::vector<SetFile> set = small_files(dir, 960, 10);
    for (size_t i = 0; i < set.size(); i++) set[i].disk = int(i) / 24 + 1;
    return set;
  };
  make_set(e, folders, 2, nullptr, [&] { return files(folders); });
  make_set(e, d88, 2, nullptr, [&] { return files(d88); }, "d88");
  add_row("format-2, 960 files of 1-8 KiB on 40 D88 images", "disk folders",
          measure(e, velko_side(e, "D88 images", d88, 960), velko_side(e, "disk folders", folders, 960)), "<= 1.2",
          1.2, false, "40 disks");
}

// The work list's copy: the writes to it in a format-0 run over a list of
// 10,000 archives of 5 files (every file left by /F, so the run is the
// list's copy and the pass over it).
void case_worklist(const Env& e) {
  if (find_on_path("strace") == "strace") {
    std::fprintf(stderr, "restore_bench: no strace, the work list's writes are left out\n");
    return;
  }
  const std::string dir = e.data + "/f0-worklist";
  make_set(e, dir, 0, "lh0", [&] {
    std::vector<SetFile> set;
    for (int a = 1; a <= 10000; a++)
      for (int f = 0; f < 5; f++) {
        SetFile s;
        const int n = (a - 1) * 5 + f;
        s.dos = "C:\\D" + padded("%03d", a % 100) + "\\F" + padded("%06d", n) + ".TXT";
        s.text = "file " + std::to_string(n) + "\\r\\n";
        s.archive = a;
        s.disk = 1 + (a - 1) / 2000;
        set.push_back(s);
      }
    return set;
  });
  const std::string out = fresh(dir + "/out");
  const std::string machine =
      machine_file(dir + "/machine.toml", {"C=dir:" + out, "E=floppy:" + dir + "/disks"});
  Command c = velko_cmd(e, machine, out, {"/F", "NOMATCH.XYZ"});
  const std::string log = dir + "/strace.log";
  c.argv.insert(c.argv.begin(), {"strace", "-f", "-y", "-e", "trace=write,pwrite64,writev,pwritev,pwritev2",
                                 "-o", log});
  if (run(c).status != 0) die("worklist: the strace run failed");
  std::ifstream in(log);
  std::string line;
  long writes = 0;
  while (std::getline(in, line))
    if (line.find(".bup>") != std::string::npos) writes++;
  add_figure("writes to the work list, format-0 list of 10,000 archives (50,000 lines)", double(writes), "<= 200",
             200, "strace -f of a run that leaves every file");
}

// 10,000 small files in 100 folders (the f2-tree set) beside the floor
// program copying their sources; then the system calls a file of both.
void case_floor(const Env& e) {
  const std::string dir = e.data + "/f2-tree";
  make_set(e, dir, 2, nullptr, [&] { return small_files(dir, 10000, 100); });
  const std::string out = dir + "/out";
  Side velko = velko_side(e, "velko", dir, 10000);
  const Command fc = floor_command({}, dir, out);
  Side plain = floor_side("floor", fc, out);
  add_row("format-2, 10,000 files of 1-8 KiB, 100 folders", "floor program", measure(e, velko, plain), "<= 1.5",
          1.5, false);
  // The floor with what a restore adds to those calls by its own rules: the
  // target's status before the decision and the journal of temporary files.
  const Side journaled = floor_side("floor --journal", floor_command({"--journal"}, dir, out), out);
  add_row("format-2, 10,000 files of 1-8 KiB, 100 folders", "floor with the journal",
          measure(e, velko, journaled), "-", 0, false);
  if (find_on_path("strace") == "strace") return;
  velko.prepare();
  std::vector<std::pair<std::string, long>> calls;
  const long v = count_syscalls(velko_cmd(e, dir + "/machine.toml", out), dir + "/strace.log", &calls);
  std::sort(calls.begin(), calls.end(), [](auto& x, auto& y) { return x.second > y.second; });
  std::string top;
  for (size_t i = 0; i < calls.size() && i < 6; i++) {
    char b[64];
    std::snprintf(b, sizeof b, "%s%s %.1f", i ? ", " : "", calls[i].first.c_str(), calls[i].second / 10000.0);
    top += b;
  }
  add_figure("system calls per restored file, format-2, 10,000 files", double(v) / 10000, "<= 25", 25, top);
  plain.prepare();
  const long f = count_syscalls(fc, dir + "/strace-floor.log");
  add_figure("system calls per file, the floor program, the same files", double(f) / 10000, "", -1);
}

// A list of 200,000 records: the peak resident memory of a run that
// leaves every file (the report written to a file) and of --list.
void case_memory(const Env& e) {
  const std::string dir = e.data + "/list-200k";
  make_set(e, dir, 0, "lh0", [&] {
    std::vector<SetFile> set;
    for (int n = 0; n < 200000; n++) {
      SetFile s;
      const int a = n / 10 + 1;
      s.dos = "C:\\DIR" + padded("%03d", a % 200) + "\\SUB" + std::to_string(a % 7) + "\\FILE" +
              padded("%06d", n) + ".TXT";
      s.text = std::to_string(n);
      s.archive = a;
      s.disk = 1 + (a - 1) / 2000;
      set.push_back(s);
    }
    return set;
  });
  const std::string out = dir + "/out";
  const std::string machine =
      machine_file(dir + "/machine.toml", {"C=dir:" + out, "E=floppy:" + dir + "/disks"});
  for (int k = 0; k < 2; k++) {
    std::vector<double> peak;
    for (int i = 0; i <= e.runs; i++) {
      fresh(out);
      Command c = velko_cmd(e, machine, out, k == 0 ? std::vector<std::string>{"/F", "NOMATCH.XYZ"}
                                                     : std::vector<std::string>{"--list"});
      for (std::string& v : c.env)
        if (v.rfind("VELKO_REPORT=", 0) == 0) v = "VELKO_REPORT=" + dir + "/report.tsv";
      const Timing t = run(c);
      if (t.status != 0) die("memory: velko ended with " + std::to_string(t.status));
      if (i > 0) peak.push_back(double(t.peak_kib) / 1024);
    }
    add_figure(k == 0 ? "peak memory (MiB), 200,000 list records, a run that leaves them all"
                      : "peak memory (MiB), 200,000 list records, --list",
               median(peak), "<= 40", 40);
  }
}

}  // namespace bench
