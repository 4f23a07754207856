#include "pinned_threads.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "allocations.h"
#include "test_faults.h"

namespace bench {

bool shared_cpu = false;

namespace {

constexpr int ROUND_TRIPS = 2000;

inline void relax() {
  if (shared_cpu) {
    sched_yield();
  }
}

enum class Job { none, round_trip, hand_off, ping_pong, pair, quit };

// Shared between the producer (main) and the consumer thread; each on its own line.
alignas(64) std::atomic<int> generation{0};
alignas(64) std::atomic<int> finished{0};
alignas(64) std::atomic<int> ready{0};
alignas(64) std::atomic<int> go{0};
alignas(64) std::atomic<std::int64_t> ball{0};
Job job = Job::none;                 // written before generation is released
const Contestant *current = nullptr; // likewise
bool counting = false;               // likewise: a counting hand-off
const PingPongContestant *current_pp = nullptr;
int pp_trips = 0; // the ping-pong's round trips, written before generation is released
void (*pair_consumer)(void *) = nullptr; // a pair job's consumer side and its argument;
void *pair_arg = nullptr;                // likewise
Clock::time_point consumer_end;          // written before finished is released
Clock::time_point in_place_at;           // the consumer's clock when it was in place; likewise
std::int64_t consumer_sum = 0;
std::int64_t consumer_failures = 0;
std::int64_t consumer_allocations = 0;

ThreadCounts consumer_counts; // written before finished is released

// Serves the jobs dispatched after generation `seen`, on CPU cpu, until quit.
void consumer_thread(int cpu, int seen) {
  if (!pin(cpu)) {
    std::fprintf(stderr, "cannot pin the consumer to CPU %d\n", cpu);
    std::exit(2);
  }
  for (;;) {
    int g;
    while ((g = generation.load(std::memory_order_acquire)) == seen) {
      relax();
    }
    seen = g;
    if (job == Job::quit) {
      return;
    }
    if (job == Job::round_trip) {
      for (std::int64_t i = 1; i <= ROUND_TRIPS; ++i) {
        while (ball.load(std::memory_order_acquire) != 2 * i - 1) {
        }
        ball.store(2 * i, std::memory_order_release);
      }
    } else if (job == Job::ping_pong) {
      ready.store(g, std::memory_order_release);
      current_pp->pong(pp_trips);
    } else if (job == Job::pair) {
      if (counting) {
        open_syscall_counters();
      }
      ready.store(g, std::memory_order_release);
      const ThreadCounts before = thread_counts();
      pair_consumer(pair_arg);
      consumer_counts = since(before);
    } else {
      if (current->prepare_remover != nullptr) {
        current->prepare_remover();
      }
      // In place; the hand-off starts when the producer has started its clock.
      // The clock is read before ready is released, so that the producer's
      // start, which follows its acquire of ready, cannot precede it.
      if (counting) {
        open_syscall_counters();
      }
      const std::int64_t allocated = thread_allocations();
      in_place_at = Clock::now();
      ready.store(g, std::memory_order_release);
      while (go.load(std::memory_order_acquire) != g) {
        relax();
      }
      const ThreadCounts before = thread_counts();
      consumer_failures = 0;
      consumer_sum = current->consume(&consumer_failures);
      consumer_end = Clock::now();
      consumer_allocations = thread_allocations() - allocated;
      consumer_counts = since(before);
    }
    finished.store(g, std::memory_order_release);
  }
}

int dispatch(Job what, const Contestant *who) {
  job = what;
  current = who;
  return generation.fetch_add(1, std::memory_order_acq_rel) + 1;
}

void wait_finished(int g) {
  while (finished.load(std::memory_order_acquire) != g) {
    relax();
  }
}

void wait_ready(int g) {
  while (ready.load(std::memory_order_acquire) != g) {
    relax();
  }
}

} // namespace

// One cache-line round trip between the two threads, in ns: ROUND_TRIPS trips
// timed TRIPS_PER_CLOCK_PAIR at a time, as the ping-pong times its trips, and the
// median of those batches' means.
double round_trip_ns() {
  static_assert(ROUND_TRIPS % TRIPS_PER_CLOCK_PAIR == 0);
  ball.store(0);
  const int g = dispatch(Job::round_trip, nullptr);
  std::vector<double> batches;
  batches.reserve(ROUND_TRIPS / TRIPS_PER_CLOCK_PAIR);
  for (std::int64_t i = 1; i <= ROUND_TRIPS;) {
    const auto began = Clock::now();
    for (int k = 0; k < TRIPS_PER_CLOCK_PAIR; ++k, ++i) {
      ball.store(2 * i - 1, std::memory_order_release);
      while (ball.load(std::memory_order_acquire) != 2 * i) {
      }
    }
    batches.push_back(std::chrono::duration<double, std::nano>(Clock::now() - began).count() /
                      TRIPS_PER_CLOCK_PAIR);
  }
  wait_finished(g);
  std::nth_element(batches.begin(),
                   batches.begin() + static_cast<std::ptrdiff_t>(batches.size() / 2),
                   batches.end());
  return batches[batches.size() / 2];
}

// One hand-off, timed from the moment both threads are in place: the consumer
// waits for go, the producer (this thread) starts its clock and its counts and
// then releases it; the consumer stops the clock after the last value. On a shared
// CPU the producer, holding the CPU when it releases go, runs first, and no spin
// of the consumer on an empty queue falls before the clock starts, so in most
// rounds no slice is wasted (the producer's first turn can still end at a tick it
// did not choose). A wrong sum, or a clock started before the consumer was in
// place, ends the run.
Sample hand_off(const Contestant &c, bool count) {
  c.reset();
  counting = count; // written before dispatch releases generation
  if (count) {
    open_syscall_counters();
  }
  const int g = dispatch(Job::hand_off, &c);
  if (!test_fault("start_early")) {
    wait_ready(g);
  }
  const ThreadCounts before = thread_counts();
  const std::int64_t allocated = thread_allocations();
  const Clock::time_point began = Clock::now();
  go.store(g, std::memory_order_release);
  const std::int64_t full = c.produce();
  const std::int64_t producer_allocations = thread_allocations() - allocated;
  const ThreadCounts producer = since(before);
  wait_finished(g);
  if (consumer_sum != EXPECTED_SUM) {
    std::fprintf(stderr, "%s: consumer summed %lld, expected %lld\n", c.name,
                 static_cast<long long>(consumer_sum), static_cast<long long>(EXPECTED_SUM));
    std::exit(1);
  }
  if (in_place_at > began) {
    std::fprintf(stderr, "%s: the clock started before the consumer was in place\n", c.name);
    std::exit(1);
  }
  const double ns = std::chrono::duration<double, std::nano>(consumer_end - began).count();
  Sample s{ns / ITEMS_PER_WORKER, consumer_failures,   {}, {}, full, producer, consumer_counts,
           producer_allocations,  consumer_allocations};
  if (c.counts != nullptr) {
    c.counts(&s.adder, &s.remover);
  }
  if (c.futex_times != nullptr) {
    c.futex_times(&s.adder_futex, &s.remover_futex);
  }
  if (c.remover_behind != nullptr) {
    s.remover_behind = c.remover_behind();
  }
  return s;
}

void ping_pong(const PingPongContestant &c, int n, Histogram *h) {
  c.reset();
  pp_trips = n;
  current_pp = &c; // both written before dispatch releases generation
  const int g = dispatch(Job::ping_pong, nullptr);
  wait_ready(g);
  c.ping(n, h);
  wait_finished(g);
}

PairCounts run_pair(void (*producer)(void *), void (*consumer)(void *), void *arg, bool count) {
  pair_consumer = consumer;
  pair_arg = arg;
  counting = count; // all three written before dispatch releases generation
  if (count) {
    open_syscall_counters();
  }
  const int g = dispatch(Job::pair, nullptr);
  wait_ready(g);
  const ThreadCounts before = thread_counts();
  producer(arg);
  const ThreadCounts mine = since(before);
  wait_finished(g);
  return {mine, consumer_counts};
}

StepSession pair_session(int cpu_a, int cpu_b) {
  auto consumer = std::make_shared<std::thread>();
  return {[=] {
            if (!pin(cpu_a)) {
              std::fprintf(stderr, "cannot pin the producer to CPU %d\n", cpu_a);
              _exit(2);
            }
            *consumer = std::thread(consumer_thread, cpu_b, generation.load());
          },
          [=] {
            dispatch(Job::quit, nullptr);
            consumer->join();
          }};
}

double clock_cost_ns() {
  constexpr int READINGS = 1000;
  std::vector<double> per_reading;
  for (int batch = 0; batch < 101; ++batch) {
    const auto began = Clock::now();
    for (int i = 0; i < READINGS; ++i) {
      [[maybe_unused]] const volatile auto t = Clock::now().time_since_epoch().count();
    }
    per_reading.push_back(std::chrono::duration<double, std::nano>(Clock::now() - began).count() /
                          READINGS);
  }
  std::sort(per_reading.begin(), per_reading.end());
  return per_reading[per_reading.size() / 2];
}

double pair_round_trip_ns(int cpu_a, int cpu_b) {
  if (!pin(cpu_a)) {
    return -1.0;
  }
  std::thread consumer(consumer_thread, cpu_b, generation.load());
  std::vector<double> trips;
  for (int k = 0; k < 7; ++k) {
    trips.push_back(round_trip_ns());
  }
  dispatch(Job::quit, nullptr);
  consumer.join();
  std::sort(trips.begin(), trips.end());
  return trips[trips.size() / 2];
}

} // namespace bench
