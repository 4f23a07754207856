// The queues people would pick instead, each used as its users would: one static
// (or once-allocated) instance, non-blocking push and pop retried at once,
// capacity 49999 where it can be set. A hand-off leaves every queue empty, so the
// next one starts from an empty queue without re-creating it. A peer whose Debian
// package is missing is left out.
#include <cstdint>

#include "contestants.h"

namespace {

constexpr std::size_t CAPACITY = 49999;

// The loops every peer shares: retry at once while full or empty, on one static
// queue object (identical instances get loops of their own).
template <class Queue, Queue &queue> struct Loops {
  static void reset() {}

  static void produce() {
    for (std::int32_t done = 0; done < ITEMS_PER_WORKER;) {
      if (queue.try_push(ITEM_VALUE)) {
        ++done;
      }
    }
  }

  static std::int64_t consume(std::int64_t *failures) {
    std::int64_t sum = 0;
    std::int64_t empty = 0;
    for (std::int32_t done = 0; done < ITEMS_PER_WORKER;) {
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

template <class Queue, Queue &queue> Contestant contestant(const char *name) {
  using L = Loops<Queue, queue>;
  return {name, L::reset, L::produce, L::consume};
}

} // namespace

#if __has_include(<boost/lockfree/spsc_queue.hpp>)
#include <boost/lockfree/spsc_queue.hpp>
namespace {
// The reference: boost's queue with its capacity fixed at compile time, its
// storage inside the object. Three identical instances at different addresses;
// each round divides by the median of their three times.
struct Boost {
  boost::lockfree::spsc_queue<std::int32_t, boost::lockfree::capacity<CAPACITY>> q;
  bool try_push(std::int32_t v) { return q.push(v); }
  bool try_pop(std::int32_t &v) { return q.pop(v); }
};
alignas(64) Boost boost_a;
alignas(64) Boost boost_b;
alignas(64) Boost boost_c;
} // namespace
#endif

#if __has_include(<readerwriterqueue/readerwriterqueue.h>)
#include <readerwriterqueue/readerwriterqueue.h>
namespace {
struct Moodycamel {
  // Allocates its one block here, at start-up; try_enqueue never allocates.
  moodycamel::ReaderWriterQueue<std::int32_t> q{CAPACITY};
  bool try_push(std::int32_t v) { return q.try_enqueue(v); }
  bool try_pop(std::int32_t &v) { return q.try_dequeue(v); }
};
alignas(64) Moodycamel moodycamel_queue;
} // namespace
#endif

#if __has_include(<atomic_queue/atomic_queue.h>)
#include <atomic_queue/atomic_queue.h>
namespace {
struct AtomicQueueSpsc {
  // Fixed size, 0 as its empty marker (never pushed here), single producer and
  // single consumer.
  atomic_queue::AtomicQueue<std::int32_t, CAPACITY, 0, true, true, false, true> q;
  bool try_push(std::int32_t v) { return q.try_push(v); }
  bool try_pop(std::int32_t &v) { return q.try_pop(v); }
};
alignas(64) AtomicQueueSpsc atomic_queue_spsc;
} // namespace
#endif

std::vector<Contestant> peer_contestants() {
  std::vector<Contestant> all;
#if __has_include(<boost/lockfree/spsc_queue.hpp>)
  all.push_back(contestant<Boost, boost_a>(REFERENCE_NAMES[0]));
  all.push_back(contestant<Boost, boost_b>(REFERENCE_NAMES[1]));
  all.push_back(contestant<Boost, boost_c>(REFERENCE_NAMES[2]));
#endif
#if __has_include(<readerwriterqueue/readerwriterqueue.h>)
  all.push_back(contestant<Moodycamel, moodycamel_queue>("moodycamel::ReaderWriterQueue"));
#endif
#if __has_include(<atomic_queue/atomic_queue.h>)
  all.push_back(contestant<AtomicQueueSpsc, atomic_queue_spsc>("atomic_queue (SPSC)"));
#endif
  return all;
}
