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
//   bench_handoff --layout --json FILE
//       where the spinpair ring's globals sit, 64-byte line by line.
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "contestants.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int ROUND_TRIPS = 2000;
constexpr int WARMUP_ROUNDS = 3;

struct Options {
  int rounds = 60;
  int cpu_a = -1;
  int cpu_b = -1;
  bool probe = false;
  bool layout = false;
  std::vector<int> cpu_list;
  std::string json;
};

enum class Job { none, round_trip, hand_off, quit };

// Shared between the producer (main) and the consumer thread; each on its own line.
alignas(64) std::atomic<int> generation{0};
alignas(64) std::atomic<int> finished{0};
alignas(64) std::atomic<int> ready{0};
alignas(64) std::atomic<std::int64_t> ball{0};
Job job = Job::none;                 // written before generation is released
const Contestant *current = nullptr; // likewise
Clock::time_point consumer_end;      // written before finished is released
std::int64_t consumer_sum = 0;
std::int64_t consumer_failures = 0;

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
    } else {
      ready.store(g, std::memory_order_release);
      consumer_failures = 0;
      consumer_sum = current->consume(&consumer_failures);
      consumer_end = Clock::now();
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
};

// One hand-off: the producer (this thread) starts its clock once the consumer is
// in place; the consumer stops it after the last value. A wrong sum ends the run.
Sample hand_off(const Contestant &c) {
  c.reset();
  const int g = dispatch(Job::hand_off, &c);
  while (ready.load(std::memory_order_acquire) != g) {
  }
  const auto began = Clock::now();
  c.produce();
  wait_finished(g);
  if (consumer_sum != EXPECTED_SUM) {
    std::fprintf(stderr, "%s: consumer summed %lld, expected %lld\n", c.name,
                 static_cast<long long>(consumer_sum), static_cast<long long>(EXPECTED_SUM));
    std::exit(1);
  }
  const double ns = std::chrono::duration<double, std::nano>(consumer_end - began).count();
  Sample s{ns / ITEMS_PER_WORKER, consumer_failures, {}, {}};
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
    if (flag == "--layout") {
      o.layout = true;
      continue;
    }
    ++i;
    if (flag == "--rounds") {
      o.rounds = std::atoi(value);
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
    std::fprintf(stderr, "usage: bench_handoff (--cpus A,B [--rounds N] | --probe [--cpus-list "
                         "A,B,...] | --layout) --json FILE\n");
    std::exit(2);
  }
  if (o.cpu_list.empty()) {
    o.cpu_list = allowed_cpus();
  }
  if (!o.probe && !o.layout && o.cpu_a < 0) {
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

// Which 64-byte line each ring global of the benchmark's spinpair build is on,
// counted from the line that holds the first slot.
int layout(const Options &o) {
  const RingLayout l = spinpair_ring_layout();
  const auto base = reinterpret_cast<std::uintptr_t>(l.buffer);
  const auto line = [base](const void *p) {
    return static_cast<long long>(reinterpret_cast<std::uintptr_t>(p) / 64 - base / 64);
  };
  const auto offset = [base](const void *p) {
    return static_cast<long long>(reinterpret_cast<std::uintptr_t>(p) - base);
  };
  std::FILE *json = open_json(o.json);
  std::fprintf(json,
               "{\"binary\": \"%s\", \"buffer_align\": %lld, \"buffer_bytes\": %lld,\n"
               " \"offset\": {\"start\": %lld, \"wp\": %lld, \"rp\": %lld},\n"
               " \"line\": {\"buffer_last_slot\": %lld, \"start\": %lld, \"wp\": %lld, "
               "\"rp\": %lld}}\n",
               l.name, static_cast<long long>(base % 64), static_cast<long long>(l.buffer_bytes),
               offset(l.start), offset(l.wp), offset(l.rp),
               line(static_cast<const char *>(l.buffer) + l.buffer_bytes - 4), line(l.start),
               line(l.wp), line(l.rp));
  std::fclose(json);
  return 0;
}

void write_counts(std::FILE *json, const SideCount &c) {
  std::fprintf(json, "[%lld, %lld, %lld]", static_cast<long long>(c.calls),
               static_cast<long long>(c.loads), static_cast<long long>(c.moved));
}

} // namespace

int main(int argc, char **argv) {
  const Options options = parse(argc, argv);
  if (options.probe) {
    return probe(options);
  }
  if (options.layout) {
    return layout(options);
  }
  std::vector<Contestant> all = ring_spinpair_contestants();
  for (auto *more : {&ring_mutexbench_contestants, &peer_contestants, &shape_contestants}) {
    for (const Contestant &c : more()) {
      all.push_back(c);
    }
  }

  if (!pin(options.cpu_a)) {
    std::fprintf(stderr, "cannot pin the producer to CPU %d\n", options.cpu_a);
    return 2;
  }
  std::thread consumer(consumer_thread, options.cpu_b, generation.load());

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
  std::vector<std::size_t> order(all.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    order[i] = i;
  }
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
