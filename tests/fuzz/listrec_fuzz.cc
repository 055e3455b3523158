// libFuzzer target for the backup-list record reader: the input, cut at its
// first NUL and terminated, is read as one list line with both records
// asked for and with none, every field reader is tried at every column up
// to past the line end, and the paths read must be terminated and fit their
// field.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/listrec.h"

namespace {

void check_path(const char* path, int16_t cut) {
  const size_t n = strnlen(path, PATH_FIELD);
  if (n >= PATH_FIELD || (cut != 0 && cut != 1)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exactly sized heap copy, so a read past the terminator is caught.
  std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
  char* line = static_cast<char*>(malloc(text.size() + 1));
  memcpy(line, text.c_str(), text.size() + 1);

  ListFileRecord file;
  ListVolumeRecord volume;
  const int16_t kind = parse_list_line(line, &file, &volume);
  if (kind != LIST_FILE && kind != LIST_SPLIT_FILE && kind != LIST_VOLUME) abort();
  check_path(file.path, file.path_cut);
  check_path(volume.path, volume.path_cut);
  if (parse_list_line(line, nullptr, nullptr) != kind) abort();
  if (parse_list_line(line, &file, nullptr) != kind || parse_list_line(line, nullptr, &volume) != kind) abort();

  volatile uint32_t sink = 0;
  const int end = int(text.size()) + 2;
  for (int column = 0; column <= end && column < 300; column++) {
    sink = sink + uint32_t(list_decimal16(line, column)) + uint32_t(list_decimal32(line, column)) +
           list_hex16(line, column);
    char path[PATH_FIELD];
    check_path(path, list_path(line, column, path));
  }
  if (cut_at_newline(line) == 1 && strchr(line, '\n')) abort();
  free(line);
  return 0;
}
