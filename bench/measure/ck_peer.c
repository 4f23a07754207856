/* Concurrency Kit's SPSC ring (ck_ring_enqueue_spsc, ck_ring_dequeue_spsc) for
 * the hand-off benchmark, in C since its header is not valid C++: one ring per
 * size, allocated once, and the loops every peer runs (peers.cpp), retried at
 * once while full or empty, with the ring's calls inlined into them. Each value
 * travels in one pointer-sized entry. */
#include <ck_ring.h>
#include <stdint.h>
#include <stdlib.h>

#include "ck_peer.h"

struct bench_ck {
  ck_ring_t ring;
  ck_ring_buffer_t slots[];
};

struct bench_ck *bench_ck_new(unsigned slots) {
  /* The ring's state on a line of its own, the slots after it. */
  size_t bytes = sizeof(struct bench_ck) + slots * sizeof(ck_ring_buffer_t);
  struct bench_ck *q = aligned_alloc(64, (bytes + 63) / 64 * 64);
  if (q == NULL) {
    abort();
  }
  ck_ring_init(&q->ring, slots);
  return q;
}

int64_t bench_ck_produce(struct bench_ck *q, int32_t items, int32_t value) {
  int64_t full = 0;
  for (int32_t done = 0; done < items;) {
    if (ck_ring_enqueue_spsc(&q->ring, q->slots, (void *)(intptr_t)value)) {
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
    void *entry = NULL;
    if (ck_ring_dequeue_spsc(&q->ring, q->slots, &entry)) {
      ++done;
      sum += (int32_t)(intptr_t)entry;
    } else {
      ++empty;
    }
  }
  *failures += empty;
  return sum;
}

int64_t bench_ck_fill(struct bench_ck *q) {
  int64_t held = 0;
  while (ck_ring_enqueue_spsc(&q->ring, q->slots, (void *)(intptr_t)1)) {
    ++held;
  }
  void *entry = NULL;
  while (ck_ring_dequeue_spsc(&q->ring, q->slots, &entry)) {
  }
  return held;
}
