// A stretch of work that a signal must not cut in two: velko-lha renames a
// finished member over its target and then writes its result, and a SIGTERM
// between the two would leave a restored file that its parent never hears
// of. While held, SIGTERM, SIGINT and SIGHUP wait; they are acted on at the
// release.
#pragma once

// Holds the ending signals (again while held: nothing more).
void signals_hold();
// Lets them through again (nothing when they are not held).
void signals_release();
void sighold_reset_state();
