// The standing polls of the watches' descriptors in a ring shared with the
// kernel.
#include "platform/dos/watchready.h"

#include <linux/io_uring.h>
#include <poll.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "platform/base/resets.h"

namespace {

enum { kEntries = 8, kPolls = 4 };

// One descriptor with its standing poll. Its completions carry the slot and
// the slot's generation, so that one that comes late for a descriptor given
// back is not taken for its successor's.
struct Poll {
  int fd = -1;
  unsigned generation = 0;
  bool armed = false;     // the standing poll is in the kernel
  bool pending = false;   // a completion came since the last look
  bool failed = false;    // the kernel refused the poll: every look says true
};

struct Ring {
  int fd = -1;          // the ring's own descriptor
  bool broken = false;  // no ring on this host: every look says true
  void* sq = nullptr;
  size_t sq_size = 0;
  void* cq = nullptr;   // the same mapping as sq where the kernel shares them
  size_t cq_size = 0;
  void* sqes = nullptr;
  size_t sqes_size = 0;
  unsigned* sq_tail = nullptr;
  unsigned* sq_flags = nullptr;
  unsigned* sq_mask = nullptr;
  unsigned* sq_array = nullptr;
  unsigned* cq_head = nullptr;
  unsigned* cq_tail = nullptr;
  unsigned* cq_mask = nullptr;
  io_uring_cqe* cqes = nullptr;
  Poll polls[kPolls];
};

Ring g_ring;
// Set in a child made by fork: the ring is its parent's.
volatile bool g_forked = false;

void on_fork_child() { g_forked = true; }

void unmap(Ring& r) {
  if (r.sqes) munmap(r.sqes, r.sqes_size);
  if (r.cq && r.cq != r.sq) munmap(r.cq, r.cq_size);
  if (r.sq) munmap(r.sq, r.sq_size);
  if (r.fd >= 0) close(r.fd);
  r = Ring{};
}

unsigned load_acquire(const unsigned* p) { return __atomic_load_n(p, __ATOMIC_ACQUIRE); }

void store_release(unsigned* p, unsigned v) { __atomic_store_n(p, v, __ATOMIC_RELEASE); }

uint64_t tag(const Ring& r, int slot) { return (uint64_t(r.polls[slot].generation) << 8) | unsigned(slot + 1); }

// Submits one request made by `fill`; false when the kernel refused it.
template <typename F>
bool submit(Ring& r, F fill) {
  const unsigned tail = *r.sq_tail;
  const unsigned at = tail & *r.sq_mask;
  io_uring_sqe* sqe = static_cast<io_uring_sqe*>(r.sqes) + at;
  std::memset(sqe, 0, sizeof *sqe);
  fill(sqe);
  r.sq_array[at] = at;
  store_release(r.sq_tail, tail + 1);
  return syscall(__NR_io_uring_enter, r.fd, 1, 0, 0, nullptr, 0) == 1;
}

// The standing poll of a slot's descriptor.
bool submit_poll(Ring& r, int slot) {
  return submit(r, [&](io_uring_sqe* sqe) {
    sqe->opcode = IORING_OP_POLL_ADD;
    sqe->fd = r.polls[slot].fd;
    sqe->poll32_events = POLLIN;
    sqe->len = IORING_POLL_ADD_MULTI;
    sqe->user_data = tag(r, slot);
  });
}

// Makes the ring; false when the host has none.
bool make_ring(Ring& r) {
  io_uring_params p;
  std::memset(&p, 0, sizeof p);
  p.flags = IORING_SETUP_CQSIZE;
  p.cq_entries = 64;
  const long rfd = syscall(__NR_io_uring_setup, kEntries, &p);
  if (rfd < 0) return false;
  r.fd = static_cast<int>(rfd);
  if (!(p.features & IORING_FEAT_SINGLE_MMAP) || !(p.features & IORING_FEAT_NODROP)) return false;
  r.sq_size = p.sq_off.array + p.sq_entries * sizeof(unsigned);
  r.cq_size = p.cq_off.cqes + p.cq_entries * sizeof(io_uring_cqe);
  if (r.cq_size > r.sq_size) r.sq_size = r.cq_size;
  r.cq_size = r.sq_size;
  void* sq = mmap(nullptr, r.sq_size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, r.fd,
                  IORING_OFF_SQ_RING);
  if (sq == MAP_FAILED) return false;
  r.sq = r.cq = sq;
  r.sqes_size = p.sq_entries * sizeof(io_uring_sqe);
  void* sqes = mmap(nullptr, r.sqes_size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, r.fd,
                    IORING_OFF_SQES);
  if (sqes == MAP_FAILED) return false;
  r.sqes = sqes;
  char* s = static_cast<char*>(sq);
  r.sq_tail = reinterpret_cast<unsigned*>(s + p.sq_off.tail);
  r.sq_mask = reinterpret_cast<unsigned*>(s + p.sq_off.ring_mask);
  r.sq_flags = reinterpret_cast<unsigned*>(s + p.sq_off.flags);
  r.sq_array = reinterpret_cast<unsigned*>(s + p.sq_off.array);
  r.cq_head = reinterpret_cast<unsigned*>(s + p.cq_off.head);
  r.cq_tail = reinterpret_cast<unsigned*>(s + p.cq_off.tail);
  r.cq_mask = reinterpret_cast<unsigned*>(s + p.cq_off.ring_mask);
  r.cqes = reinterpret_cast<io_uring_cqe*>(s + p.cq_off.cqes);
  return true;
}

// Takes every completion there is into the slots' flags; false when the
// ring broke.
bool harvest(Ring& r) {
  for (int round = 0; round < 64; round++) {
    unsigned head = *r.cq_head;
    const unsigned tail = load_acquire(r.cq_tail);
    for (; head != tail; head++) {
      const io_uring_cqe& c = r.cqes[head & *r.cq_mask];
      const unsigned slot = unsigned(c.user_data & 0xFF);
      if (slot == 0 || slot > kPolls) continue;   // a removal's own answer
      Poll& p = r.polls[slot - 1];
      if (p.fd < 0 || (c.user_data >> 8) != p.generation) continue;   // for one given back
      p.pending = true;
      if (c.res < 0) p.failed = true;             // the poll failed: read every time
      if (!(c.flags & IORING_CQE_F_MORE)) p.armed = false;
    }
    store_release(r.cq_head, tail);
    // Completions that found the ring full wait in the kernel, and so does
    // every later one until they are fetched.
    if (!(load_acquire(r.sq_flags) & IORING_SQ_CQ_OVERFLOW)) return true;
    if (syscall(__NR_io_uring_enter, r.fd, 0, 0, IORING_ENTER_GETEVENTS, nullptr, 0) < 0) return false;
  }
  return true;
}

}  // namespace

bool watchready_pending(int fd) {
  static const bool registered = pthread_atfork(nullptr, nullptr, on_fork_child) == 0;
  if (!registered || g_forked || g_ring.broken || fd < 0) return true;
  if (g_ring.fd < 0 && !make_ring(g_ring)) {
    unmap(g_ring);
    g_ring.broken = true;
    return true;
  }
  if (!harvest(g_ring)) {
    unmap(g_ring);
    g_ring.broken = true;
    return true;
  }
  int slot = -1, free_slot = -1;
  for (int i = 0; i < kPolls; i++) {
    if (g_ring.polls[i].fd == fd) slot = i;
    if (g_ring.polls[i].fd < 0 && free_slot < 0) free_slot = i;
  }
  if (slot < 0) {
    // The first look arms it; with every slot taken, it is read every time.
    if (free_slot < 0) return true;
    slot = free_slot;
    Poll& p = g_ring.polls[slot];
    const unsigned generation = p.generation + 1;
    p = Poll{};
    p.fd = fd;
    p.generation = generation & 0xFFFFFF;
    p.pending = true;
  }
  Poll& p = g_ring.polls[slot];
  if (p.failed) return true;
  // The kernel ended the standing poll (its completions overflowed the
  // ring): armed again, and this look says true.
  if (!p.armed) {
    p.pending = true;
    p.armed = submit_poll(g_ring, slot);
    if (!p.armed) p.failed = true;
  }
  const bool pending = p.pending;
  p.pending = false;
  return pending;
}

void watchready_forget(int fd) {
  if (g_ring.fd < 0 || g_forked) return;
  for (int i = 0; i < kPolls; i++) {
    Poll& p = g_ring.polls[i];
    if (p.fd != fd) continue;
    // The kernel holds the descriptor's file while the poll stands: it is
    // taken away, so that the file is let go when it is closed.
    if (p.armed)
      submit(g_ring, [&](io_uring_sqe* sqe) {
        sqe->opcode = IORING_OP_POLL_REMOVE;
        sqe->fd = -1;
        sqe->addr = tag(g_ring, i);
        sqe->user_data = 0;
      });
    const unsigned generation = p.generation;
    p = Poll{};
    p.generation = generation;
  }
}

void watchready_reset_state() {
  // A child made by fork closes its copy of the parent's ring and may make
  // its own.
  unmap(g_ring);
  g_forked = false;
}

RESET_REGISTER(watchready_reset_state, RESET_STAGE_MACHINE);
