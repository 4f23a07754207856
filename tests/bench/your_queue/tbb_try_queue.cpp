// A queue from a library that must be linked, added for the test of
// bench/README.md's "add your queue" as any queue is, by this one file: oneTBB's
// tbb::concurrent_bounded_queue through its non-blocking calls, try_push and
// try_pop retried at once, with room for Room values. The lines below name the
// Debian package bench/run installs and the library the build links.
// package: libtbb-dev
// links: TBB TBB::tbb
#include "peer.h"

#if BENCH_LINKED
#include <oneapi/tbb/concurrent_queue.h>

namespace {

template <std::size_t Room> struct TbbTryQueue {
  static constexpr const char *CALLS = "try_push and try_pop, retried at once";
  tbb::concurrent_bounded_queue<std::int32_t> q;
  TbbTryQueue() { q.set_capacity(static_cast<std::ptrdiff_t>(Room)); }
  bool try_push(std::int32_t v) { return q.try_push(v); }
  bool try_pop(std::int32_t &v) { return q.try_pop(v); }
};

const bool registered = bench::peers::spsc<TbbTryQueue>(
    {.id = "tbb_try", .title = "oneTBB's bounded queue, try calls (a test's linked queue)"});

} // namespace
#endif
