#include "unit_costs.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "contestants.h"
#include "options.h"
#include "result_file.h"
#include "thread_counts.h"

namespace bench {
namespace {

constexpr int BATCHES = 51;
constexpr int PER_BATCH = 2000;

long futex(std::atomic<std::uint32_t> *word, int op, std::uint32_t value) {
  return syscall(SYS_futex, reinterpret_cast<std::uint32_t *>(word), op, value, nullptr, nullptr,
                 0);
}

// The median over batches of one call of f, in ns.
template <class F> double per_call_ns(F f) {
  // Two clock reads bracket 2000 calls, so their cost is spread thin; the loop's own overhead
  // stays in the figure.
  std::vector<double> batches;
  for (int b = 0; b < BATCHES; ++b) {
    const auto began = Clock::now();
    for (int i = 0; i < PER_BATCH; ++i) {
      f();
    }
    batches.push_back(std::chrono::duration<double, std::nano>(Clock::now() - began).count() /
                      PER_BATCH);
  }
  // Only the middle element has to be in place: index 25 of 51, with 25 batches on either side.
  std::nth_element(batches.begin(), batches.begin() + BATCHES / 2, batches.end());
  return batches[BATCHES / 2];
}

// A round trip through the kernel: this thread wakes the other and sleeps until
// the other, woken, wakes it back; the word says whose turn it is (0 this
// thread's, 1 the other's).
double futex_round_trip_ns(int cpu_a, int cpu_b) {
  constexpr int TRIPS = 2000;
  alignas(64) std::atomic<std::uint32_t> turn{0};
  std::thread other([&] {
    pin(cpu_b);
    for (int i = 0; i < TRIPS; ++i) {
      // The kernel sleeps only if the word is still 0, so a store of 1 between the load and the
      // wait is not missed. The loop covers early returns.
      while (turn.load(std::memory_order_acquire) != 1) {
        futex(&turn, FUTEX_WAIT_PRIVATE, 0);
      }
      // The store must precede the wake, or the woken thread could read the old turn and sleep
      // again.
      turn.store(0, std::memory_order_release);
      futex(&turn, FUTEX_WAKE_PRIVATE, 1);
    }
  });
  pin(cpu_a);
  std::vector<double> trips;
  for (int i = 0; i < TRIPS; ++i) {
    const auto began = Clock::now();
    turn.store(1, std::memory_order_release);
    futex(&turn, FUTEX_WAKE_PRIVATE, 1);
    while (turn.load(std::memory_order_acquire) != 0) {
      futex(&turn, FUTEX_WAIT_PRIVATE, 1);
    }
    trips.push_back(std::chrono::duration<double, std::nano>(Clock::now() - began).count());
  }
  other.join();
  std::nth_element(trips.begin(), trips.begin() + TRIPS / 2, trips.end());
  return trips[TRIPS / 2];
}

// mutexbench's loops with each lock call doing nothing (handoff_nolock) on one
// thread: its producer adds ITEMS_PER_WORKER values, which the ring holds, then
// its consumer removes them: the plain speed of the ring's code on this CPU, one of
// the traits the report groups hosts by (bench/report/hosts.py). The median over
// runs, in ns per value (two ring calls); null where the build is missing.
nlohmann::json ring_value_ns() {
  for (const Contestant &c : timed_ring_contestants()) {
    if (std::string_view(c.id) != "handoff_nolock") {
      continue;
    }
    constexpr int RUNS = 21;
    std::vector<double> runs;
    for (int i = 0; i < RUNS; ++i) {
      c.reset();
      std::int64_t failures = 0;
      const auto began = Clock::now();
      c.produce();
      const std::int64_t sum = c.consume(&failures);
      runs.push_back(std::chrono::duration<double, std::nano>(Clock::now() - began).count() /
                     ITEMS_PER_WORKER);
      if (sum != EXPECTED_SUM || failures != 0) {
        return nullptr; // not the plain fill and drain it should be
      }
    }
    std::nth_element(runs.begin(), runs.begin() + RUNS / 2, runs.end());
    return rounded(runs[RUNS / 2], 2);
  }
  return nullptr;
}

} // namespace

nlohmann::json unit_costs(const std::vector<int> &cpus) {
  pin(cpus.at(0));
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  alignas(64) std::atomic<std::uint32_t> word{0};
  nlohmann::json costs = {
      {"cpu", cpus.at(0)},
      {"clock_ns", rounded(per_call_ns([] {
                             [[maybe_unused]] const volatile auto t =
                                 Clock::now().time_since_epoch().count();
                           }),
                           2)},
      {"lock_unlock_ns", rounded(per_call_ns([&mutex] {
                                   pthread_mutex_lock(&mutex);
                                   pthread_mutex_unlock(&mutex);
                                 }),
                                 2)},
      {"futex_wait_at_once_ns",
       rounded(per_call_ns([&word] { futex(&word, FUTEX_WAIT_PRIVATE, 1); }), 1)},
      {"futex_wake_nobody_ns",
       rounded(per_call_ns([&word] { futex(&word, FUTEX_WAKE_PRIVATE, 1); }), 1)},
      {"sched_yield_ns", rounded(per_call_ns([] { sched_yield(); }), 1)},
      {"ring_value_ns", ring_value_ns()},
      {"futex_round_trip_ns", nullptr}};
  // What was timed as a lock and an unlock must leave the mutex as it found it:
  // a timed call that left it held timed no unlock (or a lock that failed).
  if (pthread_mutex_trylock(&mutex) != 0) {
    std::fprintf(stderr, "the unit cost of a lock and an unlock left the mutex held\n");
    std::exit(1);
  }
  pthread_mutex_unlock(&mutex);
  if (cpus.size() > 1) {
    costs["futex_round_trip_ns"] = rounded(futex_round_trip_ns(cpus[0], cpus[1]), 0);
  }
  return costs;
}

} // namespace bench
