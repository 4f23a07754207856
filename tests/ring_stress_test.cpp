// One adder and one remover on the lock-free ring, as spinpair uses it. The adder
// passes 1, 2, ..., M; the remover must receive exactly that sequence, so a value
// lost, duplicated or reordered shows. A third thread samples both positions the
// whole time, so that a position that leaves the slots even for a moment (a wrap
// stored in two steps) shows too. Meant to run under ThreadSanitizer as well,
// which sees a slot read that is not ordered after its write.
#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include "ring.h"

namespace {

// Values passed per run: STRESS_ITEMS from the build (fewer under the
// sanitizers), or from the environment.
std::int32_t items() {
  const char *text = std::getenv("STRESS_ITEMS");
  return text != nullptr ? static_cast<std::int32_t>(std::atoll(text)) : STRESS_ITEMS;
}

bool inside(const std::int32_t *p) { return p >= buffer && p < buffer + BUFFER_SLOTS; }

// A side that keeps failing yields now and then, so that the test still moves on
// a machine with fewer free CPUs than threads; the ring itself never waits.
void backoff(std::uint32_t &failures) {
  if (++failures % 256 == 0) {
    sched_yield();
  }
}

// A ring that wrongly reports itself full or empty would spin both sides forever:
// the run fails once no value has arrived for this long. A slow run that still
// moves (a sanitizer on a loaded machine) goes on.
constexpr auto STALL = std::chrono::seconds(30);

using Clock = std::chrono::steady_clock;

TEST(RingStress, RemoverReceivesExactlyTheAddedSequence) {
  ring_init();
  const std::int32_t m = items();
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
    }
  });

  // Relaxed loads suffice: only the values are judged, never a slot through them.
  std::atomic<std::int64_t> samples{0};
  std::thread observer([&] {
    std::int64_t n = 0;
    while (!stop.load(std::memory_order_relaxed)) {
      if (!inside(wp.load(std::memory_order_relaxed)) ||
          !inside(rp.load(std::memory_order_relaxed))) {
        escaped = true;
      }
      if (++n % 4096 == 0) {
        sched_yield();
      }
    }
    samples = n;
  });

  std::int32_t expected = 1;
  std::int32_t got = 0;
  std::uint32_t failures = 0;
  auto last_arrival = Clock::now();
  bool stalled = false;
  while (expected <= m) {
    got = myremove();
    if (got == 0) {
      backoff(failures);
      if (failures % 65536 == 0 && Clock::now() - last_arrival > STALL) {
        stalled = true;
        break;
      }
      continue;
    }
    if (got != expected) {
      break;
    }
    ++expected;
    if (expected % 4096 == 0) {
      last_arrival = Clock::now();
    }
  }
  stop = true;
  adder.join();
  observer.join();

  EXPECT_FALSE(stalled) << "no value arrived for " << STALL.count() << " s after value "
                        << expected - 1;
  EXPECT_EQ(expected, m + 1) << "value " << expected << " arrived as " << got;
  EXPECT_FALSE(escaped.load()) << "a position left the array (" << samples.load() << " samples)";
  EXPECT_EQ(myremove(), 0) << "values left over after the last one";
}

} // namespace
