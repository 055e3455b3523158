// STUB: to be replaced.
#include "platform/names.h"
std::string dos_name_to_host(const std::string& s) { return s; }
// Copies the bytes unchanged and returns true for every input.
bool host_name_to_dos(const std::string& u, std::string* s) { *s = u; return true; }
std::string sjis_to_utf8(const std::string& s) { return s; }
bool utf8_to_sjis(const std::string& u, std::string* s) { *s = u; return true; }
// Case is kept, so "a" and "A" compare as different.
std::string dos_fold_case(const std::string& s) { return s; }
