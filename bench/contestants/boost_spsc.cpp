// The reference: boost::lockfree::spsc_queue, its capacity fixed at compile time
// and its storage inside the object. Its push and pop are non-blocking and
// retried at once: the calls boost gives, each of which reads the other side's
// index. Three identical instances at different addresses in the hand-off; each
// round divides every contestant by the median of their three times.
// package: libboost-dev
#include "peer.h"

#if __has_include(<boost/lockfree/spsc_queue.hpp>)
#include <boost/lockfree/spsc_queue.hpp>

namespace {

template <std::size_t Room> struct Reference {
  static constexpr const char *CALLS = "push and pop, retried at once";
  boost::lockfree::spsc_queue<std::int32_t, boost::lockfree::capacity<Room>> q;
  bool try_push(std::int32_t v) { return q.push(v); }
  bool try_pop(std::int32_t &v) { return q.pop(v); }
};

const bool registered = bench::peers::spsc<Reference, 3>({.id = "reference",
                                                          .title = "",
                                                          .kind = "reference",
                                                          .curve_title = "reference",
                                                          .titles = REFERENCE_NAMES});

} // namespace
#endif
