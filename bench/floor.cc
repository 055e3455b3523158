// The floor of a restore of small files: what the DOS rules ask for each
// file and nothing else, in as few host calls as Linux allows. For every
// regular file below SRC (in name order, folders made as they are met):
// open it, read it, create a temporary file beside its target, write the
// bytes, set the date and time on the open handle, set the DOS attributes
// (user.DOSATTRIB), close, rename over the target. About ten calls a file;
// restore_bench times velko's restore of the same files against it.
//
//   floor SRC DEST   exit status 0, or 1 with the first failure on stderr
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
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
  const int out = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) return fail(temp);
  if (write(out, g_buffer.data(), n) != ssize_t(n)) return fail(temp);
  const struct timespec times[2] = {st.st_mtim, st.st_mtim};
  if (futimens(out, times) != 0) return fail(temp);
  if (fsetxattr(out, "user.DOSATTRIB", "0x20", 4, 0) != 0 && errno != ENOTSUP) return fail(temp);
  if (close(out) != 0) return fail(temp);
  if (rename(temp.c_str(), target.c_str()) != 0) return fail(target);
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
  if (argc != 3) {
    std::fprintf(stderr, "usage: floor SRC DEST\n");
    return 2;
  }
  if (!copy_tree(argv[1], argv[2])) return 1;
  std::printf("floor: %ld files\n", g_files);
  return 0;
}
