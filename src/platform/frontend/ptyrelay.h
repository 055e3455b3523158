// The key relay of the pseudo-terminal that the terminal display gives the
// shell of the shell escape: terminal input bytes on their way to the child,
// with the F10 key (ESC [ 2 1 ~) replaced by the keys of the F10 definition
// (nothing replaced while F10 types no keys). A part of the F10 sequence at
// the end of the input is held back until the next call shows whether it is
// F10; `paused` (no input came for a while) lets it go as it is.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct PtyKeyRelay {
  std::string held;   // the start of a possible F10 sequence
};
std::string pty_relay_keys(PtyKeyRelay* relay, const uint8_t* bytes, size_t n, bool paused,
                           const uint8_t f10[16]);
