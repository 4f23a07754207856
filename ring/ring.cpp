// One-slot-free circular FIFO; positions always inside buffer[0, BUFFER_SLOTS).
// empty: wp == rp   full: next(wp) == rp   0 is never stored (it means "empty").
// The calling rules and the initialisation are in ring.h.
//
// Lock-free for one adder and one remover: myadd alone stores wp, myremove alone
// stores rp, each once per successful call and already wrapped, so neither side
// ever sees the position one past the last slot.
//
// Orderings, under the C++20 rules: a release sequence continues only through
// read-modify-write operations, and the ring has none, so an acquire load
// synchronizes with exactly the store whose value it reads. Every store of a
// position is therefore release: whichever one the other side happens to read
// must carry everything that side may now touch.
//   wp.store(next), release, in myadd: the slot just written, and every slot
//       written before it, happen before myremove reads any of them.
//   wp.store(start), release, in myadd (the wrap): the same, the last slot
//       included.
//   rp.store(next), release, in myremove: the slot just read, and every slot read
//       before it, are read before myadd writes any of them again.
//   rp.store(start), release, in myremove (the wrap): the same, the last slot
//       included. The adder's load of rp may skip earlier values and read this
//       one first; it may then write every slot but the last, so this store alone
//       orders the reads made since the last store the adder synchronized with.
//   rp.load, acquire, in myadd: takes the remover's reads along (the two rp
//       stores above) before writing a slot.
//   wp.load, acquire, in myremove: takes the adder's writes along (the two wp
//       stores above) before reading a slot.
// Each side loads its own position relaxed: only it ever stores that position.
// tests/model/ring_model.cpp checks every one of these by model checking under
// the C++20 rule. ThreadSanitizer cannot see the rp wrap store made relaxed: it
// models the older rule, under which a later plain store of the releasing thread
// continues the release sequence of rp's previous store, which already orders
// every read the adder may then overwrite. Nor can a run on x86, where a
// thread's stores become visible in program order and none passes an earlier load.
// The patches of bench/shapes/ change this text and tests/CMakeLists.txt reads
// pieces of it; configuration stops, naming the patch or the piece, when one no
// longer fits.
#include "ring.h"

static_assert(BUFFER_SLOTS >= 2, "one slot always stays free");
static_assert(std::atomic<std::int32_t *>::is_always_lock_free);

// alignas fixes alignment only: the slots begin a cache line and start begins
// one, so no slot shares start's line. The order of the globals and what else
// lands near them are the compiler's and the linker's choice (the programs are
// linked with LTO); wp and rp, defined right after start, share its line in the
// builds bench/sweep.py checks, and each sweep records both programs' layout.
alignas(64) std::int32_t buffer[BUFFER_SLOTS];
alignas(64) std::int32_t *start;
std::atomic<std::int32_t *> wp;
std::atomic<std::int32_t *> rp;

void ring_init() {
  start = buffer;
  wp = start;
  rp = start;
}

std::int32_t myadd(std::int32_t value) {
  std::int32_t *const r = rp.load(std::memory_order_acquire);
  std::int32_t *const w = wp.load(std::memory_order_relaxed); // only myadd stores wp

  // Full when the slot after w is r. w + 1 is at most one past the last slot, so
  // the first test stays inside the array; the wrapped case (w on the last slot, r
  // on the first) is asked as a distance, never as r + (BUFFER_SLOTS - 1).
  if (r == w + 1 || w - r == BUFFER_SLOTS - 1) {
    return 0;
  }
  *w = value;

  // The wrap is its own store site so that the common path publishes w + 1 without
  // waiting on a load of start.
  std::int32_t *const next = w + 1;
  if (next == start + BUFFER_SLOTS) [[unlikely]] {
    wp.store(start, std::memory_order_release);
  } else {
    wp.store(next, std::memory_order_release);
  }
  return 1;
}

std::int32_t myremove() {
  std::int32_t *const w = wp.load(std::memory_order_acquire);
  std::int32_t *const r = rp.load(std::memory_order_relaxed); // only myremove stores rp
  if (w == r) {
    return 0;
  }
  const std::int32_t value = *r;

  std::int32_t *const next = r + 1;
  if (next == start + BUFFER_SLOTS) [[unlikely]] {
    rp.store(start, std::memory_order_release);
  } else {
    rp.store(next, std::memory_order_release);
  }
  return value;
}
