// A queue written for the test of bench/README.md's "add your queue": Lamport's
// single-producer single-consumer ring, each index published with a release
// store and read with an acquire load, with room for Room values (Room + 1
// slots). Added as any queue is, by this one file.
#include <atomic>

#include "peer.h"

namespace {

template <std::size_t Room> struct LamportQueue {
  static constexpr const char *CALLS = "push and pop, retried at once";
  static constexpr std::size_t SLOTS = Room + 1;
  std::int32_t slots[SLOTS] = {};
  alignas(64) std::atomic<std::size_t> head{0}; // the next slot to read; the consumer's
  alignas(64) std::atomic<std::size_t> tail{0}; // the next slot to write; the producer's

  // The release store of tail publishes the slot written before it to the
  // consumer's acquire load; the release store of head hands the slot read back.
  bool try_push(std::int32_t v) {
    const std::size_t t = tail.load(std::memory_order_relaxed);
    const std::size_t next = t + 1 == SLOTS ? 0 : t + 1;
    if (next == head.load(std::memory_order_acquire)) {
      return false;
    }
    slots[t] = v;
    tail.store(next, std::memory_order_release);
    return true;
  }
  bool try_pop(std::int32_t &v) {
    const std::size_t h = head.load(std::memory_order_relaxed);
    if (h == tail.load(std::memory_order_acquire)) {
      return false;
    }
    v = slots[h];
    head.store(h + 1 == SLOTS ? 0 : h + 1, std::memory_order_release);
    return true;
  }
};

const bool registered =
    bench::peers::spsc<LamportQueue>({.id = "lamport", .title = "Lamport's ring (a test's queue)"});

} // namespace
