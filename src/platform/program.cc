// STUB: to be replaced.
#include "platform/program.h"
int resolve_program(const char*, ResolvedProgram*) { return 2; }
