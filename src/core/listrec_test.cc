#include "core/listrec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// A list line: each text put at its column over blanks.
std::string at_columns(std::vector<std::pair<int, std::string>> parts, const char* end = "\n") {
  std::string line;
  for (const auto& p : parts) {
    if (line.size() < static_cast<size_t>(p.first)) line.resize(static_cast<size_t>(p.first), ' ');
    line.replace(static_cast<size_t>(p.first), p.second.size(), p.second);
  }
  return line + end;
}

std::string file_line(const std::string& path, const char* end = "\n") {
  return at_columns({{0, "#"}, {1, "1"}, {7, "12"}, {14, "960315"}, {21, "231502"}, {37, "21"}, {40, path}},
                    end);
}

TEST(ListRecord, FileRecordFields) {
  struct {
    std::string line;
    int16_t kind;
    char mark;
    int16_t disk;
    int32_t archive, date, time;
    uint16_t attributes;
    std::string path;
    int16_t path_cut;
  } cases[] = {
      {file_line("C:\\DOC\\MEMO.TXT"), LIST_FILE, '#', 1, 12, 960315, 231502, 0x21, "C:\\DOC\\MEMO.TXT", 0},
      // trailing blanks belong to the path; a last line without LF reads to its end
      {file_line("C:\\A B.TXT  "), LIST_FILE, '#', 1, 12, 960315, 231502, 0x21, "C:\\A B.TXT  ", 0},
      {file_line("C:\\LAST", ""), LIST_FILE, '#', 1, 12, 960315, 231502, 0x21, "C:\\LAST", 0},
      // CR is no line end here (the text stream took it away already)
      {file_line("C:\\X\r"), LIST_FILE, '#', 1, 12, 960315, 231502, 0x21, "C:\\X\r", 0},
      // a date with a leading zero; numbers aligned right, signs, tabs
      {at_columns({{0, "#"}, {5, "2"}, {7, "\t+57"}, {14, "050401"}, {21, "-1"}, {40, "C:\\F"}}),
       LIST_FILE, '#', 2, 57, 50401, -1, 0, "C:\\F", 0},
      // another mark: still a file record
      {at_columns({{0, "*"}, {1, "3"}, {7, "4"}, {40, "C:\\G"}}), LIST_FILE, '*', 3, 4, 0, 0, 0, "C:\\G", 0},
      // column 1 "D": a split-file record whose disk reads 0
      {at_columns({{0, "#"}, {1, "D"}, {7, "9"}, {14, "991231"}, {21, "120000"}, {37, "1"}, {40, "C:\\S"}}),
       LIST_SPLIT_FILE, '#', 0, 9, 991231, 120000, 0x1, "C:\\S", 0},
      // a field starting with something else reads 0; blanks run on into
      // the next field (nothing checks where a field ends)
      {at_columns({{0, "#"}, {1, "x1"}, {14, "7"}, {37, "aF"}}), LIST_FILE, '#', 0, 7, 7, 0, 0xAF, "", 0},
      // the attribute field starts exactly at column 37: no blank is skipped
      // (and the blanks before it let every decimal field run on to column 38)
      {at_columns({{0, "#"}, {38, "2"}}), LIST_FILE, '#', 2, 2, 2, 2, 0, "", 0},
      // too large for the field's type: held at the limit, never wrapped
      {at_columns({{0, "#"}, {1, "99999"}, {7, std::string(30, '9')}, {37, "FFFFFFFF"}}),
       LIST_FILE, '#', 32767, INT32_MAX, INT32_MAX, INT32_MAX, 0xFFFF, "FFFFF", 0},
      {at_columns({{0, "#"}, {1, "-99999"}, {7, "-" + std::string(29, '9')}}),
       LIST_FILE, '#', -32768, INT32_MIN, INT32_MAX, INT32_MAX, 0, "", 0},
      {at_columns({{0, "#"}, {1, "32767"}, {7, "2147483647"}}), LIST_FILE, '#', 32767, 2147483647, 647, 0,
       0, "", 0},
      // lines that end before a field
      {"#1\n", LIST_FILE, '#', 1, 0, 0, 0, 0, "", 0},
      {"#     1 12\n   99", LIST_FILE, '#', 1, 12, 0, 0, 0, "", 0},
      {"\n", LIST_FILE, 0, 0, 0, 0, 0, 0, "", 0},
      {"", LIST_FILE, 0, 0, 0, 0, 0, 0, "", 0},
      {"D", LIST_VOLUME, 'D', 0, 0, 0, 0, 0, "", 0},
      // paths: cut at 63 bytes, never inside a double-byte character
      {file_line(std::string(300 - 41, 'P')), LIST_FILE, '#', 1, 12, 960315, 231502, 0x21, std::string(63, 'P'), 1},
      {file_line(std::string(63, 'P')), LIST_FILE, '#', 1, 12, 960315, 231502, 0x21, std::string(63, 'P'), 0},
      {file_line(std::string(61, 'P') + "\x95\x5c"), LIST_FILE, '#', 1, 12, 960315, 231502, 0x21,
       std::string(61, 'P') + "\x95\x5c", 0},
      {file_line(std::string(62, 'P') + "\x95\x5c"), LIST_FILE, '#', 1, 12, 960315, 231502, 0x21,
       std::string(62, 'P'), 1},
      // a lead byte at the line end is one byte of its own
      {file_line("C:\\\x95"), LIST_FILE, '#', 1, 12, 960315, 231502, 0x21, "C:\\\x95", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ListFileRecord file;
    std::memset(&file, 0x55, sizeof file);
    EXPECT_EQ(parse_list_line(c.line.c_str(), &file, nullptr), c.kind);
    EXPECT_EQ(file.mark, c.mark);
    EXPECT_EQ(file.disk, c.disk);
    EXPECT_EQ(file.archive, c.archive);
    EXPECT_EQ(file.date, c.date);
    EXPECT_EQ(file.time, c.time);
    EXPECT_EQ(file.attributes, c.attributes);
    EXPECT_EQ(file.path, c.path);
    EXPECT_EQ(file.path_cut, c.path_cut);
  }
}

TEST(ListRecord, VolumeRecordFields) {
  // Column 0 "D" makes a volume record even when column 1 is a digit.
  std::string line = at_columns({{0, "D1"}, {8, "2"}, {14, "41"}, {21, "3"}, {27, "4"}, {33, "C:\\BIG.DAT "}});
  ListFileRecord file;
  ListVolumeRecord volume;
  EXPECT_EQ(parse_list_line(line.c_str(), &file, &volume), LIST_VOLUME);
  EXPECT_EQ(volume.disk, 2);
  EXPECT_EQ(volume.archive, 41);
  EXPECT_EQ(volume.volume_index, 3);
  EXPECT_EQ(volume.volume_count, 4);
  EXPECT_STREQ(volume.path, "C:\\BIG.DAT ");
  EXPECT_EQ(volume.path_cut, 0);
  // The file-record columns of the same line, for readers that do not test
  // the kind: column 1 reads 1, column 7 runs on into the disk number.
  EXPECT_EQ(file.mark, 'D');
  EXPECT_EQ(file.disk, 1);
  EXPECT_EQ(file.archive, 2);
}

TEST(ListRecord, AnyBytesAndEveryPrefixAreSafe) {
  // Every prefix of a full record, each in a buffer of its own exact size,
  // so that reading past the terminator is caught by the address checker.
  std::string full = file_line("C:\\DIR\\\x95\x5c.TXT");
  for (size_t n = 0; n <= full.size(); n++) {
    std::vector<char> buf(full.begin(), full.begin() + static_cast<long>(n));
    buf.push_back(0);
    ListFileRecord file;
    ListVolumeRecord volume;
    parse_list_line(buf.data(), &file, &volume);
    std::string rest = n > 40 ? full.substr(40, n - 40) : "";
    if (!rest.empty() && rest.back() == '\n') rest.pop_back();
    EXPECT_EQ(file.path, rest) << n;
  }
  // Every byte value but NUL and LF, 300 of them; then a NUL that ends the
  // line inside the archive field.
  std::string binary;
  for (int i = 0; i < 300; i++) {
    char c = static_cast<char>(i % 254 + 1);
    binary += c == '\n' ? 'x' : c;
  }
  ListFileRecord file;
  ListVolumeRecord volume;
  parse_list_line(binary.c_str(), &file, &volume);
  EXPECT_LE(std::strlen(file.path), 63u);
  EXPECT_EQ(file.path_cut, 1);
  std::string with_nul = file_line("C:\\X");
  with_nul[8] = 0;
  parse_list_line(with_nul.c_str(), &file, &volume);
  EXPECT_EQ(file.archive, 1);   // "12" cut after its "1"
  EXPECT_EQ(file.date, 0);
  EXPECT_STREQ(file.path, "");
}

TEST(ListRecord, CutAtNewline) {
  char two[] = "ab\ncd\n";
  EXPECT_EQ(cut_at_newline(two), 1);
  EXPECT_STREQ(two, "ab");
  char none[] = "abc";
  EXPECT_EQ(cut_at_newline(none), 0);
  EXPECT_STREQ(none, "abc");
}

}  // namespace
