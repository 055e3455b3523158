// One reset for the tests: every module of VELKO and of the machine back in
// its start state, through each module's own reset_state().
#pragma once

// The machine (platform_reset_state: no machine file, no display, memory
// cleared) and every VELKO module. A test that wants a machine starts it
// after this (Sandbox::start).
void reset_all_state();
// Every VELKO module only, the machine left as it is.
void reset_velko_state();
