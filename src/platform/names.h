// DOS names (Shift-JIS / CP932 bytes) <-> host names (UTF-8).
//
// Every DOS name has exactly one host name and back: bytes 00h-1Fh and 7Fh,
// '%', bytes that do not convert, the NEC-only pairs (lead bytes 85h/86h) and
// pairs that do not come back the same through CP932 -> UTF-8 -> CP932 are
// written as %XX (upper-case hex).
#pragma once
#include <string>

// One DOS path component -> its host file name.
std::string dos_name_to_host(const std::string& sjis);
// A host file name -> its DOS name (%XX decoded). False when the name holds a
// character that has no CP932 form (such a host file has no DOS name).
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
