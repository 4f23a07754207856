// Hand-off benchmark: per round, the time of a cache-line round trip between the
// two pinned threads, then one hand-off of ITEMS values per contestant in a
// shuffled order. Each contestant's time per item is divided by boost's from the
// same round, so the ratios hold even while the host moves the virtual CPUs
// around; rounds are split into near and far ones by their round trip.
//
//   bench_handoff [--rounds N] [--cpus A,B] [--near-ns T] [--json FILE]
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
constexpr int WARMUP_ROUNDS = 5;
constexpr const char *REFERENCE = "boost::lockfree::spsc_queue";

struct Options {
  int rounds = 400;
  int cpu_a = -1;
  int cpu_b = -1;
  double near_ns = 250.0;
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

void pin(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  if (pthread_setaffinity_np(pthread_self(), sizeof set, &set) != 0) {
    std::fprintf(stderr, "cannot pin to CPU %d; running unpinned\n", cpu);
  }
}

void consumer_thread(int cpu) {
  pin(cpu);
  for (int seen = 0;;) {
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
};

// One hand-off: the producer (this thread) starts its clock once the consumer is
// in place; the consumer stops it after the last value.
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
  return {ns / ITEMS, consumer_failures};
}

double median(std::vector<double> v) {
  if (v.empty()) {
    return 0.0;
  }
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

Options parse(int argc, char **argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const char *value = argv[i + 1];
    if (flag == "--rounds") {
      o.rounds = std::atoi(value);
    } else if (flag == "--cpus") {
      std::sscanf(value, "%d,%d", &o.cpu_a, &o.cpu_b);
    } else if (flag == "--near-ns") {
      o.near_ns = std::atof(value);
    } else if (flag == "--json") {
      o.json = value;
    } else {
      std::fprintf(stderr, "unknown option %s\n", flag.c_str());
      std::exit(2);
    }
  }
  if (o.cpu_a < 0) { // the first two CPUs this process may use
    cpu_set_t set;
    sched_getaffinity(0, sizeof set, &set);
    for (int cpu = 0; cpu < CPU_SETSIZE && o.cpu_b < 0; ++cpu) {
      if (CPU_ISSET(cpu, &set)) {
        (o.cpu_a < 0 ? o.cpu_a : o.cpu_b) = cpu;
      }
    }
  }
  return o;
}

struct Round {
  double round_trip;
  std::vector<Sample> samples; // by contestant
};

} // namespace

int main(int argc, char **argv) {
  const Options options = parse(argc, argv);
  std::vector<Contestant> all = ring_spinpair_contestants();
  for (auto *more : {&ring_mutexbench_contestants, &peer_contestants, &shape_contestants}) {
    for (const Contestant &c : more()) {
      all.push_back(c);
    }
  }
  std::size_t reference = all.size();
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (std::strcmp(all[i].name, REFERENCE) == 0) {
      reference = i;
    }
  }

  pin(options.cpu_a);
  std::thread consumer(consumer_thread, options.cpu_b);

  std::mt19937 rng(12345);
  std::vector<std::size_t> order(all.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    order[i] = i;
  }
  std::vector<Round> rounds;
  for (int r = 0; r < WARMUP_ROUNDS + options.rounds; ++r) {
    Round round{round_trip_ns(), std::vector<Sample>(all.size())};
    std::shuffle(order.begin(), order.end(), rng);
    for (const std::size_t i : order) {
      round.samples[i] = hand_off(all[i]);
    }
    if (r >= WARMUP_ROUNDS) {
      rounds.push_back(round);
    }
  }
  dispatch(Job::quit, nullptr);
  consumer.join();

  // Per class of rounds: median ns per item, median of per-round ratios to the
  // reference, median consumer failures.
  struct Class {
    const char *name;
    bool (*member)(const Round &, double);
  };
  const Class classes[] = {
      {"near", [](const Round &r, double t) { return r.round_trip <= t; }},
      {"far", [](const Round &r, double t) { return r.round_trip > t; }},
      {"all", [](const Round &, double) { return true; }},
  };

  std::printf("CPUs %d and %d, %d rounds of %d values per contestant; near: round trip <= "
              "%.0f ns\n",
              options.cpu_a, options.cpu_b, options.rounds, ITEMS, options.near_ns);
  std::vector<double> trips;
  for (const Round &r : rounds) {
    trips.push_back(r.round_trip);
  }
  std::printf("cache-line round trip: median %.0f ns\n\n", median(trips));

  std::FILE *json = options.json.empty() ? nullptr : std::fopen(options.json.c_str(), "w");
  if (json != nullptr) {
    std::fprintf(json,
                 "{\n  \"cpus\": [%d, %d],\n  \"items\": %d,\n  \"rounds\": %d,\n"
                 "  \"near_ns\": %.1f,\n  \"reference\": \"%s\",\n  \"classes\": {",
                 options.cpu_a, options.cpu_b, ITEMS, options.rounds, options.near_ns, REFERENCE);
  }
  bool first_class = true;
  for (const Class &k : classes) {
    std::vector<const Round *> in;
    for (const Round &r : rounds) {
      if (k.member(r, options.near_ns)) {
        in.push_back(&r);
      }
    }
    std::printf("%s rounds: %zu\n", k.name, in.size());
    if (in.empty()) {
      std::printf("\n");
    }
    if (!in.empty()) {
      std::printf("  %-52s %12s %15s %18s\n", "contestant", "ns per item", "ratio to boost",
                  "consumer failures");
    }
    if (json != nullptr) {
      std::fprintf(json, "%s\n    \"%s\": {\"rounds\": %zu, \"contestants\": [",
                   first_class ? "" : ",", k.name, in.size());
    }
    first_class = false;
    for (std::size_t i = 0; i < all.size() && !in.empty(); ++i) {
      std::vector<double> ns;
      std::vector<double> ratio;
      std::vector<double> failures;
      for (const Round *r : in) {
        ns.push_back(r->samples[i].ns_per_item);
        failures.push_back(static_cast<double>(r->samples[i].failures));
        if (reference < all.size()) {
          ratio.push_back(r->samples[i].ns_per_item / r->samples[reference].ns_per_item);
        }
      }
      char failed[32] = "-";
      if (all[i].counts_failures) {
        std::snprintf(failed, sizeof failed, "%.0f", median(failures));
      }
      std::printf("  %-52s %12.2f %15.2f %18s\n", all[i].name, median(ns), median(ratio), failed);
      if (json != nullptr) {
        std::fprintf(json,
                     "%s\n      {\"name\": \"%s\", \"ns_per_item\": %.3f, \"ratio\": %.3f, "
                     "\"failures\": %.0f}",
                     i == 0 ? "" : ",", all[i].name, median(ns), median(ratio),
                     all[i].counts_failures ? median(failures) : -1.0);
      }
    }
    if (json != nullptr) {
      std::fprintf(json, "\n    ]}");
    }
    std::printf("\n");
  }
  if (json != nullptr) {
    std::fprintf(json, "\n  }\n}\n");
    std::fclose(json);
  }
  return 0;
}
