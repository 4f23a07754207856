/* Concurrency Kit's SPSC ring as the benchmark runs it (ck_ring_loops.c). */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct bench_ck;
/* A ring of `slots` entries (a power of two), room for slots - 1 values. */
struct bench_ck *bench_ck_new(unsigned slots);
/* Adds `items` values; returns the attempts that found the ring full. */
int64_t bench_ck_produce(struct bench_ck *q, int32_t items, int32_t value);
/* Removes `items` values; returns their sum, adding the attempts that found the
 * ring empty to *failures. */
int64_t bench_ck_consume(struct bench_ck *q, int32_t items, int64_t *failures);

/* One add, or one remove into *value: 1 when it succeeded, 0 on a full (empty)
 * ring. */
int bench_ck_add(struct bench_ck *q, int32_t value);
int bench_ck_remove(struct bench_ck *q, int32_t *value);

/* Fills the empty ring from this thread until an add fails, empties it again, and
 * returns how many values it held. */
int64_t bench_ck_fill(struct bench_ck *q);

#ifdef __cplusplus
}
#endif
