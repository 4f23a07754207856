// The threads suite's peers: queues made for many producers and many consumers,
// each one static (or once-allocated) instance with room for as many values as
// mutexbench's ring holds (100000; boost's fixed-size queue takes at most 65534),
// non-blocking calls retried at once, or, for oneTBB's bounded queue, the calls
// that wait. Each thread moves the count it was given. A peer whose Debian package
// is missing is left out.
#include <cstdint>

#include "contestants.h"
#include "peer_loops.h"

namespace {

constexpr std::size_t ROOM = 100000;

inline thread_local std::int32_t count = ITEMS_PER_WORKER;

void set_count(std::int32_t n) { count = n; }
std::int32_t thread_count() { return count; }

template <class Queue, Queue &queue> Contestant contestant(const char *name, const char *kind) {
  using L = PeerLoops<Queue, queue, thread_count>;
  Contestant c{name, L::reset, L::produce, L::consume};
  c.suite = "threads";
  c.kind = kind;
  c.set_count = set_count;
  return c;
}

} // namespace

#if __has_include(<concurrentqueue/concurrentqueue.h>)
#include <concurrentqueue/concurrentqueue.h>
namespace {
struct Moodycamel {
  // Blocks for ROOM values allocated here, for up to 64 producers without tokens;
  // try_enqueue never allocates.
  moodycamel::ConcurrentQueue<std::int32_t> q{ROOM, 0, 64};
  bool try_push(std::int32_t v) { return q.try_enqueue(v); }
  bool try_pop(std::int32_t &v) { return q.try_dequeue(v); }
};
alignas(64) Moodycamel moodycamel_mpmc;
} // namespace
#endif

#if __has_include(<atomic_queue/atomic_queue.h>)
#include <atomic_queue/atomic_queue.h>
namespace {
struct AtomicQueue {
  // Fixed size, 0 as its empty marker (never pushed here), any number of threads.
  atomic_queue::AtomicQueue<std::int32_t, ROOM, 0> q;
  bool try_push(std::int32_t v) { return q.try_push(v); }
  bool try_pop(std::int32_t &v) { return q.try_pop(v); }
};
alignas(64) AtomicQueue atomic_queue_mpmc;
} // namespace
#endif

#if __has_include(<boost/lockfree/queue.hpp>)
#include <boost/lockfree/queue.hpp>
namespace {
struct Boost {
  boost::lockfree::queue<std::int32_t, boost::lockfree::capacity<65534>> q;
  bool try_push(std::int32_t v) { return q.bounded_push(v); }
  bool try_pop(std::int32_t &v) { return q.pop(v); }
};
alignas(64) Boost boost_mpmc;
} // namespace
#endif

#if BENCH_TBB
namespace {
alignas(64) TbbBounded<ROOM> tbb_mpmc;
} // namespace
#endif

std::vector<Contestant> mpmc_peer_contestants() {
  std::vector<Contestant> all;
#if __has_include(<concurrentqueue/concurrentqueue.h>)
  all.push_back(contestant<Moodycamel, moodycamel_mpmc>("threads: moodycamel::ConcurrentQueue",
                                                        "moodycamel"));
#endif
#if __has_include(<atomic_queue/atomic_queue.h>)
  all.push_back(
      contestant<AtomicQueue, atomic_queue_mpmc>("threads: atomic_queue (MPMC)", "atomic_queue"));
#endif
#if __has_include(<boost/lockfree/queue.hpp>)
  all.push_back(contestant<Boost, boost_mpmc>("threads: boost::lockfree::queue (65534)", "boost"));
#endif
#if BENCH_TBB
  all.push_back(contestant<TbbBounded<ROOM>, tbb_mpmc>(
      "threads: tbb::concurrent_bounded_queue (waits)", "tbb"));
#endif
  return all;
}
