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
// set in disk folders); and in restore/floor_cases.cc: f0-flat (format 0,
// 1,000 and 10,000 small files into one folder, CPU a file), f0-flat-100k
// (100,000 files, once, only when named), images40 (960 files on 40 D88
// images vs folders), worklist (the writes to the work list of a 10,000-
// archive list), floor (10,000 small files vs the floor program, and the
// system calls a file of both), memory (peak memory of a 200,000-record
// list); flux (the flux decoder's own benchmark, flux_bench --only decode).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "restore/harness.h"

using namespace bench;

namespace {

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
      files.push_back({"C:\\BIG\\D" + padded("%02d", i / 10) + "\\F" + padded("%03d", i) + ".DAT", rel, 1, 1, 0, ""});
    }
    return files;
  });
  lha_case(e, "lha-large", "velko-lha x, large lh5 archive", 0.9);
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
      files.push_back({"C:\\" + sub + "\\" + file, rel, 1, 1, 0, ""});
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


void case_f2_big(const Env& e) {
  const std::string dir = e.data + "/f2-big";
  const uint64_t size = 256ull << 20;
  make_set(e, dir, 2, nullptr, [&] {
    // mkset's own pseudo-random bytes: no source file needed.
    return std::vector<SetFile>{{"C:\\BIG\\HUGE.DAT", "", 1, 0, size, ""}};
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
          files.push_back({"C:\\" + sub + "\\" + file, rel, d, archive, 0, ""});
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
  r.target = "<= 25";
  r.met = r.ratio <= 25;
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

// The flux decoder's own benchmark (flux_bench --only decode): the CPU and
// the peak memory of decoding a 3-revolution 2HD .scp whole.
void case_flux(const Env& e) {
  std::string program = e.bin + "/bench/flux_bench";
  if (!fs::exists(program)) program = fs::canonical("/proc/self/exe").parent_path().string() + "/flux_bench";
  if (!fs::exists(program)) {
    std::fprintf(stderr, "restore_bench: no flux_bench, the flux decoder is left out\n");
    return;
  }
  const std::string log = e.data + "/flux_bench.log";
  fs::create_directories(e.data);
  std::vector<double> cpu, peak;
  for (int i = 0; i < std::max(3, e.runs); i++) {
    std::error_code ec;
    fs::remove(log, ec);
    Command c;
    c.argv = {program, "--only", "decode"};
    c.out = log;
    if (run(c).status != 0) die("flux_bench failed (output in " + log + ")");
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line)) {
      double s = 0, m = 0;
      const size_t at = line.find("CPU ");
      const size_t pk = line.find("peak ");
      if (at != std::string::npos && pk != std::string::npos &&
          std::sscanf(line.c_str() + at, "CPU %lf s", &s) == 1 &&
          std::sscanf(line.c_str() + pk, "peak %lf MiB", &m) == 1) {
        cpu.push_back(s);
        peak.push_back(m);
      }
    }
  }
  if (cpu.empty()) die("flux_bench printed no figures (output in " + log + ")");
  add_figure("flux decode: a 3-revolution 2HD .scp, CPU (s)", median(cpu), "<= 0.3", 0.3);
  add_figure("flux decode: the same, peak memory (MiB)", median(peak), "<= 64", 64);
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
      {"images", case_images},       {"f0-flat", case_f0_flat},     {"images40", case_images40},
      {"worklist", case_worklist},   {"floor", case_floor},         {"memory", case_memory},
      {"flux", case_flux},           {"f0-flat-100k", case_f0_flat_100k}};
  // Run only when named in --only: the 100,000 files take minutes.
  const std::set<std::string> on_request = {"f0-flat-100k"};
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
    if (only.empty() ? on_request.count(c.first) > 0 : !only.count(c.first)) continue;
    std::fprintf(stderr, "restore_bench: %s\n", c.first.c_str());
    c.second(e);
  }
  std::printf("\nmedians of %d runs each (one warm-up first), ratios pair by pair; bin %s\n", e.runs,
              e.bin.c_str());
  print_table();
  return 0;
}
