// DOS names (Shift-JIS / CP932 bytes) <-> host names (UTF-8).
//
// Every DOS name has exactly one host name and back: bytes 00h-1Fh and 7Fh,
// '%', bytes that do not convert, the NEC-only pairs (lead bytes 85h/86h) and
// pairs that do not come back the same through CP932 -> UTF-8 -> CP932 are
// written as %XX (upper-case hex, each byte of a pair). '/' (possible only as
// the stray byte after a lead byte) is escaped too, so a host name never
// holds a path separator.
#pragma once
#include <string>

// One DOS path component -> its host file name.
std::string dos_name_to_host(const std::string& sjis);
// A host file name -> its DOS name (%XX with upper-case hex decoded; any other
// '%' is a plain '%'). The exact inverse of dos_name_to_host. False when the
// name is not UTF-8, holds a character that has no CP932 form (U+00A5 and
// U+203E included: iconv would make them 5Ch and 7Eh) or would give a NUL
// byte; such a host file has no DOS name. The JIS forms that CP932 takes one
// way (U+301C for 8160h, U+2212, U+00A2, ...) are accepted.
bool host_name_to_dos(const std::string& utf8, std::string* sjis);
// Text (not a file name) for display: CP932 -> UTF-8, with the NEC-only rows
// decoded, a byte that does not convert giving U+FFFD.
std::string sjis_to_utf8(const std::string& sjis);
// UTF-8 text (a host command-line argument) -> Shift-JIS by the inverse of the
// name mapping (%XX decoded). False when a character has no CP932 form.
bool utf8_to_sjis(const std::string& utf8, std::string* sjis);
// Case-folded copy of a DOS name for case-insensitive comparison: ASCII a-z
// and full-width a-z (82 81h-82 9Ah) become upper case; double-byte
// characters are stepped over whole.
std::string dos_fold_case(const std::string& sjis);
