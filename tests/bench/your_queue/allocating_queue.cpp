// A queue written for the test of the threads suite's allocation counts: a ring
// of Room values under one std::mutex, for any number of producers and
// consumers, whose every thread makes one allocation at its first call (and
// frees it at once). The threads suite starts its threads afresh for each
// hand-off, so each hand-off of P producers and C consumers allocates exactly P
// times on the producers' side and C times on the consumers'. Added as any queue
// is, by this one file; the threads suite only.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "peer.h"

namespace {

// Trivially destroyed, so that the thread registers nothing (which would allocate)
// to destroy at its exit.
thread_local bool called = false;
// Where the allocation passes through, so that the compiler cannot leave it out.
std::atomic<std::int32_t *> passed{nullptr};

void first_call_allocates() {
  if (!called) {
    called = true;
    std::int32_t *const made = new std::int32_t(0);
    passed.store(made, std::memory_order_relaxed);
    delete made;
  }
}

template <std::size_t Room> struct AllocatingQueue {
  static constexpr const char *CALLS =
      "try_push and try_pop under one std::mutex, retried at once; each thread's first call "
      "allocates";
  std::mutex m;
  std::int32_t slots[Room] = {};
  std::size_t head = 0;  // the oldest value's slot
  std::size_t count = 0; // values held

  bool try_push(std::int32_t v) {
    first_call_allocates();
    const std::lock_guard<std::mutex> held(m);
    if (count == Room) {
      return false;
    }
    slots[(head + count) % Room] = v;
    ++count;
    return true;
  }
  bool try_pop(std::int32_t &v) {
    first_call_allocates();
    const std::lock_guard<std::mutex> held(m);
    if (count == 0) {
      return false;
    }
    v = slots[head];
    head = (head + 1) % Room;
    --count;
    return true;
  }
};

const bool registered = bench::peers::mpmc<AllocatingQueue>(
    {.id = "allocating",
     .title = "a ring under a mutex, each thread's first call allocating (a test's queue)",
     .suites = bench::peers::THREADS,
     .allocates = "each thread's first call allocates once (a test's queue)"});

} // namespace
