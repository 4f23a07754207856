// Hand-off benchmark, one process of a sweep (bench/sweep.py runs many):
//
//   bench_handoff --cpus A,B [--rounds N] --json FILE
//       the producer (this thread) on CPU A, the consumer on CPU B; per round a
//       cache-line round trip between them, one hand-off of ITEMS_PER_WORKER values per
//       contestant in a shuffled order, and the round trip again. Every sample of
//       every round goes to FILE; the summaries are bench/report.py's work.
//   bench_handoff --probe [--cpus-list A,B,C...] --json FILE
//       the round trip of every pair of those CPUs (default: all this process may
//       use), so that a sweep can pick near and far pairs on purpose.
#include <fcntl.h>
#include <linux/perf_event.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "contestants.h"
#include "pingpong.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int ROUND_TRIPS = 2000;
constexpr int HANDOFF_WARMUP_ROUNDS = 3;
constexpr int CURVE_WARMUP_ROUNDS = 1;

// A figure rounded to a number of decimals, so that result files stay small.
double rounded(double x, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return std::round(x * scale) / scale;
}

struct Options {
  std::string suite = "handoff";
  int trips = 10000;
  int rounds = 60;
  int cpu_a = -1;
  int cpu_b = -1;
  bool probe = false;
  std::vector<int> cpu_list;
  std::string json;
};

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

// What one thread did over a hand-off: futex system calls (-1 when they cannot be
// counted here) and voluntary context switches, that is, sleeps.
struct ThreadCounts {
  std::int64_t futex = -1;
  std::int64_t sleeps = 0;
};
ThreadCounts consumer_counts; // written before finished is released

// A counter of this thread's futex calls: the kernel's syscalls:sys_enter_futex
// tracepoint through perf_event_open, or -1 where that is not allowed or absent.
int open_futex_counter() {
  for (const char *path : {"/sys/kernel/tracing/events/syscalls/sys_enter_futex/id",
                           "/sys/kernel/debug/tracing/events/syscalls/sys_enter_futex/id"}) {
    std::FILE *f = std::fopen(path, "r");
    if (f == nullptr) {
      continue;
    }
    unsigned long long id = 0;
    const bool read = std::fscanf(f, "%llu", &id) == 1;
    std::fclose(f);
    if (!read) {
      continue;
    }
    perf_event_attr attr{};
    attr.type = PERF_TYPE_TRACEPOINT;
    attr.size = sizeof attr;
    attr.config = id;
    const long fd = syscall(SYS_perf_event_open, &attr, 0, -1, -1, PERF_FLAG_FD_CLOEXEC);
    return fd >= 0 ? static_cast<int>(fd) : -1;
  }
  return -1;
}

ThreadCounts thread_counts() {
  thread_local const int futex_fd = open_futex_counter();
  ThreadCounts c;
  std::int64_t futex = 0;
  if (futex_fd >= 0 && read(futex_fd, &futex, sizeof futex) == sizeof futex) {
    c.futex = futex;
  }
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  c.sleeps = usage.ru_nvcsw;
  return c;
}

ThreadCounts since(const ThreadCounts &before) {
  const ThreadCounts now = thread_counts();
  return {before.futex < 0 || now.futex < 0 ? -1 : now.futex - before.futex,
          now.sleeps - before.sleeps};
}

bool pin(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(static_cast<std::size_t>(cpu), &set);
  return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
}

// Serves the jobs dispatched after generation `seen`, on CPU cpu, until quit.
void consumer_thread(int cpu, int seen) {
  if (!pin(cpu)) {
    std::fprintf(stderr, "cannot pin the consumer to CPU %d\n", cpu);
    std::exit(2);
  }
  for (;;) {
    int g;
    while ((g = generation.load(std::memory_order_acquire)) == seen) {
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
  }
}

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

struct Sample {
  double ns_per_item;
  std::int64_t failures;
  SideCount adder;
  SideCount remover;
  std::int64_t producer_failures = 0;
  ThreadCounts producer;
  ThreadCounts consumer;
};

// One hand-off: the producer (this thread) starts its clock once the consumer is
// in place; the consumer stops it after the last value. A wrong sum ends the run.
Sample hand_off(const Contestant &c) {
  c.reset();
  const ThreadCounts before = thread_counts();
  const int g = dispatch(Job::hand_off, &c);
  while (ready.load(std::memory_order_acquire) != g) {
  }
  const auto began = Clock::now();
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

std::vector<int> allowed_cpus() {
  cpu_set_t set;
  sched_getaffinity(0, sizeof set, &set);
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(static_cast<std::size_t>(cpu), &set)) {
      cpus.push_back(cpu);
    }
  }
  return cpus;
}

// A comma-separated list of CPU numbers; anything else ends the run with a message.
std::vector<int> parse_list(const char *text) {
  std::vector<int> cpus;
  const char *p = text;
  for (;;) {
    char *end = nullptr;
    const long cpu = std::strtol(p, &end, 10);
    if (end == p || cpu < 0 || cpu >= CPU_SETSIZE || (*end != ',' && *end != '\0')) {
      std::fprintf(stderr, "--cpus-list: \"%s\" is not a list of CPU numbers such as 2,3,5\n",
                   text);
      std::exit(2);
    }
    cpus.push_back(static_cast<int>(cpu));
    if (*end == '\0') {
      return cpus;
    }
    p = end + 1;
  }
}

Options parse(int argc, char **argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    const char *value = i + 1 < argc ? argv[i + 1] : "";
    if (flag == "--probe") {
      o.probe = true;
      continue;
    }
    ++i;
    if (flag == "--rounds") {
      o.rounds = std::atoi(value);
    } else if (flag == "--suite") {
      o.suite = value;
    } else if (flag == "--trips") {
      o.trips = std::atoi(value);
    } else if (flag == "--cpus") {
      std::sscanf(value, "%d,%d", &o.cpu_a, &o.cpu_b);
    } else if (flag == "--cpus-list") {
      o.cpu_list = parse_list(value);
    } else if (flag == "--json") {
      o.json = value;
    } else {
      std::fprintf(stderr, "unknown option %s\n", flag.c_str());
      std::exit(2);
    }
  }
  if (o.json.empty()) {
    std::fprintf(stderr, "usage: bench_handoff (--cpus A,B [--suite handoff|capacity|locks|"
                         "latency] [--rounds N] [--trips T] | --probe [--cpus-list A,B,...]) "
                         "--json FILE\n");
    std::exit(2);
  }
  if (o.cpu_list.empty()) {
    o.cpu_list = allowed_cpus();
  }
  if (!o.probe && o.cpu_a < 0) {
    o.cpu_a = o.cpu_list.at(0);
    o.cpu_b = o.cpu_list.at(o.cpu_list.size() > 1 ? 1 : 0);
  }
  return o;
}

// The one way a result reaches its file: one JSON document, written whole.
void write_json(const std::string &path, const nlohmann::json &document) {
  std::FILE *f = std::fopen(path.c_str(), "w");
  if (f == nullptr) {
    std::perror(path.c_str());
    std::exit(2);
  }
  const std::string text = document.dump() + "\n";
  if (std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) {
    std::perror(path.c_str());
    std::exit(2);
  }
}

// Median round trip of a few measurements between every pair of CPUs.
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

// 0, 1, ..., n - 1: the contestants' indices, shuffled anew each round.
std::vector<std::size_t> indices(std::size_t n) {
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  return order;
}

// The contestants of one suite: the hand-off's (both programs' rings, the peers,
// the reshaped copies), or those of one curve ("capacity" or "locks").
std::vector<Contestant> suite_contestants(const std::string &suite) {
  std::vector<Contestant> all;
  for (const Contestant &c : timed_ring_contestants()) {
    if (c.suite == suite) {
      all.push_back(c);
    }
  }
  if (suite == "handoff") {
    for (const Contestant &c : peer_contestants()) {
      all.push_back(c);
    }
    return all;
  }
  for (Contestant c : peer_capacity_contestants()) {
    if (suite == "capacity") {
      all.push_back(c);
    } else if (c.slots == 100001 && std::string(c.kind) == "reference") {
      c.suite = "locks"; // the reference at the lock kinds' size
      all.push_back(c);
    }
  }
  return all;
}

// Per side, [producer, consumer].
nlohmann::json sides(std::int64_t producer, std::int64_t consumer) { return {producer, consumer}; }

nlohmann::json side_count(const SideCount &c) { return {c.calls, c.loads, c.moved}; }

// The hand-off, capacity and lock-kind suites alike. Each round: a round trip,
// one hand-off of each contestant in a shuffled order (each side's failed
// attempts, futex calls and sleeps counted; -1 where not counted) and, where a
// contestant has one, its uncontended cost per attempt (both sides on this
// thread), then a round trip again. Warm-up rounds are run and not written.
int run_rounds(const Options &options, int warmup_rounds) {
  const std::vector<Contestant> all = suite_contestants(options.suite);
  nlohmann::json contestants = nlohmann::json::array();
  for (const Contestant &c : all) {
    contestants.push_back({{"name", c.name},
                           {"kind", c.kind},
                           {"slots", c.slots},
                           {"counts_failures", c.counts_failures},
                           {"counted", c.counts != nullptr}});
  }
  nlohmann::json rounds = nlohmann::json::array();
  std::mt19937 rng(std::random_device{}());
  std::vector<std::size_t> order = indices(all.size());
  std::vector<Sample> samples(all.size());
  std::vector<double> solo(all.size(), -1.0);
  for (int r = 0; r < warmup_rounds + options.rounds; ++r) {
    const double before = round_trip_ns();
    std::shuffle(order.begin(), order.end(), rng);
    for (const std::size_t i : order) {
      samples[i] = hand_off(all[i]);
      if (all[i].solo != nullptr) {
        const auto began = Clock::now();
        all[i].solo();
        const double ns = std::chrono::duration<double, std::nano>(Clock::now() - began).count();
        solo[i] = ns / (2.0 * ITEMS_PER_WORKER);
      }
    }
    const double after = round_trip_ns();
    if (r < warmup_rounds) {
      continue;
    }
    nlohmann::json round = {{"rt", {rounded(before, 1), rounded(after, 1)}}};
    nlohmann::json counts = nlohmann::json::object();
    for (std::size_t i = 0; i < all.size(); ++i) {
      const Sample &x = samples[i];
      round["ns"].push_back(rounded(x.ns_per_item, 3));
      round["failures"].push_back(all[i].counts_failures ? sides(x.producer_failures, x.failures)
                                                         : sides(-1, -1));
      round["futex"].push_back(sides(x.producer.futex, x.consumer.futex));
      round["sleeps"].push_back(sides(x.producer.sleeps, x.consumer.sleeps));
      round["solo_ns"].push_back(rounded(solo[i], 3));
      if (all[i].counts != nullptr) {
        counts[std::to_string(i)] = {side_count(x.adder), side_count(x.remover)};
      }
    }
    round["counts"] = counts;
    rounds.push_back(round);
  }
  write_json(options.json, {{"suite", options.suite},
                            {"cpus", {options.cpu_a, options.cpu_b}},
                            {"items", ITEMS_PER_WORKER},
                            {"contestants", contestants},
                            {"rounds", rounds}});
  return 0;
}

// One ping-pong of n round trips: the consumer echoes, this thread times them
// into h.
void ping_pong(const PingPongContestant &c, int n, Histogram *h) {
  c.reset();
  pp_trips = n;
  current_pp = &c; // both written before dispatch releases generation
  const int g = dispatch(Job::ping_pong, nullptr);
  while (ready.load(std::memory_order_acquire) != g) {
  }
  c.ping(n, h);
  wait_finished(g);
}

// What one steady_clock::now() costs on this thread, in ns: the median over
// batches of back-to-back readings.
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

// The latency suite: each round a round trip, one ping-pong of every contestant
// in a shuffled order, a round trip again; per contestant the non-empty bins of
// its histogram as [bin, count] pairs. Round trips are timed TRIPS_PER_CLOCK_PAIR
// at a time (pingpong.h), and what one clock reading costs is recorded.
int run_latency(const Options &options) {
  std::vector<PingPongContestant> all = ring_pingpong_contestants();
  for (const PingPongContestant &c : peer_pingpong_contestants()) {
    all.push_back(c);
  }
  nlohmann::json contestants = nlohmann::json::array();
  for (const PingPongContestant &c : all) {
    contestants.push_back({{"name", c.name}, {"kind", c.kind}});
  }
  nlohmann::json rounds = nlohmann::json::array();
  std::mt19937 rng(std::random_device{}());
  std::vector<std::size_t> order = indices(all.size());
  std::vector<Histogram> hist(all.size());
  for (int r = 0; r < 1 + options.rounds; ++r) { // one warm-up round
    const double before = round_trip_ns();
    std::shuffle(order.begin(), order.end(), rng);
    for (const std::size_t i : order) {
      hist[i].fill(0);
      ping_pong(all[i], options.trips, &hist[i]);
    }
    const double after = round_trip_ns();
    if (r == 0) {
      continue;
    }
    nlohmann::json round = {{"rt", {rounded(before, 1), rounded(after, 1)}}};
    for (const Histogram &h : hist) {
      nlohmann::json bins = nlohmann::json::array();
      for (std::size_t b = 0; b < h.size(); ++b) {
        if (h[b] != 0) {
          bins.push_back({b, h[b]});
        }
      }
      round["hist"].push_back(bins);
    }
    rounds.push_back(round);
  }
  write_json(options.json, {{"suite", "latency"},
                            {"cpus", {options.cpu_a, options.cpu_b}},
                            {"trips", options.trips},
                            {"trips_per_clock_pair", TRIPS_PER_CLOCK_PAIR},
                            {"clock_ns", rounded(clock_cost_ns(), 2)},
                            {"bins_per_decade", 100},
                            {"contestants", contestants},
                            {"rounds", rounds}});
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  const Options options = parse(argc, argv);
  if (options.probe) {
    return probe(options);
  }
  if (options.suite != "handoff" && options.suite != "capacity" && options.suite != "locks" &&
      options.suite != "latency") {
    std::fprintf(stderr, "unknown suite %s\n", options.suite.c_str());
    return 2;
  }
  if (options.trips <= 0 || options.trips % TRIPS_PER_CLOCK_PAIR != 0) {
    std::fprintf(stderr, "--trips must be a positive multiple of %d\n", TRIPS_PER_CLOCK_PAIR);
    return 2;
  }
  if (!pin(options.cpu_a)) {
    std::fprintf(stderr, "cannot pin the producer to CPU %d\n", options.cpu_a);
    return 2;
  }
  std::thread consumer(consumer_thread, options.cpu_b, generation.load());
  const int status = options.suite == "latency"   ? run_latency(options)
                     : options.suite == "handoff" ? run_rounds(options, HANDOFF_WARMUP_ROUNDS)
                                                  : run_rounds(options, CURVE_WARMUP_ROUNDS);
  dispatch(Job::quit, nullptr);
  consumer.join();
  return status;
}
