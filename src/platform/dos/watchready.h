// Whether the folder watches have something to read, asked without a host
// call: a ring shared with the kernel (io_uring) holds a standing poll of
// the watches' descriptor, and the kernel puts a completion in it whenever
// a report is queued, before the call that queued it returns (a change of
// this process's own) or at once for another process's. Looking at the ring
// is a read of memory; the descriptor is read only when it says so.
//
// Where the host gives no such ring (an older kernel, io_uring switched
// off), and in a child made by fork (the kernel completes the poll for the
// process that asked), every look says "read it".
#pragma once

// True when `fd` (the watches' non-blocking descriptor) may have reports:
// a completion came since the last look, or nothing can tell. The first
// look for a descriptor arms the poll and says true.
bool watchready_pending(int fd);
// The ring given back (the descriptor is being closed); the next look arms
// again.
void watchready_reset_state();
