// boost::lockfree::queue, boost's queue for many producers and consumers: its
// non-blocking bounded_push and pop retried at once. Its fixed-size form holds at
// most 65534 values, whatever room is asked for. The threads suite only.
// package: libboost-dev
#include "peer.h"

#if __has_include(<boost/lockfree/queue.hpp>)
#include <boost/lockfree/queue.hpp>

namespace {

template <std::size_t> struct BoostQueue {
  static constexpr const char *CALLS = "bounded_push and pop, retried at once";
  boost::lockfree::queue<std::int32_t, boost::lockfree::capacity<65534>> q;
  bool try_push(std::int32_t v) { return q.bounded_push(v); }
  bool try_pop(std::int32_t &v) { return q.pop(v); }
};

const bool registered = bench::peers::mpmc<BoostQueue>(
    {.id = "boost", .title = "boost::lockfree::queue (65534)", .suites = bench::peers::THREADS});

} // namespace
#endif
