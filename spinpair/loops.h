// spinpair's exchange loops: nothing but the ring call and two additions, no
// lock, no system call, no allocation. A full or empty ring is simply tried again
// at once. main.cpp runs them in its threads; the hand-off benchmark runs the
// same code on its own build of the ring.
#pragma once

#include <cstdint>

#include "items.h"
#include "ring.h"

// Adds ITEMS_PER_WORKER values of ITEM_VALUE; returns their sum.
inline std::int32_t produce_all() {
  std::int32_t done = 0;
  std::int32_t sum = 0;
  while (done < ITEMS_PER_WORKER) {
    if (myadd(ITEM_VALUE) != 0) {
      ++done;
      sum += ITEM_VALUE;
    }
  }
  return sum;
}

// Removes ITEMS_PER_WORKER values; returns their sum.
inline std::int32_t consume_all() {
  std::int32_t done = 0;
  std::int32_t sum = 0;
  while (done < ITEMS_PER_WORKER) {
    const std::int32_t value = myremove();
    if (value != 0) {
      ++done;
      sum += value;
    }
  }
  return sum;
}
