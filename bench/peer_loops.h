// The loops every peer shares: retry at once while full or empty (a blocking
// peer's calls wait instead and always succeed), on one static queue object;
// identical instances get loops of their own. Count() is how many values the
// calling thread moves: ITEMS_PER_WORKER, or in the threads suite the thread's
// share.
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
