// moodycamel::ConcurrentQueue without tokens, off its fast path, as a contestant
// of its own: try_enqueue and try_dequeue retried at once. Its blocks for the
// room asked for are allocated here, for up to 64 producers without tokens; since
// try_enqueue never grows it, an implicit producer holds at most 1024 values (32
// blocks of 32 in its index). The threads suite only.
// package: libconcurrentqueue-dev
#include "peer.h"

#if __has_include(<concurrentqueue/concurrentqueue.h>)
#include <concurrentqueue/concurrentqueue.h>

namespace {

template <std::size_t Room> struct ConcurrentQueue {
  static constexpr const char *CALLS =
      "try_enqueue and try_dequeue without tokens, retried at once";
  moodycamel::ConcurrentQueue<std::int32_t> q{Room, 0, 64};
  bool try_push(std::int32_t v) { return q.try_enqueue(v); }
  bool try_pop(std::int32_t &v) { return q.try_dequeue(v); }
};

const bool registered = bench::peers::mpmc<ConcurrentQueue>(
    {.id = "moodycamel",
     .title = "moodycamel::ConcurrentQueue, no tokens (1024 values per producer)",
     .suites = bench::peers::THREADS,
     .allocates = "without a token, a thread's first try_enqueue makes its implicit "
                  "producer (later threads may reuse one)"});

} // namespace
#endif
