// The standing poll of the folder watches' descriptor in a ring shared
// with the kernel.
#include "platform/dos/watchready.h"

#include <linux/io_uring.h>
#include <poll.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

#include "platform/base/resets.h"

namespace {

enum { kEntries = 8 };

struct Ring {
  int fd = -1;          // the ring's own descriptor
  int watched = -1;     // the descriptor polled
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

// Submits the standing poll of r.watched; false when the kernel refused.
bool submit_poll(Ring& r) {
  const unsigned tail = *r.sq_tail;
  const unsigned at = tail & *r.sq_mask;
  io_uring_sqe* sqe = static_cast<io_uring_sqe*>(r.sqes) + at;
  std::memset(sqe, 0, sizeof *sqe);
  sqe->opcode = IORING_OP_POLL_ADD;
  sqe->fd = r.watched;
  sqe->poll32_events = POLLIN;
  sqe->len = IORING_POLL_ADD_MULTI;
  sqe->user_data = 1;
  r.sq_array[at] = at;
  store_release(r.sq_tail, tail + 1);
  return syscall(__NR_io_uring_enter, r.fd, 1, 0, 0, nullptr, 0) == 1;
}

// Makes the ring and arms it for `fd`; false when the host has none.
bool arm(Ring& r, int fd) {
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
  r.watched = fd;
  return submit_poll(r);
}

}  // namespace

bool watchready_pending(int fd) {
  static const bool registered = pthread_atfork(nullptr, nullptr, on_fork_child) == 0;
  if (!registered || g_forked || g_ring.broken) return true;
  if (g_ring.watched != fd) {
    unmap(g_ring);
    if (!arm(g_ring, fd)) {
      unmap(g_ring);
      g_ring.broken = true;
    }
    return true;
  }
  bool ended = false, any = false;
  for (int round = 0; round < 64; round++) {
    unsigned head = *g_ring.cq_head;
    const unsigned tail = load_acquire(g_ring.cq_tail);
    for (; head != tail; head++) {
      const io_uring_cqe& c = g_ring.cqes[head & *g_ring.cq_mask];
      any = true;
      if (c.res < 0) ended = g_ring.broken = true;   // the poll failed: read every time
      if (!(c.flags & IORING_CQE_F_MORE)) ended = true;
    }
    store_release(g_ring.cq_head, tail);
    // Completions that found the ring full wait in the kernel, and so does
    // every later one until they are fetched.
    if (!(load_acquire(g_ring.sq_flags) & IORING_SQ_CQ_OVERFLOW)) break;
    if (syscall(__NR_io_uring_enter, g_ring.fd, 0, 0, IORING_ENTER_GETEVENTS, nullptr, 0) < 0) {
      g_ring.broken = true;
      break;
    }
  }
  if (!any && !g_ring.broken) return false;
  // The kernel ended the standing poll (its completions overflowed the
  // ring, or it failed): armed again, or given up.
  if (ended && !g_ring.broken && !submit_poll(g_ring)) g_ring.broken = true;
  if (g_ring.broken) {
    unmap(g_ring);
    g_ring.broken = true;
  }
  return true;
}

void watchready_reset_state() {
  // A child made by fork closes its copy of the parent's ring and may make
  // its own.
  unmap(g_ring);
  g_forked = false;
}

RESET_REGISTER(watchready_reset_state, RESET_STAGE_MACHINE);
