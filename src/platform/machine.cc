// STUB: to be replaced.
#include "platform/machine.h"
MachineConfig machine;
int machine_parse(const std::string&, const std::string&, std::string*) { return 2; }
int machine_load(std::string*) { return 0; }
void machine_set_default(const std::string&) {}
void machine_start() {}
bool machine_dos_arguments(int, char**, std::vector<std::string>*, std::string*) { return true; }
void machine_reset_state() { machine = MachineConfig(); }
