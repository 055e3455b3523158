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

// True when `fd` (a watches' non-blocking descriptor: the folder indexes',
// the changer's) may have reports: a completion came since the last look,
// or nothing can tell. The first look for a descriptor arms its poll and
// says true. A few descriptors at once; beyond them every look says true.
bool watchready_pending(int fd);
// The descriptor is about to be closed: its poll is taken away (the next
// descriptor of that number is armed afresh at its first look).
void watchready_forget(int fd);
// The ring given back, every poll with it; the next look arms again.
void watchready_reset_state();
