/*
 * Joins the bytes held from the previous call to the new ones and copies them out, swapping each
 * complete F10 sequence for the definition's keys. What is held belongs to one input stream, so
 * each stream needs its own relay, fed in order.
 */
#include "platform/frontend/ptyrelay.h"

#include "platform/frontend/keydecode.h"

namespace {

const char kF10Sequence[] = "\x1b[21~";
const size_t kF10Length = sizeof kF10Sequence - 1;

}  // namespace

std::string pty_relay_keys(PtyKeyRelay* relay, const uint8_t* bytes, size_t n, bool paused,
                           const uint8_t f10[16]) {
  std::string data = relay->held;
  data.append(reinterpret_cast<const char*>(bytes), n);
  relay->held.clear();
  uint8_t keys[16];
  const int key_count = keydecode_f10_keys(f10, keys);
  std::string out;
  size_t i = 0;
  while (i < data.size()) {
    if (data[i] != '\x1b') {
      out += data[i++];
      continue;
    }
    const size_t left = data.size() - i;
    if (left >= kF10Length && data.compare(i, kF10Length, kF10Sequence) == 0) {
      if (key_count > 0)
        out.append(reinterpret_cast<const char*>(keys), size_t(key_count));
      else
        out.append(kF10Sequence, kF10Length);
      i += kF10Length;
      continue;
    }
    // ESC [ 2 at the end waits here, while ESC [ A matches no beginning of F10 and goes out byte
    // by byte.
    if (!paused && left < kF10Length && data.compare(i, left, kF10Sequence, left) == 0) {
      relay->held = data.substr(i);   // it may still become F10
      break;
    }
    out += data[i++];
  }
  return out;
}
