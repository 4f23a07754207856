// atomic_queue's single-producer single-consumer form off its fast path, as a
// contestant of its own: try_push and try_pop retried at once, each of which reads
// the other side's index. The hand-off only.
// package: libatomic-queue-dev
#include "peer.h"

#if __has_include(<atomic_queue/atomic_queue.h>)
#include <atomic_queue/atomic_queue.h>

namespace {

template <std::size_t Room> struct AtomicSpscTry {
  static constexpr const char *CALLS = "try_push and try_pop, retried at once";
  atomic_queue::AtomicQueue<std::int32_t, Room, 0, true, true, false, true> q;
  bool try_push(std::int32_t v) { return q.try_push(v); }
  bool try_pop(std::int32_t &v) { return q.try_pop(v); }
};

const bool registered =
    bench::peers::spsc<AtomicSpscTry>({.id = "atomic_queue_spsc",
                                       .title = "atomic_queue (SPSC), try_push/try_pop retried",
                                       .suites = bench::peers::HANDOFF});

} // namespace
#endif
