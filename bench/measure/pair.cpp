#include "pair.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "result_file.h"

namespace bench {

bool shared_cpu = false;

namespace {

constexpr int ROUND_TRIPS = 2000;

inline void relax() {
  if (shared_cpu) {
    sched_yield();
  }
}

enum class Job { none, round_trip, hand_off, ping_pong, quit };

// Shared between the producer (main) and the consumer thread; each on its own line.
alignas(64) std::atomic<int> generation{0};
alignas(64) std::atomic<int> finished{0};
alignas(64) std::atomic<int> ready{0};
alignas(64) std::atomic<std::int64_t> ball{0};
Job job = Job::none;                 // written before generation is released
const Contestant *current = nullptr; // likewise
const PingPongContestant *current_pp = nullptr;
int pp_trips = 0; // the ping-pong's round trips, written before generation is released
Clock::time_point consumer_end; // written before finished is released
std::int64_t consumer_sum = 0;
std::int64_t consumer_failures = 0;

ThreadCounts consumer_counts; // written before finished is released

// Serves the jobs dispatched after generation `seen`, on CPU cpu, until quit.
void consumer_thread(int cpu, int seen) {
  if (!pin(cpu)) {
    std::fprintf(stderr, "cannot pin the consumer to CPU %d\n", cpu);
    std::exit(2);
  }
  open_thread_counters();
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
    } else {
      const ThreadCounts before = thread_counts();
      ready.store(g, std::memory_order_release);
      consumer_failures = 0;
      consumer_sum = current->consume(&consumer_failures);
      consumer_end = Clock::now();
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

// One hand-off: the producer (this thread) starts its clock and its counts once
// the consumer is in place; the consumer stops the clock after the last value. On
// a shared CPU the clock starts before the consumer is woken, since from then on
// the consumer may run (and spin on an empty queue) while the producer waits for
// the CPU. A wrong sum ends the run.
Sample hand_off(const Contestant &c) {
  c.reset();
  ThreadCounts before;
  Clock::time_point began;
  if (shared_cpu) {
    before = thread_counts();
    began = Clock::now();
  }
  const int g = dispatch(Job::hand_off, &c);
  wait_ready(g);
  if (!shared_cpu) {
    before = thread_counts();
    began = Clock::now();
  }
  const std::int64_t full = c.produce();
  const ThreadCounts producer = since(before);
  wait_finished(g);
  if (consumer_sum != EXPECTED_SUM) {
    std::fprintf(stderr, "%s: consumer summed %lld, expected %lld\n", c.name,
                 static_cast<long long>(consumer_sum), static_cast<long long>(EXPECTED_SUM));
    std::exit(1);
  }
  const double ns = std::chrono::duration<double, std::nano>(consumer_end - began).count();
  Sample s{ns / ITEMS_PER_WORKER, consumer_failures, {}, {}, full, producer, consumer_counts};
  if (c.counts != nullptr) {
    c.counts(&s.adder, &s.remover);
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

StepSession pair_session(int cpu_a, int cpu_b) {
  auto consumer = std::make_shared<std::thread>();
  return {[=] {
            if (!pin(cpu_a)) {
              std::fprintf(stderr, "cannot pin the producer to CPU %d\n", cpu_a);
              _exit(2);
            }
            open_thread_counters();
            *consumer = std::thread(consumer_thread, cpu_b, generation.load());
          },
          [=] {
            dispatch(Job::quit, nullptr);
            consumer->join();
          }};
}

int probe(const Options &o) {
  nlohmann::json pairs = nlohmann::json::array();
  for (std::size_t i = 0; i < o.cpu_list.size(); ++i) {
    for (std::size_t j = i + 1; j < o.cpu_list.size(); ++j) {
      const int a = o.cpu_list[i];
      const int b = o.cpu_list[j];
      if (!pin(a)) {
        continue;
      }
      std::thread consumer(consumer_thread, b, generation.load());
      std::vector<double> trips;
      for (int k = 0; k < 7; ++k) {
        trips.push_back(round_trip_ns());
      }
      dispatch(Job::quit, nullptr);
      consumer.join();
      std::sort(trips.begin(), trips.end());
      pairs.push_back({a, b, rounded(trips[trips.size() / 2], 1)});
    }
  }
  write_json(o.json, {{"pairs", pairs}});
  return 0;
}

} // namespace bench
