// Text streams over DOS handles, as a DOS C library gives them in text mode:
// CR LF on the disk is "\n" in the program, a Ctrl-Z ends the text, a line is
// read in pieces of the caller's buffer size, and tell/seek give positions
// that can be returned to.
#pragma once
#include <cstdint>

struct TextStream;

// mode "r" (read), "w" (create/truncate), "a" (append, created if missing),
// "r+" (read and write). nullptr on failure with *error the DOS error.
TextStream* ts_open(const char* path, const char* mode, int* error = nullptr);
// Reads at most size-1 bytes up to and including "\n" (CR LF becomes "\n"),
// terminates; nullptr at the end of the text or on an error.
char* ts_gets(char* buf, int size, TextStream* stream);
// Writes the text with "\n" as CR LF; 0, or -1 when the write failed or was
// short (a full disk).
int ts_puts(const char* text, TextStream* stream);
// Position of the next byte to read or write; -1 on error.
int32_t ts_tell(TextStream* stream);
// Moves to a position got from ts_tell; 0 or -1.
int ts_seek(TextStream* stream, int32_t position);
bool ts_error(TextStream* stream);
bool ts_eof(TextStream* stream);
// Flushes and closes; 0, or -1 when the last write failed.
int ts_close(TextStream* stream);
