// STUB: to be replaced.
#include "platform/memory.h"
// Reads give zero at every address, and writes are discarded.
uint8_t mem_read8(uint16_t, uint16_t) { return 0; }
void mem_write8(uint16_t, uint16_t, uint8_t) {}
uint16_t mem_read16(uint16_t, uint16_t) { return 0; }
void mem_write16(uint16_t, uint16_t, uint16_t) {}
// Null for every address; check before dereferencing.
uint8_t* mem_pointer(uint16_t, uint16_t, size_t) { return nullptr; }
void memory_reset_state() {}
