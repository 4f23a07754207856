// One adder and one remover on the lock-free ring, as spinpair uses it. The adder
// passes 1, 2, ..., M; the remover must receive exactly that sequence, so a value
// lost, duplicated or reordered shows, and neither position may leave the array.
// Meant to run under ThreadSanitizer too, which sees a slot read that is not
// ordered after its write.
#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include "ring.h"

namespace {

// Values passed per run; STRESS_ITEMS overrides it.
std::int32_t items() {
  const char *text = std::getenv("STRESS_ITEMS");
  return text != nullptr ? static_cast<std::int32_t>(std::atoll(text)) : 2000000;
}

bool inside(std::int32_t *p) { return p >= buffer && p < buffer + BUFFER_SLOTS; }

// A side that keeps failing yields now and then, so that the test still moves on
// a machine with fewer free CPUs than threads; the ring itself never waits.
void backoff(std::uint32_t &failures) {
  if (++failures % 256 == 0) {
    sched_yield();
  }
}

// A ring that wrongly reports itself full or empty would spin both sides forever.
constexpr auto DEADLINE = std::chrono::seconds(120);

TEST(RingStress, RemoverReceivesExactlyTheAddedSequence) {
  start = buffer;
  wp = start;
  rp = start;
  const std::int32_t m = items();
  const auto began = std::chrono::steady_clock::now();
  std::atomic<bool> stop{false};
  std::atomic<bool> escaped{false};

  std::thread adder([&] {
    std::uint32_t failures = 0;
    for (std::int32_t v = 1; v <= m; ++v) {
      while (myadd(v) == 0) {
        if (stop.load(std::memory_order_relaxed)) {
          return;
        }
        backoff(failures);
      }
      if (!inside(wp.load(std::memory_order_relaxed))) {
        escaped = true;
      }
    }
  });

  std::int32_t expected = 1;
  std::int32_t got = 0;
  std::uint32_t failures = 0;
  while (expected <= m) {
    got = myremove();
    if (!inside(rp.load(std::memory_order_relaxed))) {
      escaped = true;
    }
    if (got == 0) {
      backoff(failures);
      if (failures % 65536 == 0 && std::chrono::steady_clock::now() - began > DEADLINE) {
        break;
      }
      continue;
    }
    if (got != expected) {
      break;
    }
    ++expected;
  }
  stop = true;
  adder.join();

  EXPECT_EQ(expected, m + 1) << "value " << expected << " arrived as " << got;
  EXPECT_FALSE(escaped.load()) << "a position left the array";
  EXPECT_EQ(myremove(), 0) << "values left over after the last one";
}

} // namespace
