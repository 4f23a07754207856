// The loops every peer shares: retry at once while full or empty (a blocking
// peer's calls wait instead and always succeed), on one static queue object;
// identical instances get loops of their own. Count() is how many values the
// calling thread moves: ITEMS_PER_WORKER, or in the threads suite the thread's
// share. And oneTBB's bounded queue, which both suites run.
#pragma once

#include <cstdint>

#include "contestants.h"

constexpr std::int32_t items_per_worker() { return ITEMS_PER_WORKER; }

template <class Queue, Queue &queue, std::int32_t (*Count)() = items_per_worker> struct PeerLoops {
  static void reset() {}

  static std::int64_t produce() {
    std::int64_t full = 0;
    const std::int32_t count = Count();
    for (std::int32_t done = 0; done < count;) {
      if (queue.try_push(ITEM_VALUE)) {
        ++done;
      } else {
        ++full;
      }
    }
    return full;
  }

  static std::int64_t consume(std::int64_t *failures) {
    std::int64_t sum = 0;
    std::int64_t empty = 0;
    const std::int32_t count = Count();
    for (std::int32_t done = 0; done < count;) {
      std::int32_t value = 0;
      if (queue.try_pop(value)) {
        ++done;
        sum += value;
      } else {
        ++empty;
      }
    }
    *failures += empty;
    return sum;
  }
};

#if BENCH_TBB
#include <oneapi/tbb/concurrent_queue.h>

template <std::size_t Capacity> struct TbbBounded {
  tbb::concurrent_bounded_queue<std::int32_t> q;
  TbbBounded() { q.set_capacity(static_cast<std::ptrdiff_t>(Capacity)); }
  bool try_push(std::int32_t v) {
    q.push(v); // waits while full
    return true;
  }
  bool try_pop(std::int32_t &v) {
    q.pop(v); // waits while empty
    return true;
  }
};
#endif
