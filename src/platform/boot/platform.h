// The emulated machine as a whole.
#pragma once

// Every platform module back in its state before machine_start (for tests).
void platform_reset_state();
