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

#include <algorithm>
#include <atomic>
#include <chrono>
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
constexpr int WARMUP_ROUNDS = 3;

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

// Mean time of one cache-line round trip between the two threads, in ns.
double round_trip_ns() {
  ball.store(0);
  const int g = dispatch(Job::round_trip, nullptr);
  const auto began = Clock::now();
  for (std::int64_t i = 1; i <= ROUND_TRIPS; ++i) {
    ball.store(2 * i - 1, std::memory_order_release);
    while (ball.load(std::memory_order_acquire) != 2 * i) {
    }
  }
  const auto took = Clock::now() - began;
  wait_finished(g);
  return std::chrono::duration<double, std::nano>(took).count() / ROUND_TRIPS;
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

std::FILE *open_json(const std::string &path) {
  std::FILE *f = std::fopen(path.c_str(), "w");
  if (f == nullptr) {
    std::perror(path.c_str());
    std::exit(2);
  }
  return f;
}

// Median round trip of a few measurements between every pair of CPUs.
int probe(const Options &o) {
  std::FILE *json = open_json(o.json);
  std::fprintf(json, "{\"pairs\": [");
  bool first = true;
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
      std::fprintf(json, "%s\n  [%d, %d, %.1f]", first ? "" : ",", a, b, trips[trips.size() / 2]);
      first = false;
    }
  }
  std::fprintf(json, "\n]}\n");
  std::fclose(json);
  return 0;
}

void write_counts(std::FILE *json, const SideCount &c) {
  std::fprintf(json, "[%lld, %lld, %lld]", static_cast<long long>(c.calls),
               static_cast<long long>(c.loads), static_cast<long long>(c.moved));
}

// 0, 1, ..., n - 1: the contestants' indices, shuffled anew each round.
std::vector<std::size_t> indices(std::size_t n) {
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  return order;
}

// The capacity and lock-kind curves: the contestants of one suite, each round a
// round trip, one hand-off of each in a shuffled order (each side's failed
// attempts, futex calls and sleeps counted), a round trip again, and, for a lock
// kind, the time of both loops on this thread alone, per attempt.
int run_curve(const Options &options) {
  std::vector<Contestant> all;
  for (const Contestant &c : curve_ring_contestants()) {
    if (c.suite == options.suite) {
      all.push_back(c);
    }
  }
  for (Contestant c : peer_capacity_contestants()) {
    if (options.suite == "capacity") {
      all.push_back(c);
    } else if (c.slots == 100001 && std::string(c.kind) == "reference") {
      c.suite = "locks"; // the reference at the lock kinds' size
      all.push_back(c);
    }
  }
  std::FILE *json = open_json(options.json);
  std::fprintf(json, "{\"suite\": \"%s\", \"cpus\": [%d, %d], \"items\": %d,\n \"contestants\": [",
               options.suite.c_str(), options.cpu_a, options.cpu_b, ITEMS_PER_WORKER);
  for (std::size_t i = 0; i < all.size(); ++i) {
    std::fprintf(json, "%s\n  {\"name\": \"%s\", \"kind\": \"%s\", \"slots\": %d}",
                 i == 0 ? "" : ",", all[i].name, all[i].kind, all[i].slots);
  }
  // Per round: round trip before and after (ns); per contestant ns per item, the
  // failed attempts, futex calls and sleeps of [producer, consumer], and the
  // uncontended ns per attempt (-1 where not measured).
  std::fprintf(json, "\n ],\n \"rounds\": [");
  std::mt19937 rng(std::random_device{}());
  std::vector<std::size_t> order = indices(all.size());
  std::vector<Sample> samples(all.size());
  std::vector<double> solo(all.size(), -1.0);
  for (int r = 0; r < 1 + options.rounds; ++r) { // one warm-up round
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
    if (r == 0) {
      continue;
    }
    std::fprintf(json, "%s\n  {\"rt\": [%.1f, %.1f], \"ns\": [", r == 1 ? "" : ",", before, after);
    for (std::size_t i = 0; i < all.size(); ++i) {
      std::fprintf(json, "%s%.3f", i == 0 ? "" : ", ", samples[i].ns_per_item);
    }
    // Each as "key": [[producer, consumer], ...], one pair per contestant.
    const auto pairs = [&](const char *key, auto producer, auto consumer) {
      std::fprintf(json, "], \"%s\": [", key);
      for (std::size_t i = 0; i < samples.size(); ++i) {
        std::fprintf(json, "%s[%lld, %lld]", i == 0 ? "" : ", ",
                     static_cast<long long>(producer(samples[i])),
                     static_cast<long long>(consumer(samples[i])));
      }
    };
    pairs(
        "failures", [](const Sample &x) { return x.producer_failures; },
        [](const Sample &x) { return x.failures; });
    pairs(
        "futex", [](const Sample &x) { return x.producer.futex; },
        [](const Sample &x) { return x.consumer.futex; });
    pairs(
        "sleeps", [](const Sample &x) { return x.producer.sleeps; },
        [](const Sample &x) { return x.consumer.sleeps; });
    std::fprintf(json, "], \"solo_ns\": [");
    for (std::size_t i = 0; i < all.size(); ++i) {
      std::fprintf(json, "%s%.3f", i == 0 ? "" : ", ", solo[i]);
    }
    std::fprintf(json, "]}");
  }
  std::fprintf(json, "\n ]}\n");
  std::fclose(json);
  return 0;
}

// One ping-pong of options.trips round trips: the consumer echoes, this thread
// times each round trip into h.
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

// The latency suite: each round a round trip, one ping-pong of every contestant
// in a shuffled order, a round trip again; the round-trip times as histograms.
int run_latency(const Options &options) {
  std::vector<PingPongContestant> all = ring_pingpong_contestants();
  for (const PingPongContestant &c : peer_pingpong_contestants()) {
    all.push_back(c);
  }
  std::FILE *json = open_json(options.json);
  std::fprintf(json,
               "{\"suite\": \"latency\", \"cpus\": [%d, %d], \"trips\": %d,\n "
               "\"bins_per_decade\": 100,\n \"contestants\": [",
               options.cpu_a, options.cpu_b, options.trips);
  for (std::size_t i = 0; i < all.size(); ++i) {
    std::fprintf(json, "%s\n  {\"name\": \"%s\", \"kind\": \"%s\"}", i == 0 ? "" : ",", all[i].name,
                 all[i].kind);
  }
  // Per round: round trip before and after (ns); per contestant the non-empty
  // bins of its histogram as [bin, count] pairs.
  std::fprintf(json, "\n ],\n \"rounds\": [");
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
    std::fprintf(json, "%s\n  {\"rt\": [%.1f, %.1f], \"hist\": [", r == 1 ? "" : ",", before,
                 after);
    for (std::size_t i = 0; i < all.size(); ++i) {
      std::fprintf(json, "%s[", i == 0 ? "" : ", ");
      const char *sep = "";
      for (std::size_t b = 0; b < hist[i].size(); ++b) {
        if (hist[i][b] != 0) {
          std::fprintf(json, "%s[%zu, %lld]", sep, b, static_cast<long long>(hist[i][b]));
          sep = ", ";
        }
      }
      std::fprintf(json, "]");
    }
    std::fprintf(json, "]}");
  }
  std::fprintf(json, "\n ]}\n");
  std::fclose(json);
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
  if (!pin(options.cpu_a)) {
    std::fprintf(stderr, "cannot pin the producer to CPU %d\n", options.cpu_a);
    return 2;
  }
  std::thread consumer(consumer_thread, options.cpu_b, generation.load());
  if (options.suite != "handoff") {
    const int status = options.suite == "latency" ? run_latency(options) : run_curve(options);
    dispatch(Job::quit, nullptr);
    consumer.join();
    return status;
  }

  std::vector<Contestant> all = ring_spinpair_contestants();
  for (auto *more : {&ring_mutexbench_contestants, &peer_contestants, &shape_contestants}) {
    for (const Contestant &c : more()) {
      all.push_back(c);
    }
  }

  std::FILE *json = open_json(options.json);
  std::fprintf(json, "{\"cpus\": [%d, %d], \"items\": %d,\n \"contestants\": [", options.cpu_a,
               options.cpu_b, ITEMS_PER_WORKER);
  for (std::size_t i = 0; i < all.size(); ++i) {
    std::fprintf(json, "%s\n  {\"name\": \"%s\", \"counts_failures\": %s, \"counted\": %s}",
                 i == 0 ? "" : ",", all[i].name, all[i].counts_failures ? "true" : "false",
                 all[i].counts != nullptr ? "true" : "false");
  }
  // Each round: round trip before and after (ns), ns per item by contestant,
  // consumer failures by contestant, and the counted copies' side counts.
  std::fprintf(json, "\n ],\n \"rounds\": [");

  std::mt19937 rng(std::random_device{}());
  std::vector<std::size_t> order = indices(all.size());
  std::vector<Sample> samples(all.size());
  bool first = true;
  for (int r = 0; r < WARMUP_ROUNDS + options.rounds; ++r) {
    const double before = round_trip_ns();
    std::shuffle(order.begin(), order.end(), rng);
    for (const std::size_t i : order) {
      samples[i] = hand_off(all[i]);
    }
    const double after = round_trip_ns();
    if (r < WARMUP_ROUNDS) {
      continue;
    }
    std::fprintf(json, "%s\n  {\"rt\": [%.1f, %.1f], \"ns\": [", first ? "" : ",", before, after);
    first = false;
    for (std::size_t i = 0; i < all.size(); ++i) {
      std::fprintf(json, "%s%.3f", i == 0 ? "" : ", ", samples[i].ns_per_item);
    }
    std::fprintf(json, "], \"failures\": [");
    for (std::size_t i = 0; i < all.size(); ++i) {
      std::fprintf(json, "%s%lld", i == 0 ? "" : ", ",
                   all[i].counts_failures ? static_cast<long long>(samples[i].failures) : -1LL);
    }
    std::fprintf(json, "], \"counts\": {");
    bool first_count = true;
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (all[i].counts == nullptr) {
        continue;
      }
      std::fprintf(json, "%s\"%zu\": [", first_count ? "" : ", ", i);
      write_counts(json, samples[i].adder);
      std::fprintf(json, ", ");
      write_counts(json, samples[i].remover);
      std::fprintf(json, "]");
      first_count = false;
    }
    std::fprintf(json, "}}");
  }
  std::fprintf(json, "\n ]}\n");
  std::fclose(json);
  dispatch(Job::quit, nullptr);
  consumer.join();
  return 0;
}
