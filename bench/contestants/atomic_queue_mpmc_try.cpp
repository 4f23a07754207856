// atomic_queue's many-producer form off its fast path, as a contestant of its
// own: try_push and try_pop retried at once. The threads suite only.
// package: libatomic-queue-dev
#include "peer.h"

#if __has_include(<atomic_queue/atomic_queue.h>)
#include <atomic_queue/atomic_queue.h>

namespace {

template <std::size_t Room> struct AtomicMpmcTry {
  static constexpr const char *CALLS = "try_push and try_pop, retried at once";
  atomic_queue::AtomicQueue<std::int32_t, Room, 0> q;
  bool try_push(std::int32_t v) { return q.try_push(v); }
  bool try_pop(std::int32_t &v) { return q.try_pop(v); }
};

const bool registered =
    bench::peers::mpmc<AtomicMpmcTry>({.id = "atomic_queue",
                                       .title = "atomic_queue (MPMC), try_push/try_pop",
                                       .suites = bench::peers::THREADS});

} // namespace
#endif
