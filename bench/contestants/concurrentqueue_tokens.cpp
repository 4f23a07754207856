// moodycamel::ConcurrentQueue on its fast path: each producer enqueues through a
// producer token and each consumer dequeues through a consumer token, each thread
// owning only the token of its role, made before the clock starts. Its blocks for
// the room asked for are allocated here, for up to 16 producers with tokens. The
// threads suite only.
// package: libconcurrentqueue-dev
#include "peer.h"

#if __has_include(<concurrentqueue/concurrentqueue.h>)
#include <concurrentqueue/concurrentqueue.h>

#include <memory>
#include <optional>

namespace {

thread_local std::optional<moodycamel::ProducerToken> producer_token;
thread_local std::optional<moodycamel::ConsumerToken> consumer_token;

template <std::size_t Room> struct ConcurrentQueueTokens {
  static constexpr const char *CALLS = "try_enqueue(ProducerToken) and try_dequeue(ConsumerToken), "
                                       "retried at once";
  moodycamel::ConcurrentQueue<std::int32_t> q{Room, 16, 0};
  bool try_push(std::int32_t v) { return q.try_enqueue(*producer_token, v); }
  bool try_pop(std::int32_t &v) { return q.try_dequeue(*consumer_token, v); }
  // The token of this thread's role: a producer's registers an explicit producer,
  // a consumer's none. Destroyed when the thread ends, which frees its producer
  // for the next hand-off's threads.
  void prepare(bool producer) {
    if (producer) {
      producer_token.emplace(q);
    } else {
      consumer_token.emplace(q);
    }
  }
  // The fill test, on a twin made as this one is (a fill leaves its blocks with
  // the filling token's producer, which the hand-offs' producers would then lack).
  static std::int64_t fill_test() {
    auto twin = std::make_unique<ConcurrentQueueTokens>();
    moodycamel::ProducerToken producer(twin->q);
    std::int64_t held = 0;
    while (held < FILL_LIMIT && twin->q.try_enqueue(producer, ITEM_VALUE)) {
      ++held;
    }
    return held;
  }
};

const bool registered =
    bench::peers::mpmc<ConcurrentQueueTokens>({.id = "moodycamel_tokens",
                                               .title = "moodycamel::ConcurrentQueue with tokens",
                                               .suites = bench::peers::THREADS});

} // namespace
#endif
