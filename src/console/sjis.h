// Shift-JIS aware searches and upper-casing. Paths and file specifications
// are searched for "\\", ".", ":", "*" and "?" only through these, so that a
// trail byte with the value of an ASCII character (5Ch above all) never
// counts as that character. Characters are compared as 16-bit values: a
// single byte as itself, a double-byte character as lead * 256 + trail. A
// lead byte directly followed by the terminator matches nothing and ends
// every scan.
#pragma once
#include <cstdint>

// True for 81h-9Fh and E0h-FCh.
bool sjis_is_lead_byte(uint8_t byte);
// The first character equal to ch, or nullptr.
char* sjis_strchr(char* text, uint16_t ch);
const char* sjis_strchr(const char* text, uint16_t ch);
// The last character equal to ch, or nullptr.
char* sjis_strrchr(char* text, uint16_t ch);
const char* sjis_strrchr(const char* text, uint16_t ch);
// The first character of text equal to one of the characters of set, or nullptr.
char* sjis_strpbrk(char* text, const char* set);
const char* sjis_strpbrk(const char* text, const char* set);
// Upper-cases ASCII a-z and full-width a-z (82 81h-82 9Ah) in place; returns text.
char* sjis_strupr(char* text);
