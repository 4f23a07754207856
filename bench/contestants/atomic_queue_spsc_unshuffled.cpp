// atomic_queue's single-producer single-consumer form with one thing changed: its
// index shuffle off (MINIMIZE_CONTENTION false). The shuffle spreads consecutive
// values over cache lines, so that a remover close behind the adder shares no line
// with it; this form keeps consecutive values on one line, as a ring does, and
// holds exactly the room asked for. A control for the shuffle, in the hand-off only,
// never a recommendation.
// package: libatomic-queue-dev
#include "peer.h"

#if __has_include(<atomic_queue/atomic_queue.h>)
#include <atomic_queue/atomic_queue.h>

namespace {

template <std::size_t Room>
using AtomicSpscUnshuffled =
    PushPop<atomic_queue::AtomicQueue<std::int32_t, Room, 0, false, true, false, true>>;

const bool registered = bench::peers::spsc<AtomicSpscUnshuffled>(
    {.id = "atomic_queue_spsc_unshuffled",
     .title = "atomic_queue (SPSC), push/pop, its index shuffle off (a control)",
     .suites = bench::peers::HANDOFF});

} // namespace
#endif
