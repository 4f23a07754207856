// The project's ring exactly as mutexbench builds and uses it: the same source
// with mutexbench's ring_config.h (100001 slots) and mutexbench's own loops
// (mutexbench/loops.h), one mutex lock and unlock per attempt, counting the
// consumer's failed attempts.
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <limits>

#include "contestants.h"

namespace guarded {
#include "ring.cpp"

// A line of its own, as in mutexbench, where the mutex is not on the line of
// start, wp and rp (bench/sweep.py checks both).
alignas(64) pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;

#include "loops.h"

void reset() { ring_init(); }

std::int64_t produce() {
  std::int32_t full = 0;
  produce_all(full);
  return full;
}

std::int64_t consume(std::int64_t *failures) {
  std::int32_t empty = 0;
  const std::int32_t sum = consume_all(empty);
  *failures += empty;
  return sum;
}
} // namespace guarded

std::vector<Contestant> ring_mutexbench_contestants() {
  return {{"ring as mutexbench (mutex per attempt)", guarded::reset, guarded::produce,
           guarded::consume}};
}
