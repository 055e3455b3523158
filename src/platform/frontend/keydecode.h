// Terminal input bytes -> PC-98 key codes. A pure function: the caller keeps
// the bytes that are not taken yet and tells the decoder when input paused
// (so that a lone ESC is the Esc key and not the start of a sequence).
//
//   printable ASCII         itself
//   UTF-8 non-ASCII         its Shift-JIS bytes (none when it has no CP932 form;
//                           U+00A5 YEN SIGN and U+203E OVERLINE give 5Ch and 7Eh,
//                           the PC-98 keyboard's yen and overline keys)
//   CR or LF                0Dh
//   Esc alone               1Bh
//   Backspace (08h or 7Fh)  08h
//   Tab                     09h
//   up / down / right / left  0Bh / 0Ah / 0Ch / 08h (ESC[A.., ESC O A.., any modifiers)
//   F10 (ESC[21~)           the keys of the current F10 definition
//   F12 (ESC[24~)           a host event (the disk overlay); no key
//   Ctrl-C                  03h (the keyboard takes it as a break)
//   other control bytes     themselves, as the PC-98 keyboard gives Ctrl+letter; 00h none
//   other sequences         dropped whole
// ESC followed by a byte that starts no sequence is the Esc key; the byte is
// decoded on its own.
#pragma once
#include <cstddef>
#include <cstdint>

enum { KEYDECODE_MAX_CODES = 16 };

// Events for the host, never seen by the program.
enum { KEY_HOST_NONE = 0, KEY_HOST_DISK_OVERLAY = 1 };

struct KeyDecodeResult {
  size_t consumed = 0;                  // input bytes taken
  uint8_t codes[KEYDECODE_MAX_CODES];   // key codes for the keyboard queue
  int count = 0;                        // how many of codes[] (0: dropped)
  int host_event = KEY_HOST_NONE;
};

// Return codes of keydecode_next.
enum {
  KEYDECODE_DONE = 0,   // `consumed` bytes were one key, one sequence or dropped bytes
  KEYDECODE_MORE = 1,   // the input starts an unfinished sequence: nothing taken; call
                        // again with more bytes, or with paused once input paused
  KEYDECODE_EMPTY = 2,  // no input
};

// Decodes the front of bytes[0..n). `paused`: no more input came for a while,
// so an unfinished sequence is complete as it is (a lone ESC is the Esc key,
// anything else unfinished is dropped). `f10` is the current F10 definition.
int keydecode_next(const uint8_t* bytes, size_t n, bool paused, const uint8_t f10[16],
                   KeyDecodeResult* out);

// The keys that F10 types for a 16-byte definition: when byte 0 is FEh, bytes
// 1-5 are the label on the function-key line and the keys are bytes 6-15;
// otherwise the keys are bytes 0-15. Up to the first 0 byte. Returns the count.
int keydecode_f10_keys(const uint8_t f10[16], uint8_t out[16]);
