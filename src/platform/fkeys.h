// The function-key definitions that the PC-98 console driver keeps (int DCh,
// CL = 0Ch / 0Dh). Only F10 is kept: 16 bytes, as the program reads and
// writes them (FEh in byte 0: bytes 1-5 are the label, the rest the keys).
#pragma once
#include <cstdint>

void fkey_get_f10(uint8_t out[16]);
void fkey_set_f10(const uint8_t in[16]);
// F10 back to 16 zero bytes.
void fkeys_reset_state();
