// The queues people would pick instead, each used the way the project's ring is:
// non-blocking push and pop retried at once, capacity 49999 where it can be set.
// A peer whose Debian package is missing is left out.
#include <cstdint>
#include <memory>

#include "contestants.h"

namespace {

constexpr std::size_t CAPACITY = 49999;

// The loops every peer shares: retry at once while full or empty.
template <class Queue> struct Loops {
  static inline std::unique_ptr<Queue> queue;

  static void produce() {
    Queue &q = *queue;
    for (std::int32_t done = 0; done < ITEMS;) {
      if (q.try_push(ITEM)) {
        ++done;
      }
    }
  }

  static std::int64_t consume(std::int64_t *failures) {
    std::int64_t sum = 0;
    std::int64_t empty = 0;
    Queue &q = *queue;
    for (std::int32_t done = 0; done < ITEMS;) {
      std::int32_t value = 0;
      if (q.try_pop(value)) {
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

} // namespace

#if __has_include(<boost/lockfree/spsc_queue.hpp>)
#include <boost/lockfree/spsc_queue.hpp>
namespace {
struct Boost {
  boost::lockfree::spsc_queue<std::int32_t, boost::lockfree::capacity<CAPACITY>> q;
  bool try_push(std::int32_t v) { return q.push(v); }
  bool try_pop(std::int32_t &v) { return q.pop(v); }
};
} // namespace
#endif

#if __has_include(<readerwriterqueue/readerwriterqueue.h>)
#include <readerwriterqueue/readerwriterqueue.h>
namespace {
struct Moodycamel {
  moodycamel::ReaderWriterQueue<std::int32_t> q{CAPACITY};
  bool try_push(std::int32_t v) { return q.try_enqueue(v); } // never allocates
  bool try_pop(std::int32_t &v) { return q.try_dequeue(v); }
};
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
} // namespace
#endif

namespace {
template <class Queue> Contestant contestant(const char *name) {
  return {name, [] { Loops<Queue>::queue = std::make_unique<Queue>(); }, Loops<Queue>::produce,
          Loops<Queue>::consume};
}
} // namespace

std::vector<Contestant> peer_contestants() {
  std::vector<Contestant> all;
#if __has_include(<boost/lockfree/spsc_queue.hpp>)
  all.push_back(contestant<Boost>("boost::lockfree::spsc_queue"));
#endif
#if __has_include(<readerwriterqueue/readerwriterqueue.h>)
  all.push_back(contestant<Moodycamel>("moodycamel::ReaderWriterQueue"));
#endif
#if __has_include(<atomic_queue/atomic_queue.h>)
  all.push_back(contestant<AtomicQueueSpsc>("atomic_queue (SPSC)"));
#endif
  return all;
}
