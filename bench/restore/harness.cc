// The parts of restore_bench that every case uses: running and timing a
// process, making a set's inputs once with mkset, measuring two sides in
// turn, the machine file and the velko command line, and the table.
#include "restore/harness.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace bench {

// ------------------------------------------------------------ processes


extern "C" char** environ;

// A name with a slash comes back unchanged, and so does a bare name that no PATH folder holds.
// Callers test for a missing tool by that: find_on_path("strace") == "strace" means there is none.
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

// Builds the whole environment and argument list before the fork, so that the child only has to
// set up its descriptors and exec. When the fork or the wait fails, the Timing goes back with its
// initial values.
Timing run(const Command& c) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string s = *e;
    // VELKO_ settings of the calling shell are dropped, so that they cannot alter a measured run;
    // the ones a command wants come in c.env.
    if (s.rfind("VELKO_", 0) == 0) continue;
    bool replaced = false;
    // The names are compared up to and including the "=": an added LANG=C.UTF-8 displaces an
    // inherited LANG=de but leaves LANGUAGE=de alone. No name that c.env sets is then passed
    // twice.
    for (const std::string& add : c.env)
      if (s.compare(0, s.find('=') + 1, add, 0, add.find('=') + 1) == 0) replaced = true;
    if (!replaced) env.push_back(s);
  }
  env.insert(env.end(), c.env.begin(), c.env.end());
  std::vector<char*> argv, envp;
  // execve does not search PATH, so the program is resolved here; argv[0] stays as the command
  // gave it.
  const std::string program = find_on_path(c.argv[0]);
  // These pointers lead into the strings of c.argv and env. Neither vector may change before the
  // execve, since moving a short string moves its bytes.
  for (const std::string& a : c.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  Timing t;
  const auto start = std::chrono::steady_clock::now();
  // A child's peak memory counts what it had at the fork, the copy of this
  // program: the heap given back first, so that the figure is the command's.
  malloc_trim(0);
  const pid_t pid = fork();
  if (pid < 0) return t;
  // The child leaves by _exit, which does not flush stdio buffers copied from the parent a second
  // time. 126 stands for a failed setup, 127 for a failed exec.
  if (pid == 0) {
    if (!c.dir.empty() && chdir(c.dir.c_str()) != 0) _exit(126);
    const int in = open("/dev/null", O_RDONLY);
    // Opened after the chdir, so a relative c.out lies below c.dir. Appending keeps the output of
    // earlier runs.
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
  // wait4 gives the usage of this one child, where getrusage's RUSAGE_CHILDREN would add up all
  // the runs so far.
  if (wait4(pid, &status, 0, &ru) < 0) return t;
  const auto end = std::chrono::steady_clock::now();
  // A death by signal becomes 128 plus its number, as in a shell: SIGSEGV (11) gives 139. A crash
  // can thus not pass for status 0.
  t.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  t.wall = std::chrono::duration<double>(end - start).count();
  t.cpu = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec * 1e-6 + ru.ru_stime.tv_sec +
          ru.ru_stime.tv_usec * 1e-6;
  t.peak_kib = ru.ru_maxrss;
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

// Sorts its own copy, so the caller's vectors keep their run order. An even count takes the mean
// of the middle two: {4, 1, 3, 2} gives 2.5. An empty vector gives 0.
double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// ------------------------------------------------------------ inputs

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
    // The vocabulary is built once from a seed of its own, so it does not depend on which file is
    // asked for first.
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
        // The second draw narrows the range of the first, which favours the words at the front and
        // gives the compressor repeats: a draw of 350 under a modulus of 100 picks word 50. The
        // modulus stays below 400, within the list.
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
      // The modulus holds the number to six digits, so the text and its terminator (11 bytes) fit
      // the 16 left in the record.
      std::snprintf(rec + 16, 16, "ITEM%06u", unsigned(id % 1000000));
      s.append(rec, 32);
    }
  }
  // The loops stop at or past the size, so the surplus is cut here, even in mid-record: 100 bytes
  // of kind 2 are three records and 4 bytes of a fourth.
  s.resize(size);
  return s;
}

void write_file(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream f(path, std::ios::binary);
  f.write(bytes.data(), std::streamsize(bytes.size()));
  if (!f) die("cannot write " + path);
}

// A TOML literal string takes backslashes as they stand, which DOS paths need; it cannot hold an
// apostrophe.
std::string toml_literal(const std::string& s) { return "'" + s + "'"; }

// A manifest of mkset for the files, on as many disks as they name.
std::string manifest(int format, const std::vector<SetFile>& files, const char* lzh) {
  // The highest disk number sets the count, so a gap still gets its folder: files on disks 1 and 3
  // make disk01 to disk03. An empty list makes one disk.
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
    // Text is the fallback when there is neither a host file nor a size. It goes into a basic TOML
    // string, so the caller must supply it already escaped, as case_worklist does with its
    // "\\r\\n".
    if (f.host.empty() && !f.size) m += "text = \"" + f.text + "\"\n";
    m += "disk = " + std::to_string(f.disk) + "\n";
    if (f.archive) m += "archive = " + std::to_string(f.archive) + "\n";
  }
  return m;
}

// Makes a set once: the files written by `make` (which returns the set's
// files), the manifest, mkset. Inputs already there (the marker file) are
// kept.
void make_set(const Env& e, const std::string& dir, int format, const char* lzh,
              const std::function<std::vector<SetFile>()>& make, const char* image) {
  // The marker is written last, after mkset has succeeded, so a set broken off half-way is removed
  // and made anew. It records nothing of the set's parameters: a change to them needs another
  // folder name or the old folder deleted, which is why flat_set puts count and method into the
  // name.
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
  // A folder that cannot be opened gives {0, 0} rather than an exception, and the callers' checks
  // of the count then report it.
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


// Runs A and B in turn: one warm-up pair (checked), then `runs` pairs.
Pair measure(const Env& e, const Side& a, const Side& b) {
  Pair p;
  // One pass more than e.runs: with 5 runs, 6 pairs are run and the last 5 recorded. Taking turns
  // spreads a change in the host's load over both sides.
  for (int i = 0; i <= e.runs; i++) {
    for (const Side* s : {&a, &b}) {
      // The preparation lies outside run(), so emptying the output folder is not timed.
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
    // Each pair gets its own ratio, so a slow spell that hits both of its runs largely cancels
    // out.
    if (i > 0) p.ratio.push_back(p.a.back() / p.b.back());
  }
  return p;
}

// The rows in the order of the add_row and add_figure calls, kept until print_table.
std::vector<Row> g_rows;

void add_row(const std::string& work, const std::string& anchor, const Pair& p, const char* target,
             double limit, bool higher_is_better, const std::string& note) {
  Row r;
  r.work = work;
  r.anchor = anchor;
  // Side A of the pair is taken as VELKO and side B as the anchor, so callers must pass them to
  // measure in that order.
  r.anchor_s = median(p.b);
  r.velko_s = median(p.a);
  r.ratio = median(p.ratio);
  // Inverted pair by pair before the median, because an even count averages two values: 0.5 and 1
  // give (2 + 1) / 2 = 1.5, while inverting their median 0.75 would give 1.33.
  if (higher_is_better) r.ratio = median([&] {
      std::vector<double> inv;
      for (double x : p.ratio) inv.push_back(1 / x);
      return inv;
    }());
  r.target = target;
  // A limit of 0 or less means no target here; in add_figure only a negative one does, and 0 is a
  // real limit.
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
                         const std::string& tmp) {
  std::string t = "[environment]\nTMP = '" + tmp + "'\n";
  for (const std::string& d : drives) {
    // The search starts behind "C=", and the first colon ends the kind: "C=dir:/x/out" gives "dir"
    // and "/x/out". Later colons belong to the path.
    const std::string kind = d.substr(2, d.find(':', 2) - 2);
    const std::string host = d.substr(d.find(':', 2) + 1);
    t += "[drive." + d.substr(0, 1) + "]\n" + kind + " = \"" + host + "\"\n";
  }
  write_file(path, t);
  return path;
}

Command velko_cmd(const Env& e, const std::string& machine, const std::string& dir,
                  const std::vector<std::string>& args) {
  Command c;
  c.argv = {e.bin + "/velko"};
  c.argv.insert(c.argv.end(), args.begin(), args.end());
  c.dir = dir;
  // run() strips the inherited VELKO_ variables, so these are the only ones the program sees.
  // case_memory finds the VELKO_REPORT entry by its prefix and replaces it.
  c.env = {"VELKO_MACHINE=" + machine, "VELKO_DISPLAY=headless", "VELKO_KEYS=",
           "VELKO_TRANSCRIPT=/dev/null", "VELKO_REPORT=/dev/null", "TZ=UTC", "LANG=C.UTF-8"};
  return c;
}

std::string padded(const char* fmt, int n) {
  char b[64];
  std::snprintf(b, sizeof b, fmt, n);
  return b;
}

// Small files of 1-8 KiB into `folders` folders, at most `disk_bytes` of
// them on a disk (1.2 MB by default).
std::vector<SetFile> small_files(const std::string& dir, int count, int folders,
                                 uint64_t disk_bytes) {
  std::vector<SetFile> files;
  Rng r(uint64_t(count) * 31 + folders);
  uint64_t on_disk = 0;
  int disk = 1;
  for (int i = 0; i < count; i++) {
    const size_t size = 1024 + r.below(7 * 1024 + 1);
    // Disks are filled in file order and never gone back to: with a limit of 10,000 bytes, files
    // of 6,000, 3,000 and 2,000 put the third on disk 2. The sizes are those before compression.
    if (on_disk + size > disk_bytes) {
      disk++;
      on_disk = 0;
    }
    on_disk += size;
    // Files go round the folders in turn, so neighbours in the list lie in different ones: with
    // 100 folders, file 205 goes to T005.
    const std::string sub = folders == 1 ? "FLAT" : "T" + padded("%03d", i % folders);
    const std::string file = "F" + padded("%05d", i) + ".DAT";
    const std::string rel = "src/" + sub + "/" + file;
    write_file(dir + "/" + rel, content(1 + i % 2, size, 77 + i));
    // The host path is relative to the set's folder, where make_set runs mkset. Some callers
    // overwrite the disk and archive numbers afterwards.
    files.push_back({"C:\\" + sub + "\\" + file, rel, disk, 0, 0, ""});
  }
  return files;
}

// strace -f -c of one run: the total number of system calls.
long count_syscalls(const Command& c, const std::string& log,
                    std::vector<std::pair<std::string, long>>* by_call) {
  std::error_code ec;
  // An old log is removed first, so that its figures cannot be taken for this run's.
  fs::remove(log, ec);
  Command s = c;
  s.argv.insert(s.argv.begin(), {"strace", "-f", "-c", "-o", log});
  const Timing t = run(s);
  if (t.status != 0) die("strace run failed with " + std::to_string(t.status));
  std::ifstream in(log);
  std::string line;
  // Stays -1 when the log has no total row.
  long total = -1;
  // The count is the fourth column of both kinds of row. The errors column may be absent, so the
  // call's name is taken from the end; the test for a leading digit passes over the heading and
  // the rules.
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::vector<std::string> w;
    std::string x;
    while (ls >> x) w.push_back(x);
    // "100.00    0.123456       1    123456     789 total"
    if (w.size() >= 5 && w.back() == "total") total = std::atol(w[3].c_str());
    else if (by_call && w.size() >= 5 && std::isdigit(static_cast<unsigned char>(w[0][0])))
      by_call->push_back({w.back(), std::atol(w[3].c_str())});
  }
  return total;
}

void add_figure(const std::string& work, double value, const char* target, double limit,
                const std::string& note) {
  Row r;
  r.work = work;
  r.anchor = "-";
  r.ratio = value;
  r.target = target;
  r.met = limit < 0 || value <= limit;
  r.note = note;
  g_rows.push_back(r);
  std::fprintf(stderr, "  %s: %.2f%s%s\n", work.c_str(), value, note.empty() ? "" : ", ", note.c_str());
}

// The table goes to stdout and the progress lines to stderr, so it can be redirected alone.
void print_table() {
  std::printf("\n| work | anchor | anchor | VELKO | ratio | target | met | note |\n");
  std::printf("|---|---|---:|---:|---:|---|---|---|\n");
  for (const Row& r : g_rows) {
    auto secs = [](double s) {
      char b[32];
      if (s < 0) return std::string("");
      // Short times are shown in milliseconds to keep their digits: 0.0456 prints as 45.60 ms,
      // 0.25 as 0.25 s. A negative time leaves its cell empty.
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

}  // namespace bench
