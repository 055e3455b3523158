/*
 * Cuts DOS paths by whole Shift-JIS characters and rebuilds a directory from the pieces left after
 * dots are resolved.
 */
#include "platform/base/sjis.h"

std::vector<std::string> sjis_split_path(const std::string& path) {
  std::vector<std::string> parts;
  parts.reserve(8);
  // Each piece is taken whole once its end is found.
  size_t start = 0;
  for (size_t i = 0; i < path.size();) {
    const size_t n = sjis_char_size(path, i);
    // In 83h 5Ch the step is 2, so that 5Ch is never tested as a separator.
    if (n == 1 && (path[i] == '\\' || path[i] == '/')) {
      parts.emplace_back(path, start, i - start);
      start = i + 1;
    }
    i += n;
  }
  parts.emplace_back(path, start, path.size() - start);
  return parts;
}

std::string sjis_clean_directory(const std::string& path) {
  std::vector<std::string> parts;
  for (const std::string& part : sjis_split_path(path)) {
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
  }
  std::string out;
  for (const std::string& p : parts) out += "\\" + p;
  // With nothing left, as for "\A\..", the result is the root.
  return out.empty() ? "\\" : out;
}
