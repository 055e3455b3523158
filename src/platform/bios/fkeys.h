// The function-key definitions that the PC-98 console driver keeps (int DCh,
// CL = 0Ch / 0Dh). Only F10 is kept: 16 bytes, as the program reads and
// writes them (FEh in byte 0: bytes 1-5 are the label, the rest the keys).
#pragma once
#include <cstdint>

void fkey_get_f10(uint8_t out[16]);
void fkey_set_f10(const uint8_t in[16]);
// int DCh CL = 0Ch (read) / 0Dh (set) for one function key, AX = its number
// (0Ah: F10), DS:DX = the 16-byte definition. 0, or 1 when the machine
// keeps no definition for that key (nothing read or changed).
enum { FKEY_F10 = 0x0A };
int intdc_get_fkey(int key, uint8_t buf[16]);
int intdc_set_fkey(int key, const uint8_t buf[16]);
// F10 back to 16 zero bytes.
void fkeys_reset_state();
