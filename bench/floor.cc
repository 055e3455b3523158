// The floor of a restore of small files: what the DOS rules ask for each
// file and nothing else, in as few host calls as Linux allows. For every
// regular file below SRC (in name order, folders made as they are met):
// open it, read it, create a temporary file beside its target, write the
// bytes, set the date and time on the open handle, set the DOS attributes
// (user.DOSATTRIB), close, rename over the target. About ten calls a file;
// restore_bench times velko's restore of the same files against it.
//
// With --journal it adds what a restore must do beyond those calls and
// nothing more: the status of the target before its decision, and the
// journal of temporary files (a line before the create, the new file's
// identity from its own descriptor after it, the strike in the next line's
// write), in a file of its own beside DEST.
//
//   floor [--journal] SRC DEST   exit status 0, or 1 with the first failure on stderr
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<char> g_buffer(1 << 20);
long g_files = 0;
int g_journal = -1;           // --journal: the journal's descriptor
std::string g_strike;         // the strike line held for the next write
// A run's name in the journal: boot id, process, start (as long as VELKO's).
const std::string kRun = "00000000-0000-0000-0000-000000000000:12345:1234567";

// One journal write: the held strike, then the line.
bool journal(const std::string& line) {
  const std::string text = g_strike + line;
  g_strike.clear();
  return write(g_journal, text.data(), text.size()) == ssize_t(text.size());
}

bool fail(const std::string& what) {
  std::fprintf(stderr, "floor: %s: %s\n", what.c_str(), std::strerror(errno));
  return false;
}

// One file: the DOS sequence of a restore into a temporary file and its
// rename over the target.
bool copy_file(const std::string& from, const std::string& folder, const std::string& name,
               const struct stat& st) {
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return fail(from);
  size_t n = 0;
  for (;;) {
    if (n == g_buffer.size()) g_buffer.resize(n * 2);
    const ssize_t got = read(in, g_buffer.data() + n, g_buffer.size() - n);
    if (got < 0) return fail(from);
    n += size_t(got);
    // A read that filled less than asked for met the file's end (the size
    // from the folder's listing says so), so no second read is needed.
    if (got == 0 || n >= size_t(st.st_size)) break;
  }
  close(in);
  const std::string temp = folder + "/" + name + ".$$$";
  const std::string target = folder + "/" + name;
  if (g_journal >= 0) {
    struct stat t;
    if (lstat(target.c_str(), &t) == 0 || errno != ENOENT) return fail(target);
    if (!journal("E\t" + kRun + "\t" + temp + "\n")) return fail("journal");
  }
  const int out = open(temp.c_str(), O_WRONLY | O_CREAT | (g_journal >= 0 ? O_EXCL : O_TRUNC) | O_CLOEXEC, 0644);
  if (out < 0) return fail(temp);
  if (g_journal >= 0) {
    struct statx x;
    if (statx(out, "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &x) != 0) return fail(temp);
    char id[96];
    std::snprintf(id, sizeof id, "%llu:%llu:%lld.%09u",
                  (unsigned long long)makedev(x.stx_dev_major, x.stx_dev_minor), (unsigned long long)x.stx_ino,
                  (long long)x.stx_btime.tv_sec, x.stx_btime.tv_nsec);
    if (!journal("M\t" + kRun + "\t" + std::string(id) + "\t" + temp + "\n")) return fail("journal");
  }
  if (write(out, g_buffer.data(), n) != ssize_t(n)) return fail(temp);
  const struct timespec times[2] = {st.st_mtim, st.st_mtim};
  if (futimens(out, times) != 0) return fail(temp);
  if (fsetxattr(out, "user.DOSATTRIB", "0x20", 4, 0) != 0 && errno != ENOTSUP) return fail(temp);
  if (close(out) != 0) return fail(temp);
  if (rename(temp.c_str(), target.c_str()) != 0) return fail(target);
  if (g_journal >= 0) g_strike = "S\t" + kRun + "\t" + temp + "\n";
  g_files++;
  return true;
}

bool copy_tree(const std::string& from, const std::string& to) {
  if (mkdir(to.c_str(), 0755) != 0 && errno != EEXIST) return fail(to);
  DIR* dir = opendir(from.c_str());
  if (!dir) return fail(from);
  std::vector<std::string> names;
  while (const struct dirent* e = readdir(dir))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
  closedir(dir);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string path = from + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return fail(path);
    if (S_ISDIR(st.st_mode) ? !copy_tree(path, to + "/" + name)
                            : S_ISREG(st.st_mode) && !copy_file(path, to, name, st))
      return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const bool with_journal = argc == 4 && std::strcmp(argv[1], "--journal") == 0;
  if (argc != 3 && !with_journal) {
    std::fprintf(stderr, "usage: floor [--journal] SRC DEST\n");
    return 2;
  }
  const char* src = argv[argc - 2];
  const char* dest = argv[argc - 1];
  if (with_journal) {
    const std::string path = std::string(dest) + ".journal";
    g_journal = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (g_journal < 0) return fail(path), 1;
  }
  if (!copy_tree(src, dest)) return 1;
  if (g_journal >= 0 && (!journal("") || close(g_journal) != 0)) return fail("journal"), 1;
  std::printf("floor: %ld files\n", g_files);
  return 0;
}
