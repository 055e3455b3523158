// The catalogue's texts as Shift-JIS: this file alone is compiled with
// -fexec-charset=CP932, so that GCC turns each UTF-8 literal of texts.h into
// its CP932 bytes.
#include "core/texts.h"

#define VELKO_DEFINE_TEXT(name, text) const char name[] = text;
VELKO_TEXTS(VELKO_DEFINE_TEXT)
#undef VELKO_DEFINE_TEXT
