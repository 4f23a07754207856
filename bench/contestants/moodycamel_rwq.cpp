// moodycamel::ReaderWriterQueue: its try_enqueue and try_dequeue retried at once,
// the calls its author benchmarks. Asked for the room it must hold, it allocates
// its one block here, at start-up; try_enqueue never allocates. It keeps each
// side's index on a line of its own with a private copy of the other's, re-read
// only when the copy says full or empty.
// package: libreaderwriterqueue-dev
#include "peer.h"

#if __has_include(<readerwriterqueue/readerwriterqueue.h>)
#include <readerwriterqueue/readerwriterqueue.h>

namespace {

template <std::size_t Room> struct ReaderWriterQueue {
  static constexpr const char *CALLS = "try_enqueue and try_dequeue, retried at once";
  moodycamel::ReaderWriterQueue<std::int32_t> q{Room};
  bool try_push(std::int32_t v) { return q.try_enqueue(v); }
  bool try_pop(std::int32_t &v) { return q.try_dequeue(v); }
};

const bool registered = bench::peers::spsc<ReaderWriterQueue>(
    {.id = "moodycamel_rwq", .title = "moodycamel::ReaderWriterQueue", .kind = "moodycamel"});

} // namespace
#endif
