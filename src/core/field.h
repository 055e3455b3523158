// Text fields of VELKO: zero-terminated Shift-JIS texts in buffers of a
// fixed size (64 bytes for paths and settings), filled on whole characters
// only, so that a field never ends in half a double-byte character.
#pragma once

#include "core/settings.h"

// Copies text into a 64-byte field, cut on a Shift-JIS character boundary
// so that at most 63 bytes and never half a double-byte character remain.
void copy_field(char* field, const char* text);
// The same with a limit of its own: at most `limit` bytes, whole characters
// only; field and text may be the same buffer. Returns the length stored.
int copy_text(char* field, const char* text, int limit);
// Bytes of the character at p: 2 for a lead byte with a trail byte, 1 for
// any other byte (also a lead byte just before the terminator), 0 at the end.
int text_char_length(const char* p);
// True when the last character of text is a backslash; a double-byte
// character whose trail byte is 5Ch is not one.
bool ends_in_backslash(const char* text);
