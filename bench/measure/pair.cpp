#include "pair.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/utsname.h>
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
#include "result_file.h"
#include "unit_costs.h"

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
alignas(64) std::atomic<int> go{0};
alignas(64) std::atomic<std::int64_t> ball{0};
Job job = Job::none;                 // written before generation is released
const Contestant *current = nullptr; // likewise
bool counting = false;               // likewise: a counting hand-off
const PingPongContestant *current_pp = nullptr;
int pp_trips = 0; // the ping-pong's round trips, written before generation is released
Clock::time_point consumer_end; // written before finished is released
Clock::time_point in_place_at;  // the consumer's clock when it was in place; likewise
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
    } else {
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
  wait_ready(g);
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
            *consumer = std::thread(consumer_thread, cpu_b, generation.load());
          },
          [=] {
            dispatch(Job::quit, nullptr);
            consumer->join();
          }};
}

namespace {

// The scheduler's time slice on one CPU: two threads pinned to it, each spinning
// on the clock for SLICE_PROBE_MS and counting its readings where the other can
// see them. A gap of over 50 us in one thread's readings during which the other's
// count moved is the other's turn (a gap in which it did not is the host or an
// interrupt pausing the CPU, and no turn); the median run between two turns is
// the slice, 0 when no turn was seen (a CPU with no other runnable thread, say).
// Each turn is one involuntary switch of the recording thread, which the
// result records beside it.
constexpr int SLICE_PROBE_MS = 300;

struct Slice {
  double ns;
  int turns;
  long switches; // the recording thread's involuntary context switches meanwhile
};

Slice slice_probe(int cpu) {
  std::atomic<bool> stop{false};
  alignas(64) std::atomic<long> readings[2] = {{0}, {0}}; // the recorder's, the other's
  std::vector<double> runs;
  int turns = 0;
  long switches = 0;
  auto spin = [&](bool record) {
    if (!pin(cpu)) {
      return;
    }
    std::atomic<long> &mine = readings[record ? 0 : 1];
    const std::atomic<long> &theirs = readings[record ? 1 : 0];
    rusage before{};
    getrusage(RUSAGE_THREAD, &before);
    const auto end = Clock::now() + std::chrono::milliseconds(SLICE_PROBE_MS);
    auto last = Clock::now();
    auto run_began = Clock::time_point{};
    long theirs_seen = theirs.load(std::memory_order_relaxed);
    for (long n = 1; !stop.load(std::memory_order_relaxed); ++n) {
      const auto now = Clock::now();
      mine.store(n, std::memory_order_relaxed); // one CPU: only one thread runs at a time
      if (now - last > std::chrono::microseconds(50)) {
        const long theirs_now = theirs.load(std::memory_order_relaxed);
        if (theirs_now != theirs_seen && record) {
          if (run_began != Clock::time_point{}) {
            runs.push_back(std::chrono::duration<double, std::nano>(last - run_began).count());
          }
          run_began = now;
          ++turns;
        }
        theirs_seen = theirs_now;
      }
      last = now;
      if (record && now > end) {
        stop.store(true, std::memory_order_relaxed);
      }
    }
    if (record) {
      rusage after{};
      getrusage(RUSAGE_THREAD, &after);
      switches = after.ru_nivcsw - before.ru_nivcsw;
    }
  };
  std::thread other(spin, false);
  spin(true);
  other.join();
  if (runs.empty()) {
    return {0.0, turns, switches};
  }
  std::sort(runs.begin(), runs.end());
  return {runs[runs.size() / 2], turns, switches};
}

// CONFIG_HZ in a kernel configuration's text, or 0.
int hz_in(std::FILE *config) {
  char line[256];
  int hz = 0;
  while (std::fgets(line, sizeof line, config) != nullptr &&
         std::sscanf(line, "CONFIG_HZ=%d", &hz) != 1) {
  }
  return hz;
}

// The kernel's tick rate, where the kernel's configuration says it: the one
// installed beside it, or its own (gzipped, where it exposes it); 0 if neither.
int kernel_hz() {
  utsname host{};
  uname(&host);
  if (std::FILE *f = std::fopen((std::string("/boot/config-") + host.release).c_str(), "r")) {
    const int hz = hz_in(f);
    std::fclose(f);
    return hz;
  }
  int hz = 0;
  if (std::FILE *p = popen("gzip -dc /proc/config.gz 2>/dev/null", "r")) {
    hz = hz_in(p);
    pclose(p);
  }
  return hz;
}

} // namespace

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
  if (!o.slice) {
    write_json(o.json, {{"pairs", pairs}});
    return 0;
  }
  const int slice_cpu = o.cpu_list.at(0);
  const Slice slice = slice_probe(slice_cpu);
  write_json(o.json, {{"pairs", pairs},
                      {"costs", unit_costs(o.cpu_list)},
                      {"slice",
                       {{"cpu", slice_cpu},
                        {"ns", rounded(slice.ns, 0)},
                        {"kernel_hz", kernel_hz()},
                        {"turns", slice.turns},
                        {"switches", slice.switches}}}});
  return 0;
}

} // namespace bench
