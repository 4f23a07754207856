// One-slot-free circular FIFO; positions always inside buffer[0, BUFFER_SLOTS).
// empty: wp == rp   full: next(wp) == rp   0 is never stored (it means "empty").
// The calling rules and the initialisation are in ring.h.
//
// Lock-free for one adder and one remover: myadd alone stores wp, myremove alone
// stores rp, each once per successful call and already wrapped, so neither side
// ever sees the position one past the last slot.
//   wp: release in myadd    -> acquire in myremove  (slot written before it is read)
//   rp: release in myremove -> acquire in myadd     (slot read before it is reused)
// Each side loads its own position relaxed: only it ever stores that position.
#include "ring.h"

static_assert(BUFFER_SLOTS >= 2, "one slot always stays free");
static_assert(std::atomic<std::int32_t *>::is_always_lock_free);

// The slots begin a cache line, and start begins the line after the last slot,
// with wp and rp beside it: the positions share one line, and no slot shares it.
// Stated here so that every build (and the benchmark's copies) gets this layout
// rather than whatever the linker happens to choose.
alignas(64) std::int32_t buffer[BUFFER_SLOTS];
alignas(64) std::int32_t *start;
std::atomic<std::int32_t *> wp;
std::atomic<std::int32_t *> rp;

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
