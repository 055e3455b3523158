// STUB: to be replaced.
#include "platform/textstream.h"
// Null for every name, with the int behind the third parameter left unwritten.
TextStream* ts_open(const char*, const char*, int*) { return nullptr; }
char* ts_gets(char*, int, TextStream*) { return nullptr; }
int ts_puts(const char*, TextStream*) { return -1; }
int32_t ts_tell(TextStream*) { return -1; }
int ts_seek(TextStream*, int32_t) { return -1; }
bool ts_error(TextStream*) { return true; }
// True from the start, as ts_error is.
bool ts_eof(TextStream*) { return true; }
int ts_close(TextStream*) { return -1; }
