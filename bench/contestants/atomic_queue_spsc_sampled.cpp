// atomic_queue's single-producer single-consumer form, as atomic_queue_spsc.cpp
// declares it, with its remover reading how far behind the adder it runs: every
// 1024 values it reads was_size() (both indices, as the queue gives them; the
// count may be a moment stale) and keeps the reading. Its median per hand-off,
// in values, is recorded beside the hand-off's time, to tell the queue's two
// modes apart: with its index shuffle, a remover close behind the adder touches a
// line the adder writes. The readings cost time of their own, so it is a copy for
// the report's "Two modes", in the hand-off only, never a recommendation.
// package: libatomic-queue-dev
#include "peer.h"

#if __has_include(<atomic_queue/atomic_queue.h>)
#include <algorithm>
#include <array>
#include <cstdint>

#include <atomic_queue/atomic_queue.h>

namespace {

template <std::size_t Room>
struct AtomicSpscSampled
    : PushPop<atomic_queue::AtomicQueue<std::int32_t, Room, 0, true, true, false, true>> {
  static constexpr const char *CALLS =
      "push and pop (each spins inside the queue); the remover reads was_size() every 1024 "
      "values";
  static constexpr std::int32_t EVERY = 1024;
  // The remover's alone, on lines of their own, read after the hand-off.
  alignas(64) std::int32_t popped = 0;
  std::int32_t taken = 0;
  std::array<std::int32_t, ITEMS_PER_WORKER / EVERY + 1> behind{};

  bool try_pop(std::int32_t &v) {
    v = this->q.pop();
    if (++popped % EVERY == 0 && taken < static_cast<std::int32_t>(behind.size())) {
      behind[static_cast<std::size_t>(taken++)] = static_cast<std::int32_t>(this->q.was_size());
    }
    return true;
  }
  void forget() { popped = taken = 0; }
  std::int64_t remover_behind() {
    if (taken == 0) {
      return -1;
    }
    const auto middle = behind.begin() + taken / 2;
    std::nth_element(behind.begin(), middle, behind.begin() + taken);
    return *middle;
  }
};

const bool registered = bench::peers::spsc<AtomicSpscSampled>(
    {.id = "atomic_queue_spsc_sampled",
     .title = "atomic_queue (SPSC), push/pop, its remover sampling its distance (a copy)",
     .suites = bench::peers::HANDOFF});

} // namespace
#endif
