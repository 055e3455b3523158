#include "platform/base/sjis.h"

bool sjis_lead(uint8_t byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }

bool sjis_trail(uint8_t byte) { return byte >= 0x40 && byte <= 0xFC && byte != 0x7F; }

size_t sjis_char_size(const std::string& text, size_t i) {
  return sjis_lead(uint8_t(text[i])) && i + 1 < text.size() ? 2 : 1;
}

std::vector<std::string> sjis_split_path(const std::string& path) {
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < path.size();) {
    const size_t n = sjis_char_size(path, i);
    if (n == 1 && (path[i] == '\\' || path[i] == '/'))
      parts.emplace_back();
    else
      parts.back().append(path, i, n);
    i += n;
  }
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
  return out.empty() ? "\\" : out;
}
