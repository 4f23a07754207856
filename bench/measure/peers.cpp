// The queues people would pick instead, each used as its users would: one static
// (or once-allocated) instance, asked for as many values as spinpair's ring holds
// (49999) where its capacity can be set. Concurrency Kit's ring takes a power of
// two: 65536 slots, room for 65535. Each runs on its authors' fast path:
// non-blocking calls retried at once for the queues whose fast path they are, and
// the calls that wait for those whose authors wait: atomic_queue's push and pop
// (spinning in the slot; its try_push and try_pop retried stay as a contestant of
// their own), moodycamel's BlockingReaderWriterCircularBuffer and oneTBB's bounded
// queue both ways, moodycamel's BlockingReaderWriterQueue only to remove (its
// try_enqueue is retried). A hand-off leaves every queue empty, so the next one
// starts from an empty queue without re-creating it. A peer whose Debian package
// is missing is left out.
#include <cstdint>
#include <deque>
#include <string>
#include <utility>

#include "capacities.h"
#include "contestants.h"
#include "peer_loops.h"
#include "pingpong.h"

namespace {

constexpr std::size_t CAPACITY = SPINPAIR_SLOTS - 1; // what spinpair's ring holds

template <class Queue, Queue &queue> Contestant contestant(const char *name, const char *id) {
  using L = PeerLoops<Queue, queue>;
  Contestant c{name, L::reset, L::produce, L::consume};
  c.capacity = L::capacity;
  c.second_fill = L::second_fill;
  c.adder_waits = L::adder_waits;
  c.remover_waits = L::remover_waits;
  c.id = id;
  c.calls = Queue::CALLS;
  return c;
}

} // namespace

#if __has_include(<boost/lockfree/spsc_queue.hpp>)
#include <boost/lockfree/spsc_queue.hpp>
namespace {
// The reference: boost's queue with its capacity fixed at compile time, its
// storage inside the object. Three identical instances at different addresses;
// each round divides by the median of their three times.
struct Boost {
  static constexpr const char *CALLS = "push and pop, retried at once";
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
#include <readerwriterqueue/readerwritercircularbuffer.h>
#include <readerwriterqueue/readerwriterqueue.h>
namespace {
struct Moodycamel {
  // Allocates its one block here, at start-up; try_enqueue never allocates.
  static constexpr const char *CALLS = "try_enqueue and try_dequeue, retried at once";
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
// Fixed size (rounded up to a power of two), 0 as its empty marker (never pushed
// here), single producer and single consumer.
template <std::size_t Capacity>
using AtomicSpsc = atomic_queue::AtomicQueue<std::int32_t, Capacity, 0, true, true, false, true>;

// Its authors' fast path: push and pop, which in this form touch only the
// caller's own index and the slot, each waiting (spinning) in the slot.
template <std::size_t Capacity> using AtomicQueueSpscWaiting = PushPop<AtomicSpsc<Capacity>>;
alignas(64) AtomicQueueSpscWaiting<CAPACITY> atomic_queue_spsc_waiting;

// The same queue through its non-blocking calls retried at once, each of which
// reads the other side's index.
struct AtomicQueueSpsc {
  static constexpr const char *CALLS = "try_push and try_pop, retried at once";
  AtomicSpsc<CAPACITY> q;
  bool try_push(std::int32_t v) { return q.try_push(v); }
  bool try_pop(std::int32_t &v) { return q.try_pop(v); }
};
alignas(64) AtomicQueueSpsc atomic_queue_spsc;
} // namespace
#endif

#if __has_include(<readerwriterqueue/readerwriterqueue.h>)
namespace {
template <std::size_t Capacity> struct MoodycamelBlocking {
  static constexpr const char *CALLS = "try_enqueue, retried at once; wait_dequeue";
  moodycamel::BlockingReaderWriterQueue<std::int32_t> q{Capacity};
  bool try_push(std::int32_t v) { return q.try_enqueue(v); }
  bool try_remove(std::int32_t &v) { return q.try_dequeue(v); }
  bool try_pop(std::int32_t &v) {
    q.wait_dequeue(v);
    return true;
  }
};
alignas(64) MoodycamelBlocking<CAPACITY> moodycamel_blocking;

// The bounded queue that waits both ways: a semaphore of free slots and one of
// values, its storage allocated at start-up.
struct MoodycamelCircular {
  static constexpr const char *CALLS = "wait_enqueue and wait_dequeue";
  moodycamel::BlockingReaderWriterCircularBuffer<std::int32_t> q{CAPACITY};
  bool try_add(std::int32_t v) { return q.try_enqueue(v); }
  bool try_remove(std::int32_t &v) { return q.try_dequeue(v); }
  bool try_push(std::int32_t v) {
    q.wait_enqueue(v);
    return true;
  }
  bool try_pop(std::int32_t &v) {
    q.wait_dequeue(v);
    return true;
  }
};
alignas(64) MoodycamelCircular moodycamel_circular;
} // namespace
#endif

#if BENCH_TBB
namespace {
alignas(64) TbbBounded<CAPACITY> tbb_bounded;
} // namespace
#endif

#if BENCH_CK
#include "ck_peer.h"
namespace {
// Concurrency Kit's ring, run by loops of its own in C (ck_peer.c): Slots a power
// of two, room for Slots - 1 values.
template <unsigned Slots> struct CkRing {
  static_assert((Slots & (Slots - 1)) == 0, "ck_ring's size is a power of two");
  static inline bench_ck *const q = bench_ck_new(Slots);
  static void reset() {}
  static std::int64_t produce() { return bench_ck_produce(q, ITEMS_PER_WORKER, ITEM_VALUE); }
  static std::int64_t consume(std::int64_t *failures) {
    return bench_ck_consume(q, ITEMS_PER_WORKER, failures);
  }
  static std::int64_t capacity() { return bench_ck_fill(q); }
  static Fill second_fill() {
    Fill f{0, 0};
    while (bench_ck_add(q, ITEM_VALUE)) {
      ++f.added;
    }
    for (std::int32_t value = 0; bench_ck_remove(q, &value);) {
      ++f.removed;
    }
    return f;
  }
  static Contestant contestant(const char *name, const char *id) {
    Contestant c{name, reset, produce, consume};
    c.capacity = capacity;
    c.second_fill = second_fill;
    c.id = id;
    c.calls = "ck_ring_enqueue_spsc_entry and ck_ring_dequeue_spsc_entry (CK_RING_PROTOTYPE, "
              "4-byte entries), retried at once";
    return c;
  }
};
} // namespace
#endif

std::vector<Contestant> peer_contestants() {
  std::vector<Contestant> all;
#if __has_include(<boost/lockfree/spsc_queue.hpp>)
  all.push_back(contestant<Boost, boost_a>(REFERENCE_NAMES[0], "reference_1"));
  all.push_back(contestant<Boost, boost_b>(REFERENCE_NAMES[1], "reference_2"));
  all.push_back(contestant<Boost, boost_c>(REFERENCE_NAMES[2], "reference_3"));
#endif
#if __has_include(<readerwriterqueue/readerwriterqueue.h>)
  all.push_back(
      contestant<Moodycamel, moodycamel_queue>("moodycamel::ReaderWriterQueue", "moodycamel_rwq"));
#endif
#if __has_include(<atomic_queue/atomic_queue.h>)
  all.push_back(contestant<AtomicQueueSpscWaiting<CAPACITY>, atomic_queue_spsc_waiting>(
      "atomic_queue (SPSC), push/pop", "atomic_queue_spsc_waiting"));
  all.push_back(contestant<AtomicQueueSpsc, atomic_queue_spsc>(
      "atomic_queue (SPSC), try_push/try_pop retried", "atomic_queue_spsc"));
#endif
#if __has_include(<readerwriterqueue/readerwriterqueue.h>)
  all.push_back(contestant<MoodycamelBlocking<CAPACITY>, moodycamel_blocking>(
      "moodycamel::BlockingReaderWriterQueue (waits to remove)", "moodycamel_blocking"));
  all.push_back(contestant<MoodycamelCircular, moodycamel_circular>(
      "moodycamel::BlockingReaderWriterCircularBuffer (waits both ways)", "moodycamel_circular"));
#endif
#if BENCH_TBB
  all.push_back(contestant<TbbBounded<CAPACITY>, tbb_bounded>(
      "tbb::concurrent_bounded_queue (waits)", "tbb_bounded"));
#endif
#if BENCH_CK
  all.push_back(
      CkRing<65536>::contestant("ck_ring (SPSC, 65536 slots, 4-byte entries)", "ck_ring_entry4"));
#endif
  return all;
}

// --- The curves: the reference and moodycamel's queue at every capacity ---
// A ring of N slots holds N - 1 values; each peer here is given room for as many.
namespace {

template <std::int32_t Slots> struct AtSlots {
#if __has_include(<boost/lockfree/spsc_queue.hpp>)
  struct Reference {
    boost::lockfree::spsc_queue<std::int32_t,
                                boost::lockfree::capacity<static_cast<std::size_t>(Slots - 1)>>
        q;
    static constexpr const char *CALLS = "push and pop, retried at once";
    bool try_push(std::int32_t v) { return q.push(v); }
    bool try_pop(std::int32_t &v) { return q.pop(v); }
  };
  alignas(64) static inline Reference reference;
#endif
#if __has_include(<readerwriterqueue/readerwriterqueue.h>)
  struct Moodycamel {
    static constexpr const char *CALLS = "try_enqueue and try_dequeue, retried at once";
    moodycamel::ReaderWriterQueue<std::int32_t> q{static_cast<std::size_t>(Slots - 1)};
    bool try_push(std::int32_t v) { return q.try_enqueue(v); }
    bool try_pop(std::int32_t &v) { return q.try_dequeue(v); }
  };
  alignas(64) static inline Moodycamel moodycamel;
  using Blocking = MoodycamelBlocking<static_cast<std::size_t>(Slots - 1)>;
  alignas(64) static inline Blocking moodycamel_blocking;
#endif
#if BENCH_TBB
  using Tbb = TbbBounded<static_cast<std::size_t>(Slots - 1)>;
  alignas(64) static inline Tbb tbb;
#endif
#if __has_include(<atomic_queue/atomic_queue.h>)
  using Atomic = AtomicQueueSpscWaiting<static_cast<std::size_t>(Slots - 1)>;
  alignas(64) static inline Atomic atomic;
#endif
#if BENCH_CK
  static constexpr bool ck_size = (Slots & (Slots - 1)) == 0;
#endif

  static void add_to(std::vector<Contestant> &all) {
    // Each peer's title and id at this size, kept for the process's life.
    auto add = [&all](Contestant (*make)(const char *, const char *), const char *title,
                      const char *kind) {
      static std::deque<std::string> kept; // a deque keeps each string where it is
      kept.push_back("capacity " + std::to_string(Slots) + ": " + title);
      const char *name = kept.back().c_str();
      kept.push_back("capacity_" + std::to_string(Slots) + "_" + kind);
      Contestant c = make(name, kept.back().c_str());
      c.suite = "capacity";
      c.kind = kind;
      c.slots = Slots;
      all.push_back(c);
    };
    (void)add;
#if __has_include(<boost/lockfree/spsc_queue.hpp>)
    add(contestant<Reference, reference>, "reference", "reference");
#endif
#if __has_include(<readerwriterqueue/readerwriterqueue.h>)
    add(contestant<Moodycamel, moodycamel>, "moodycamel::ReaderWriterQueue", "moodycamel");
    add(contestant<Blocking, moodycamel_blocking>, "moodycamel::BlockingReaderWriterQueue",
        "moodycamel_blocking");
#endif
#if BENCH_TBB
    add(contestant<Tbb, tbb>, "tbb::concurrent_bounded_queue", "tbb");
#endif
#if __has_include(<atomic_queue/atomic_queue.h>)
    add(contestant<Atomic, atomic>, "atomic_queue (SPSC), push/pop", "atomic_queue");
#endif
#if BENCH_CK
    if constexpr (ck_size) {
      add(CkRing<static_cast<unsigned>(Slots)>::contestant, "ck_ring, 4-byte entries", "ck_entry4");
    }
#endif
  }
};

template <std::size_t... I>
void add_capacities(std::vector<Contestant> &all, std::index_sequence<I...>) {
  (AtSlots<CURVE_CAPACITIES[I]>::add_to(all), ...);
}

// --- The ping-pong: two instances of each peer, one each way ---
template <class Queue, Queue &queue> struct Side {
  static bool add(std::int32_t v) { return queue.try_push(v); }
  static std::int32_t remove() {
    std::int32_t v = 0;
    return queue.try_pop(v) ? v : 0;
  }
};

#if __has_include(<boost/lockfree/spsc_queue.hpp>)
alignas(64) Boost boost_out;
alignas(64) Boost boost_back;
#endif
#if __has_include(<readerwriterqueue/readerwriterqueue.h>)
alignas(64) Moodycamel moodycamel_out;
alignas(64) Moodycamel moodycamel_back;
alignas(64) MoodycamelBlocking<CAPACITY> moodycamel_blocking_out;
alignas(64) MoodycamelBlocking<CAPACITY> moodycamel_blocking_back;
#endif
#if BENCH_TBB
alignas(64) TbbBounded<CAPACITY> tbb_out;
alignas(64) TbbBounded<CAPACITY> tbb_back;
#endif
#if __has_include(<atomic_queue/atomic_queue.h>)
alignas(64) AtomicQueueSpscWaiting<CAPACITY> atomic_out;
alignas(64) AtomicQueueSpscWaiting<CAPACITY> atomic_back;
#endif

void no_reset() {}

} // namespace

std::vector<Contestant> peer_capacity_contestants() {
  std::vector<Contestant> all;
  add_capacities(all, std::make_index_sequence<std::size(CURVE_CAPACITIES)>{});
  return all;
}

std::vector<PingPongContestant> peer_pingpong_contestants() {
  std::vector<PingPongContestant> all;
#if __has_include(<boost/lockfree/spsc_queue.hpp>)
  using B = PingPong<Side<Boost, boost_out>, Side<Boost, boost_back>>;
  all.push_back({"latency: reference", "reference", no_reset, B::ping, B::pong});
#endif
#if __has_include(<readerwriterqueue/readerwriterqueue.h>)
  using M = PingPong<Side<Moodycamel, moodycamel_out>, Side<Moodycamel, moodycamel_back>>;
  all.push_back(
      {"latency: moodycamel::ReaderWriterQueue", "moodycamel", no_reset, M::ping, M::pong});
  using MB = PingPong<Side<MoodycamelBlocking<CAPACITY>, moodycamel_blocking_out>,
                      Side<MoodycamelBlocking<CAPACITY>, moodycamel_blocking_back>>;
  all.push_back({"latency: moodycamel::BlockingReaderWriterQueue", "moodycamel_blocking", no_reset,
                 MB::ping, MB::pong});
#endif
#if BENCH_TBB
  using T = PingPong<Side<TbbBounded<CAPACITY>, tbb_out>, Side<TbbBounded<CAPACITY>, tbb_back>>;
  all.push_back({"latency: tbb::concurrent_bounded_queue", "tbb", no_reset, T::ping, T::pong});
#endif
#if __has_include(<atomic_queue/atomic_queue.h>)
  using A = PingPong<Side<AtomicQueueSpscWaiting<CAPACITY>, atomic_out>,
                     Side<AtomicQueueSpscWaiting<CAPACITY>, atomic_back>>;
  all.push_back(
      {"latency: atomic_queue (SPSC), push/pop", "atomic_queue", no_reset, A::ping, A::pong});
#endif
  return all;
}
