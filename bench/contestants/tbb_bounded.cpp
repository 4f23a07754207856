// oneTBB's tbb::concurrent_bounded_queue through the calls that wait, push while
// full and pop while empty, as its users call it; any number of producers and
// consumers. Its library is linked where CMake finds oneTBB.
// package: libtbb-dev
// links: TBB TBB::tbb
#include "peer.h"

#if BENCH_LINKED
#include <oneapi/tbb/concurrent_queue.h>

namespace {

template <std::size_t Room> struct TbbBounded {
  static constexpr const char *CALLS = "push and pop (each waits)";
  tbb::concurrent_bounded_queue<std::int32_t> q;
  TbbBounded() { q.set_capacity(static_cast<std::ptrdiff_t>(Room)); }
  bool try_push(std::int32_t v) {
    q.push(v); // waits while full
    return true;
  }
  bool try_pop(std::int32_t &v) {
    q.pop(v); // waits while empty
    return true;
  }
  bool try_add(std::int32_t v) { return q.try_push(v); }
  bool try_remove(std::int32_t &v) { return q.try_pop(v); }
};

const bool registered =
    bench::peers::mpmc<TbbBounded>({.id = "tbb_bounded",
                                    .title = "tbb::concurrent_bounded_queue (waits)",
                                    .kind = "tbb",
                                    .curve_title = "tbb::concurrent_bounded_queue",
                                    .threads_id = "tbb"});

} // namespace
#endif
