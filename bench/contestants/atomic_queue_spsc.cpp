// atomic_queue's single-producer single-consumer form on its authors' fast path:
// push and pop, which in this form touch only the caller's own index and the
// slot, each waiting (spinning) in the slot. Fixed size, rounded up to a power of
// two, with 0 as its empty marker (never pushed here).
// package: libatomic-queue-dev
#include "peer.h"

#if __has_include(<atomic_queue/atomic_queue.h>)
#include <atomic_queue/atomic_queue.h>

namespace {

template <std::size_t Room>
using AtomicSpsc =
    PushPop<atomic_queue::AtomicQueue<std::int32_t, Room, 0, true, true, false, true>>;

const bool registered = bench::peers::spsc<AtomicSpsc>({.id = "atomic_queue_spsc_waiting",
                                                        .title = "atomic_queue (SPSC), push/pop",
                                                        .kind = "atomic_queue"});

} // namespace
#endif
