// The flux decoder at full size, beside the short disks of the test suite:
//   flux_bench [--disks N] [--only decode|differential]
// decode        a 3-revolution 2HD .scp (77 cylinders, 5 % jitter) written
//               to a temporary file, then opened and decoded whole by a
//               fresh process of this program: its CPU time and peak memory
//               (targets: 0.3 s, 64 MiB)
// differential  N whole disks (default 100) of random shape, speed error
//               (3 % either way, some rescaled x1.2 as a 360 rpm disk read
//               at 300 rpm), jitter up to 8 %, weak, dead, missing and
//               conflicting sectors, each written by the tests' synthesizer
//               in a random container and decoded: every sector and status
//               must equal what was put in. Exit status 1 on any difference.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/disk/flux.h"
#include "platform/disk/testutil_flux.h"

extern char** environ;

namespace {

double seconds(const timeval& t) { return double(t.tv_sec) + t.tv_usec / 1e6; }

// The child: open and decode the file whole, print the CPU and peak memory.
int decode_file(const char* path) {
  FluxDisk d;
  if (flux_open(path, &d) != FLUX_OK) {
    fprintf(stderr, "flux_bench: %s: %s\n", path, d.reason.c_str());
    return 1;
  }
  flux_decode_all(&d);
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  // The peak of this program's own memory (the resource usage's peak keeps
  // the spawning process's across the exec).
  long peak_kb = 0;
  if (FILE* f = fopen("/proc/self/status", "r")) {
    char line[256];
    while (fgets(line, sizeof line, f)) {
      if (!strncmp(line, "VmHWM:", 6)) peak_kb = atol(line + 6);
    }
    fclose(f);
  }
  printf("decode: %s; CPU %.3f s (user %.3f, system %.3f), peak %.1f MiB\n", flux_description(&d).c_str(),
         seconds(u.ru_utime) + seconds(u.ru_stime), seconds(u.ru_utime), seconds(u.ru_stime),
         peak_kb / 1024.0);
  return 0;
}

int decode_case(const char* self) {
  SynthDisk s = synth_disk(77, 8, 3, 1);
  SynthRead read;
  read.revs = 3;
  read.jitter = 0.05;
  std::vector<uint8_t> scp = synth_scp(synth_read(s, read), true);
  char path[] = "/tmp/flux_bench_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0 || write(fd, scp.data(), scp.size()) != ssize_t(scp.size())) {
    perror("flux_bench: the temporary file");
    return 1;
  }
  close(fd);
  printf("decode: %s, %.1f MiB\n", path, scp.size() / 1048576.0);
  fflush(stdout);
  char* argv[] = {const_cast<char*>(self), const_cast<char*>("--decode-file"), path, nullptr};
  pid_t pid;
  int rc = posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, environ);
  int status = 1;
  if (rc == 0) waitpid(pid, &status, 0);
  if (!getenv("FLUX_BENCH_KEEP")) unlink(path);
  return rc == 0 && WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

int differential_case(int disks) {
  uint32_t rng = 1;
  int wrong = 0;
  uint64_t sectors = 0, unreadable = 0;
  auto start = std::chrono::steady_clock::now();
  for (int k = 0; k < disks; k++) {
    SynthCase c = synth_random_case(&rng, uint32_t(1000 + k), 0, 50);
    const SynthDisk& s = c.disk;
    const uint32_t spt = uint32_t(s.tracks[0].sectors.size());
    FluxDisk d;
    int rc = synth_open_case(c, &rng, &d);
    int bad = 0;
    if (rc != FLUX_OK || d.geometry.sectors != spt || d.geometry.cylinders != s.tracks.size() / 2) {
      bad = 1;
    } else {
      flux_decode_all(&d);
      for (size_t t = 0; t < s.tracks.size(); t++) {
        for (const SynthSector& sec : s.tracks[t].sectors) {
          std::vector<uint8_t> data;
          int want = synth_expected(sec, c.read.revs, &data);
          uint32_t lba = uint32_t(t) * spt + sec.r - 1;
          sectors++;
          const uint8_t* p;
          if (flux_read_sector(&d, lba, &p) != FLUX_OK) unreadable++;
          if (d.status[lba] != want) {
            bad++;
            continue;
          }
          if (want == FLUX_SECTOR_GOOD && memcmp(p, data.data(), data.size()) != 0) bad++;
        }
      }
    }
    if (bad) {
      wrong++;
      fprintf(stderr, "flux_bench: %s: %d sectors differ%s\n", c.what.c_str(), bad,
              rc == FLUX_OK ? "" : (" (" + d.reason + ")").c_str());
    }
  }
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  printf("differential: %d disks, %llu sectors (%llu unreadable as synthesized), %d disks differ; %.1f s\n",
         disks, (unsigned long long)sectors, (unsigned long long)unreadable, wrong, took);
  return wrong ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  int disks = 100;
  std::string only;
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "--decode-file") && i + 1 < argc) return decode_file(argv[i + 1]);
    if (!strcmp(argv[i], "--disks") && i + 1 < argc) disks = atoi(argv[++i]);
    else if (!strcmp(argv[i], "--only") && i + 1 < argc) only = argv[++i];
    else {
      fprintf(stderr, "usage: flux_bench [--disks N] [--only decode|differential]\n");
      return 2;
    }
  }
  int rc = 0;
  if (only.empty() || only == "decode") rc |= decode_case(argv[0]);
  if (only.empty() || only == "differential") rc |= differential_case(disks);
  return rc;
}
