// STUB: to be replaced.
#include "platform/critical.h"
FarPtr dos_handler_address(CritHandler) { return FarPtr(); }
void dos_set_vector(uint8_t, FarPtr) {}
FarPtr dos_get_vector(uint8_t) { return FarPtr(); }
// Answers CRIT_FAIL for every drive and code, so callers never get CRIT_RETRY here.
int raise_critical_error(int, int, bool) { return CRIT_FAIL; }
void critical_reset_state() {}
