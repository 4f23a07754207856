// atomic_queue's many-producer form on its authors' fast path: push and pop, each
// spinning inside the queue, as its author benchmarks it. Fixed size, 0 as its
// empty marker (never pushed here). The threads suite only.
// package: libatomic-queue-dev
#include "peer.h"

#if __has_include(<atomic_queue/atomic_queue.h>)
#include <atomic_queue/atomic_queue.h>

namespace {

template <std::size_t Room>
using AtomicMpmc = PushPop<atomic_queue::AtomicQueue<std::int32_t, Room, 0>>;

const bool registered = bench::peers::mpmc<AtomicMpmc>({.id = "atomic_queue_waiting",
                                                        .title = "atomic_queue (MPMC), push/pop",
                                                        .suites = bench::peers::THREADS});

} // namespace
#endif
