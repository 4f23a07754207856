// The load suite's two loops: the adder adds values on a fixed schedule, value i
// (counted from 0) due at start + i / rate, and never skips ahead: a value whose
// due time has passed (the adder was late, or the queue was full) is added at
// once, and the values after it keep their own due times. Each value carries its
// number (i + 1; 0 is never sent), so the remover knows its due time, and records
// remove time minus due time: a value's wait including any queueing, which a
// stalled adder cannot hide (its late values are counted as late).
#pragma once

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <thread>

#include "pingpong.h"

namespace bench {

// How a side waits for a due time or after a failed call: at once again
// (spinning), after a sched_yield(), or asleep until the due time (a side whose
// queue's calls wait does its waiting in them).
enum class Wait { spin, yield, sleep };

struct LoadContestant {
  const char *name;
  const char *kind; // its key in the results: "ring", "mutex", "blocking", "yield", a peer's
  void (*reset)();  // an empty queue; no thread is running
  bool (*add)(std::int32_t v); // false: full, to be tried again
  std::int32_t (*remove)();    // 0: empty, to be tried again
  Wait wait;
};

// The due time of value i (from 0) in ns from the start; rate in values per
// second, 0 for a burst (every value due at the start).
inline std::int64_t due_ns(std::int64_t i, double rate) {
  return rate > 0.0 ? static_cast<std::int64_t>(static_cast<double>(i) * 1e9 / rate) : 0;
}

// A run's latencies: log bins as the ping-pong's (pingpong.h), the largest one,
// and how many fell below 1 ns (a remove read earlier than its due time on the
// other CPU's clock: clock readings there are not comparable).
struct Latencies {
  Histogram bins{};
  std::int64_t max_ns = 0;
  std::int64_t early = 0;
  void add(std::int64_t ns) {
    if (ns < 1) {
      ++early;
    }
    bins[static_cast<std::size_t>(latency_bin(static_cast<double>(ns)))] += 1;
    max_ns = std::max(max_ns, ns);
  }
};

// The latency below which a share q of a histogram's values fall: the geometric
// middle of the bin that holds it (1 ns bins: 100 a decade); 0 for no values.
inline double percentile_ns(const Histogram &h, double q) {
  std::int64_t n = 0;
  for (std::int64_t c : h) {
    n += c;
  }
  std::int64_t seen = 0;
  for (std::size_t b = 0; b < h.size() && n > 0; ++b) {
    seen += h[b];
    if (static_cast<double>(seen) >= q * static_cast<double>(n)) {
      return std::pow(10.0, (static_cast<double>(b) + 0.5) / 100.0);
    }
  }
  return 0.0;
}

// What both sides share in one run: the start both read (the adder publishes it
// before its first add, with release; the remover reads it after its first
// remove, with acquire, and the queue orders the add before the remove), the
// schedule, and the values.
struct LoadRun {
  const LoadContestant *c;
  double rate;
  std::int32_t values;
  alignas(64) std::atomic<std::int64_t> start_ns{0};
};

inline void relax(Wait wait) {
  if (wait != Wait::spin) {
    sched_yield();
  }
}

// The adder: now() is the clock in ns, stall(i) a hook run before value i (a test
// stalls the adder there; none otherwise).
template <class Now, class Stall> void add_on_schedule(LoadRun &run, Now now, Stall stall) {
  const LoadContestant &c = *run.c;
  const std::int64_t start = now();
  run.start_ns.store(start, std::memory_order_release);
  for (std::int32_t i = 0; i < run.values; ++i) {
    stall(i);
    const std::int64_t due = start + due_ns(i, run.rate);
    // A sleeping side sleeps while its due time is more than 20 us away, waking
    // 10 us early (a sleep overshoots), and yields the rest of the way.
    for (std::int64_t t = now(); t < due; t = now()) {
      if (c.wait == Wait::sleep && due - t > 20000) {
        std::this_thread::sleep_for(std::chrono::nanoseconds(due - t - 10000));
      } else {
        relax(c.wait);
      }
    }
    while (!c.add(i + 1)) {
      relax(c.wait);
    }
  }
}

// The remover: every value in order, each one's latency into lat; false where a
// value came out of order or changed.
template <class Now> bool remove_on_schedule(LoadRun &run, Now now, Latencies *lat) {
  const LoadContestant &c = *run.c;
  std::int64_t start = -1;
  for (std::int32_t k = 0; k < run.values; ++k) {
    std::int32_t v;
    while ((v = c.remove()) == 0) {
      relax(c.wait);
    }
    const std::int64_t t = now();
    if (v != k + 1) {
      return false;
    }
    if (start < 0) {
      start = run.start_ns.load(std::memory_order_acquire);
    }
    lat->add(t - (start + due_ns(k, run.rate)));
  }
  return true;
}

inline std::int64_t steady_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

} // namespace bench
