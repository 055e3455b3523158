// The CP932 tables of the name mapping (names.h), made by iconv when the
// program is built (cmake/cp932_gen.cc), so that no start of a program pays
// for them.
#pragma once
#include <cstdint>

// A code is a single byte (00h-FFh) or lead << 8 | trail (8140h and up).
enum : uint32_t {
  CP932_ROUND_TRIP = 0x80000000u,   // in cp932_forward: the code comes back the same through Unicode
};
enum : uint16_t {
  CP932_NO_CODE = 0xFFFF,           // in cp932_reverse: the code point has no CP932 form
};

// Code -> Unicode code point (0 when the code does not convert), with
// CP932_ROUND_TRIP set when CP932 -> UTF-8 -> CP932 gives the same code back.
extern const uint32_t cp932_forward[65536];
// BMP code point -> code, CP932_NO_CODE when there is none.
extern const uint16_t cp932_reverse[65536];
