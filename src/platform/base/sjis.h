// Shift-JIS bytes as the machine sees them: the one test for a lead byte and
// for a trail byte, and the path split that never takes a trail byte 5Ch
// ("\" inside ソ or 表) for a separator. Everything of the machine that steps
// through Shift-JIS text uses these.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// True for a lead byte of a double-byte character: 81h-9Fh and E0h-FCh.
// (Here, so that the loops over every byte of a name compile it in.)
inline bool sjis_lead(uint8_t byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }
// True for a byte that can follow a lead byte: 40h-7Eh and 80h-FCh.
inline bool sjis_trail(uint8_t byte) { return byte >= 0x40 && byte <= 0xFC && byte != 0x7F; }
// The bytes of the character that starts at text[i] (i < text.size()): 2 for
// a lead byte with a byte after it, else 1.
inline size_t sjis_char_size(const std::string& text, size_t i) {
  return sjis_lead(uint8_t(text[i])) && i + 1 < text.size() ? 2 : 1;
}
// A DOS path cut at every "\" and "/" that is a character of its own; empty
// pieces are kept ("C:\A\" gives "C:", "A", "").
std::vector<std::string> sjis_split_path(const std::string& path);
// The directory of a DOS path given without its drive ("\A\.\B\..\C" gives
// "\A\C", "" gives "\"): "." and ".." resolved the DOS way (".." at the root
// stays at the root), both separators taken.
std::string sjis_clean_directory(const std::string& path);
