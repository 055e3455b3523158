// STUB: to be replaced.
#include "platform/zdrive.h"
const std::string* zdrive_file(const std::string&) { return nullptr; }
std::string zdrive_name(const std::string&) { return ""; }
// Zero, so a loop bounded by this count asks for no names.
int zdrive_file_count() { return 0; }
const char* zdrive_file_name(int) { return ""; }
