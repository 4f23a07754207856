// moodycamel::BlockingReaderWriterCircularBuffer: the bounded queue that waits
// both ways, a semaphore of free slots and one of values, through wait_enqueue
// and wait_dequeue; its storage is allocated at start-up. The hand-off and the
// load suite only.
// package: libreaderwriterqueue-dev
#include "peer.h"

#if __has_include(<readerwriterqueue/readerwritercircularbuffer.h>)
#include <readerwriterqueue/readerwritercircularbuffer.h>

namespace {

template <std::size_t Room> struct CircularBuffer {
  static constexpr const char *CALLS = "wait_enqueue and wait_dequeue";
  moodycamel::BlockingReaderWriterCircularBuffer<std::int32_t> q{Room};
  bool try_add(std::int32_t v) { return q.try_enqueue(v); }
  bool try_remove(std::int32_t &v) { return q.try_dequeue(v); }
  bool try_push(std::int32_t v) {
    q.wait_enqueue(v);
    return true;
  }
  bool try_pop(std::int32_t &v) {
    q.wait_dequeue(v);
    return true;
  }
};

const bool registered = bench::peers::spsc<CircularBuffer>(
    {.id = "moodycamel_circular",
     .title = "moodycamel::BlockingReaderWriterCircularBuffer (waits both ways)",
     .suites = bench::peers::HANDOFF | bench::peers::LOAD});

} // namespace
#endif
