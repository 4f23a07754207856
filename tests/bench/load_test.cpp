// The load suite's schedule, its latency histogram, and that a stalled adder
// cannot hide its late values: the values due while it stalls are added late and
// counted late, from their due times (an adder that skipped ahead after the stall,
// or a latency measured from the add call, would count them on time).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include "load.h"

namespace {

int failures = 0;

void expect(bool ok, const char *what) {
  if (!ok) {
    std::fprintf(stderr, "FAILED: %s\n", what);
    ++failures;
  }
}

void schedule() {
  struct Case {
    std::int64_t i;
    double rate;
    std::int64_t due;
    const char *what;
  };
  const Case cases[] = {
      {0, 1e6, 0, "the first value is due at the start"},
      {1, 1e6, 1000, "a million a second: 1 us apart"},
      {3, 1e5, 30000, "the fourth at 100000 a second"},
      {1000000, 1e7, 100000000, "a million values at ten million a second: 100 ms"},
      {12345, 0.0, 0, "a burst: every value due at once"},
  };
  for (const Case &c : cases) {
    expect(bench::due_ns(c.i, c.rate) == c.due, c.what);
  }
}

void histogram() {
  struct Case {
    std::int64_t value;
    std::int64_t count;
    std::int64_t other;
    std::int64_t others;
    double q;
    double lo;
    double hi;
    const char *what;
  };
  // Each a histogram of count values of `value` and `others` of `other`; its
  // percentile q lies within one bin (2.3%) of the expected value.
  const Case cases[] = {
      {1000, 1000, 0, 0, 0.5, 1000, 1024, "one value throughout: its own bin"},
      {100, 990, 1000000, 10, 0.5, 100, 103, "the median of a mostly fast run"},
      {100, 990, 1000000, 10, 0.99, 100, 103, "p99 still fast with 1% slow"},
      {100, 990, 1000000, 10, 0.999, 1000000, 1023300, "p99.9 lands in the slow 1%"},
      {100, 998, 2000000000, 2, 0.999, 9.7e7, 1e8, "beyond the last bin: the last bin"},
  };
  for (const Case &c : cases) {
    bench::Latencies lat;
    for (std::int64_t k = 0; k < c.count; ++k) {
      lat.add(c.value);
    }
    for (std::int64_t k = 0; k < c.others; ++k) {
      lat.add(c.other);
    }
    const double p = bench::percentile_ns(lat.bins, c.q);
    expect(p >= c.lo && p < c.hi, c.what);
    expect(lat.max_ns == std::max(c.value, c.others > 0 ? c.other : 0), "the largest is kept");
  }
  bench::Latencies early;
  early.add(0);
  early.add(-5);
  expect(early.early == 2 && early.bins[0] == 2, "a remove read before its due time is early");
}

// A queue of the test's own: a locked deque that never fills.
std::mutex lock;
std::deque<std::int32_t> queue;
void reset() { queue.clear(); }
bool add(std::int32_t v) {
  std::lock_guard<std::mutex> held(lock);
  queue.push_back(v);
  return true;
}
std::int32_t remove() {
  std::lock_guard<std::mutex> held(lock);
  if (queue.empty()) {
    return 0;
  }
  const std::int32_t v = queue.front();
  queue.pop_front();
  return v;
}

void stalled_adder() {
  // 100000 values a second (10 us apart); the adder stalls 5 ms before value
  // 500, so the 500 values due during the stall are late, those due in its first
  // 4 ms by at least 1 ms. Yielding sides take turns on one CPU too.
  constexpr std::int32_t VALUES = 2000;
  constexpr std::int32_t STALLED_AT = 500;
  const bench::LoadContestant c{"test queue", "test", reset, add, remove, bench::Wait::yield};
  bench::LoadRun run;
  run.c = &c;
  run.rate = 1e5;
  run.values = VALUES;
  bench::Latencies lat;
  bool in_order = false;
  std::thread remover([&] { in_order = bench::remove_on_schedule(run, bench::steady_ns, &lat); });
  bench::add_on_schedule(run, bench::steady_ns, [](std::int32_t i) {
    if (i == STALLED_AT) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  remover.join();
  expect(in_order, "every value came out in order");
  std::int64_t late = 0; // values at least 1 ms late
  for (std::size_t b = static_cast<std::size_t>(latency_bin(1e6)); b < lat.bins.size(); ++b) {
    late += lat.bins[b];
  }
  expect(late >= 400, "the values due during a stall are counted late, from their due times");
  expect(lat.max_ns >= 4000000, "the first value due in the stall waited it out");
}

} // namespace

int main() {
  schedule();
  histogram();
  stalled_adder();
  if (failures == 0) {
    std::printf("load schedule, histogram and stalled adder: all passed\n");
  }
  return failures == 0 ? 0 : 1;
}
