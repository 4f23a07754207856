// moodycamel::BlockingReaderWriterQueue: the same queue with a semaphore of
// values, so that the consumer waits in wait_dequeue (the call its author gives
// for a consumer that waits); the producer's try_enqueue, which never waits, is
// retried at once.
// package: libreaderwriterqueue-dev
#include "peer.h"

#if __has_include(<readerwriterqueue/readerwriterqueue.h>)
#include <readerwriterqueue/readerwriterqueue.h>

namespace {

template <std::size_t Room> struct BlockingReaderWriterQueue {
  static constexpr const char *CALLS = "try_enqueue, retried at once; wait_dequeue";
  moodycamel::BlockingReaderWriterQueue<std::int32_t> q{Room};
  bool try_push(std::int32_t v) { return q.try_enqueue(v); }
  bool try_remove(std::int32_t &v) { return q.try_dequeue(v); }
  bool try_pop(std::int32_t &v) {
    q.wait_dequeue(v);
    return true;
  }
};

const bool registered = bench::peers::spsc<BlockingReaderWriterQueue>(
    {.id = "moodycamel_blocking",
     .title = "moodycamel::BlockingReaderWriterQueue (waits to remove)",
     .kind = "moodycamel_blocking",
     .curve_title = "moodycamel::BlockingReaderWriterQueue"});

} // namespace
#endif
