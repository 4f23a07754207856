// The threads suite's peers: queues made for many producers and many consumers,
// each one static (or once-allocated) instance asked for room for as many values
// as mutexbench's ring holds (100000; boost's fixed-size queue takes at most
// 65534). Each is used on its authors' fast path. moodycamel's queue gets a
// producer token per producer and a consumer token per consumer, each thread
// owning the one of its role, made before the clock starts. atomic_queue runs
// through push and pop, which spin inside the queue; oneTBB's bounded queue
// through the calls that wait; boost's through its non-blocking calls retried at
// once. moodycamel's and atomic_queue's non-blocking calls retried at once stay as
// contestants of their own, titled so: without tokens, moodycamel's queue holds at
// most 1024 values per producer (32 blocks of 32 in an implicit producer's index),
// since try_enqueue never grows it. Each thread moves the count it was given. A
// peer whose Debian package is missing is left out.
#include <cstdint>
#include <memory>
#include <optional>

#include "contestants.h"
#include "peer_loops.h"

namespace {

constexpr std::size_t ROOM = 100000;

inline thread_local std::int32_t count = ITEMS_PER_WORKER;

void set_count(std::int32_t n, bool) { count = n; }
std::int32_t thread_count() { return count; }

// A peer's contestant; prepare (if given) runs on each thread with its count,
// before the clock starts.
template <class Queue, Queue &queue>
Contestant contestant(const char *name, const char *kind,
                      void (*prepare)(std::int32_t, bool) = set_count) {
  using L = PeerLoops<Queue, queue, thread_count>;
  Contestant c{name, L::reset, L::produce, L::consume};
  c.capacity = L::capacity;
  c.second_fill = L::second_fill;
  c.adder_waits = L::adder_waits;
  c.remover_waits = L::remover_waits;
  c.suite = "threads";
  c.kind = kind;
  c.id = kind;
  c.calls = Queue::CALLS;
  c.set_count = prepare;
  return c;
}

} // namespace

#if __has_include(<concurrentqueue/concurrentqueue.h>)
#include <concurrentqueue/concurrentqueue.h>
namespace {
struct Moodycamel {
  // Blocks for ROOM values allocated here, for up to 64 producers without tokens;
  // try_enqueue never allocates.
  static constexpr const char *CALLS =
      "try_enqueue and try_dequeue without tokens, retried at once";
  moodycamel::ConcurrentQueue<std::int32_t> q{ROOM, 0, 64};
  bool try_push(std::int32_t v) { return q.try_enqueue(v); }
  bool try_pop(std::int32_t &v) { return q.try_dequeue(v); }
};
alignas(64) Moodycamel moodycamel_mpmc;

// The same queue on its fast path: each thread's token, made in prepare_tokens
// (before the clock), for up to 16 producers, whose blocks come from the ROOM
// values allocated here.
struct MoodycamelTokens {
  static constexpr const char *CALLS = "try_enqueue(ProducerToken) and try_dequeue(ConsumerToken), "
                                       "retried at once";
  moodycamel::ConcurrentQueue<std::int32_t> q{ROOM, 16, 0};
  bool try_push(std::int32_t v);
  bool try_pop(std::int32_t &v);
  // The fill test, on a twin made as this one is (a fill leaves its blocks with
  // the filling token's producer, which the hand-offs' producers would then lack).
  static std::int64_t fill_test();
};
alignas(64) MoodycamelTokens moodycamel_tokens;
thread_local std::optional<moodycamel::ProducerToken> producer_token;
thread_local std::optional<moodycamel::ConsumerToken> consumer_token;

bool MoodycamelTokens::try_push(std::int32_t v) { return q.try_enqueue(*producer_token, v); }
bool MoodycamelTokens::try_pop(std::int32_t &v) { return q.try_dequeue(*consumer_token, v); }

std::int64_t MoodycamelTokens::fill_test() {
  auto twin = std::make_unique<MoodycamelTokens>();
  moodycamel::ProducerToken producer(twin->q);
  std::int64_t held = 0;
  while (held < FILL_LIMIT && twin->q.try_enqueue(producer, ITEM_VALUE)) {
    ++held;
  }
  return held;
}

// The token of this thread's role: a producer's registers an explicit producer,
// a consumer's none. Destroyed when the thread ends, which frees its producer for
// the next hand-off's threads.
void prepare_tokens(std::int32_t n, bool producer) {
  set_count(n, producer);
  if (producer) {
    producer_token.emplace(moodycamel_tokens.q);
  } else {
    consumer_token.emplace(moodycamel_tokens.q);
  }
}
} // namespace
#endif

#if __has_include(<atomic_queue/atomic_queue.h>)
#include <atomic_queue/atomic_queue.h>
namespace {
struct AtomicQueue {
  // Fixed size, 0 as its empty marker (never pushed here), any number of threads.
  static constexpr const char *CALLS = "try_push and try_pop, retried at once";
  atomic_queue::AtomicQueue<std::int32_t, ROOM, 0> q;
  bool try_push(std::int32_t v) { return q.try_push(v); }
  bool try_pop(std::int32_t &v) { return q.try_pop(v); }
};
alignas(64) AtomicQueue atomic_queue_mpmc;

// The same queue through push and pop, as its author benchmarks it.
using AtomicQueueWaiting = PushPop<atomic_queue::AtomicQueue<std::int32_t, ROOM, 0>>;
alignas(64) AtomicQueueWaiting atomic_queue_waiting;
} // namespace
#endif

#if __has_include(<boost/lockfree/queue.hpp>)
#include <boost/lockfree/queue.hpp>
namespace {
struct Boost {
  static constexpr const char *CALLS = "bounded_push and pop, retried at once";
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
  all.push_back(contestant<Moodycamel, moodycamel_mpmc>(
      "threads: moodycamel::ConcurrentQueue, no tokens (1024 values per producer)", "moodycamel"));
  all.back().allocates = "without a token, a thread's first try_enqueue makes its implicit "
                         "producer (later threads may reuse one)";
  all.push_back(contestant<MoodycamelTokens, moodycamel_tokens>(
      "threads: moodycamel::ConcurrentQueue with tokens", "moodycamel_tokens", prepare_tokens));
#endif
#if __has_include(<atomic_queue/atomic_queue.h>)
  all.push_back(contestant<AtomicQueue, atomic_queue_mpmc>(
      "threads: atomic_queue (MPMC), try_push/try_pop", "atomic_queue"));
  all.push_back(contestant<AtomicQueueWaiting, atomic_queue_waiting>(
      "threads: atomic_queue (MPMC), push/pop", "atomic_queue_waiting"));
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
