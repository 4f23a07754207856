/* Concurrency Kit's SPSC ring (ck_ring_enqueue_spsc, ck_ring_dequeue_spsc) for
 * the hand-off benchmark, in C since its header is not valid C++: one ring per
 * size, allocated once, and the loops every peer runs (peers.cpp), retried at
 * once while full or empty, with the ring's calls inlined into them. Each value
 * travels in a 4-byte entry of the ring's typed interface (CK_RING_PROTOTYPE),
 * as the programs' slots hold it, not in a pointer-sized one. ck_ring.cpp beside
 * it wraps it; without the header (Debian libck-dev) both compile to nothing. */
#if __has_include(<ck_ring.h>)
#include <ck_ring.h>
#include <stdint.h>
#include <stdlib.h>

#include "ck_ring_loops.h"

struct bench_entry {
  int32_t value;
};
CK_RING_PROTOTYPE(entry, bench_entry)

struct bench_ck {
  ck_ring_t ring;
  struct bench_entry slots[];
};

struct bench_ck *bench_ck_new(unsigned slots) {
  /* The ring's state on a line of its own, the slots after it. */
  size_t bytes = sizeof(struct bench_ck) + slots * sizeof(struct bench_entry);
  struct bench_ck *q = aligned_alloc(64, (bytes + 63) / 64 * 64);
  if (q == NULL) {
    abort();
  }
  ck_ring_init(&q->ring, slots);
  return q;
}

int64_t bench_ck_produce(struct bench_ck *q, int32_t items, int32_t value) {
  int64_t full = 0;
  struct bench_entry entry = {value};
  for (int32_t done = 0; done < items;) {
    if (ck_ring_enqueue_spsc_entry(&q->ring, q->slots, &entry)) {
      ++done;
    } else {
      ++full;
    }
  }
  return full;
}

int64_t bench_ck_consume(struct bench_ck *q, int32_t items, int64_t *failures) {
  int64_t sum = 0;
  int64_t empty = 0;
  for (int32_t done = 0; done < items;) {
    struct bench_entry entry;
    if (ck_ring_dequeue_spsc_entry(&q->ring, q->slots, &entry)) {
      ++done;
      sum += entry.value;
    } else {
      ++empty;
    }
  }
  *failures += empty;
  return sum;
}

int bench_ck_add(struct bench_ck *q, int32_t value) {
  struct bench_entry entry = {value};
  return ck_ring_enqueue_spsc_entry(&q->ring, q->slots, &entry) ? 1 : 0;
}

int bench_ck_remove(struct bench_ck *q, int32_t *value) {
  struct bench_entry entry;
  if (!ck_ring_dequeue_spsc_entry(&q->ring, q->slots, &entry)) {
    return 0;
  }
  *value = entry.value;
  return 1;
}

int64_t bench_ck_fill(struct bench_ck *q) {
  int64_t held = 0;
  struct bench_entry entry = {1};
  while (ck_ring_enqueue_spsc_entry(&q->ring, q->slots, &entry)) {
    ++held;
  }
  while (ck_ring_dequeue_spsc_entry(&q->ring, q->slots, &entry)) {
  }
  return held;
}
#else
typedef int bench_ck_missing; /* a translation unit may not be empty */
#endif
