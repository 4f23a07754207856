// mutexbench's exchange loops: one lock of mutex, one ring call and one unlock
// per attempt, no output, no allocation; a full or empty ring is a counted
// failure followed at once by another attempt. workers.cpp runs them in its
// threads; the hand-off benchmark runs the same code on its own build of the ring,
// with pthread_mutex_t and the lock calls rebound to other kinds of lock: call
// them unqualified.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <limits>

#include "items.h"
#include "ring.h"

extern pthread_mutex_t mutex;

// Counts one failed attempt. A stalled partner lets failures pile up by millions
// a second, so the count stops at the largest 32-bit value (read as "at least
// this many") instead of overflowing.
inline void count_failure(std::int32_t &failures) {
  if (failures < std::numeric_limits<std::int32_t>::max()) {
    ++failures;
  }
}

// Adds ITEMS_PER_WORKER values of ITEM_VALUE; returns their sum, and in failures
// the attempts that found the ring full.
inline std::int32_t produce_all(std::int32_t &failures) {
  std::int32_t done = 0;
  std::int32_t sum = 0;
  while (done < ITEMS_PER_WORKER) {
    pthread_mutex_lock(&mutex);
    if (myadd(ITEM_VALUE) != 0) {
      ++done;
      sum += ITEM_VALUE;
    } else {
      count_failure(failures);
    }
    pthread_mutex_unlock(&mutex);
  }
  return sum;
}

// Removes ITEMS_PER_WORKER values; returns their sum, and in failures the
// attempts that found the ring empty.
inline std::int32_t consume_all(std::int32_t &failures) {
  std::int32_t done = 0;
  std::int32_t sum = 0;
  while (done < ITEMS_PER_WORKER) {
    pthread_mutex_lock(&mutex);
    const std::int32_t value = myremove();
    if (value != 0) {
      ++done;
      sum += value;
    } else {
      count_failure(failures);
    }
    pthread_mutex_unlock(&mutex);
  }
  return sum;
}
