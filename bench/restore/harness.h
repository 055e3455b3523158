// What restore_bench's cases share: processes run and timed whole, inputs
// made once with mkset, two sides measured in turn (A B A B ..., one warm-up
// pair first, ratios pair by pair), the machine file, and the table that the
// cases fill with their rows.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace bench {

namespace fs = std::filesystem;

// ------------------------------------------------------------ processes

struct Command {
  std::vector<std::string> argv;     // argv[0] an absolute path, or a name found along PATH
  std::string dir;                   // working folder
  std::vector<std::string> env;      // added to the environment (NAME=VALUE)
  std::string out = "/dev/null";     // standard output and error
};

struct Timing {
  int status = -1;
  double wall = 0;      // seconds
  double cpu = 0;       // user + system seconds of the process and its waited-for children
  long peak_kib = 0;    // the largest resident set of the process or a waited-for child, KiB
};

// The program's path along PATH ("name" itself when it is not found).
std::string find_on_path(const std::string& name);
// Runs the command to its end, its standard input /dev/null, VELKO_*
// variables of this environment left out.
Timing run(const Command& c);
[[noreturn]] void die(const std::string& what);
// Runs the command; dies unless it ends with status 0.
void must(const Command& c, const char* what);
double median(std::vector<double> v);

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
std::string content(int kind, size_t size, uint64_t seed);
// Writes the file, its folders made.
void write_file(const std::string& path, const std::string& bytes);

// One file of a set: its DOS path, its host source (relative to the
// manifest's folder), its disk and archive (0: the next one).
struct SetFile {
  std::string dos;
  std::string host;
  int disk = 1;
  int archive = 0;
  uint64_t size = 0;   // without a host file: mkset's pseudo-random bytes
  std::string text;    // without a host file or a size: this text is the file
};

// A manifest of mkset for the files, on as many disks as they name.
std::string manifest(int format, const std::vector<SetFile>& files, const char* lzh);

struct Env {
  std::string bin;
  std::string data;
  int runs = 3;
};

// Makes a set once in `dir`: the files written by `make` (which returns the
// set's files), the manifest, mkset (with --image when given). Inputs
// already there (the marker file) are kept.
void make_set(const Env& e, const std::string& dir, int format, const char* lzh,
              const std::function<std::vector<SetFile>()>& make, const char* image = nullptr);
// A fresh empty output folder.
std::string fresh(const std::string& dir);
// The number of regular files below a folder and their bytes.
std::pair<size_t, uint64_t> tree_size(const std::string& dir);
// printf of one number into a string.
std::string padded(const char* fmt, int n);
// `count` files of 1-8 KiB into `folders` folders (FLAT when 1), at most
// `disk_bytes` of them on a disk (1.2 MB by default), their sources in
// dir/src.
std::vector<SetFile> small_files(const std::string& dir, int count, int folders,
                                 uint64_t disk_bytes = 1200000);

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

// Runs A and B in turn: one warm-up pair (checked), then e.runs pairs.
Pair measure(const Env& e, const Side& a, const Side& b);

struct Row {
  std::string work, anchor;
  double anchor_s = -1, velko_s = -1, ratio = -1;
  std::string target;   // e.g. "<= 1.1"
  bool met = true;
  std::string note;
};
extern std::vector<Row> g_rows;

// A row of the medians of a pair: the ratio A / B (B / A when higher is
// better), met when within the limit (no limit: 0).
void add_row(const std::string& work, const std::string& anchor, const Pair& p, const char* target,
             double limit, bool higher_is_better, const std::string& note = "");
// A row of one figure against a limit (none: limit < 0).
void add_figure(const std::string& work, double value, const char* target, double limit,
                const std::string& note = "");

// ------------------------------------------------------------ the machine

// A machine file: the drives as letter -> "dir:PATH" or "floppy:PATH".
std::string machine_file(const std::string& path, const std::vector<std::string>& drives,
                         const std::string& tmp = "C:\\");
// A headless velko run with an empty key script, no transcript and no report.
Command velko_cmd(const Env& e, const std::string& machine, const std::string& dir,
                  const std::vector<std::string>& args = {});
// strace -f -c of one run: the total number of system calls (the counts by
// call into *by_call when given).
long count_syscalls(const Command& c, const std::string& log,
                    std::vector<std::pair<std::string, long>>* by_call = nullptr);

void print_table();

// ------------------------------------------------------------ the cases of the floor

// Format 0 into one folder at two sizes; a 40-disk set on D88 images beside
// the same in folders; the work list's writes; small files beside the floor
// program and their system calls; the peak memory of a long list.
void case_f0_flat(const Env& e);
void case_f0_flat_100k(const Env& e);
void case_images40(const Env& e);
void case_worklist(const Env& e);
void case_floor(const Env& e);
void case_memory(const Env& e);

}  // namespace bench
