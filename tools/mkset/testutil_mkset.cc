/*
 * Runs a host program to completion and hands back its exit code and captured text. The extraction
 * helper builds on this: it empties the target directory, runs lhasa into it, then walks the
 * result into a map from path to contents. Output goes through a temporary file rather than a
 * pipe, so the child cannot block on a full pipe while the parent waits.
 */
#include "tools/mkset/testutil_mkset.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace fs = std::filesystem;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

int run_program(const std::vector<std::string>& args, std::string* output,
                const std::vector<std::string>& env) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e; e++) {
    const std::string var = *e;
    const std::string name = var.substr(0, var.find('='));
    // Compares whole names up to '=', so an override TZ=UTC drops an inherited TZ=CET but keeps
    // TZDIR.
    bool replaced = std::any_of(env.begin(), env.end(), [&](const std::string& x) {
      return x.substr(0, x.find('=')) == name;
    });
    if (!replaced) env_text.push_back(var);
  }
  env_text.insert(env_text.end(), env.begin(), env.end());
  std::vector<char*> envp;
  // These pointers refer to the strings' own buffers, so env_text must not grow or change until
  // the spawn is done.
  for (std::string& s : env_text) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> words = args;
  std::vector<char*> argv;
  for (std::string& s : words) argv.push_back(s.data());
  argv.push_back(nullptr);

  char log[] = "/tmp/mkset-test-out-XXXXXX";
  const int fd = mkstemp(log);
  if (fd < 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  // Both streams share one descriptor's file offset, so their writes follow each other instead of
  // overwriting.
  posix_spawn_file_actions_adddup2(&fa, fd, 1);
  posix_spawn_file_actions_adddup2(&fa, fd, 2);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  close(fd);
  int status = -1;
  if (rc == 0) waitpid(pid, &status, 0);
  // Read only after the child has been waited for, and before the unlink removes the name.
  if (output) *output = slurp(log);
  unlink(log);
  if (rc != 0 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::map<std::string, std::string> lhasa_extract(const std::string& archive, const std::string& dir,
                                                 int* status, const std::vector<std::string>& env) {
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir, ec);
  std::string out;
  const int rc = run_program({"lhasa", "xw=" + dir, archive}, &out, env);
  if (status) *status = rc;
  std::map<std::string, std::string> files;
  for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    std::string rel = fs::relative(it->path(), dir).string();
    // The cast keeps tolower defined for bytes above 127 where char is signed.
    for (char& c : rel) c = char(std::tolower((unsigned char)c));
    files[rel] = slurp(it->path().string());
  }
  return files;
}
