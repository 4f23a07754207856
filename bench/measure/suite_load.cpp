// The load suite: each contestant's queue fed on a schedule (load.h) at a burst,
// at fractions of the burst's own rate and at fixed rates, each run's latencies
// (remove time minus due time) in a histogram, with both threads' CPU time, futex
// calls and sleeps per value. A run's percentiles are its histogram's
// (percentile_ns), each within a bin's width (2.3%) of the true one.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <nlohmann/json.hpp>

#include "load.h"
#include "peer.h"
#include "pinned_threads.h"
#include "result_file.h"
#include "steps.h"
#include "suites.h"

std::vector<bench::LoadContestant> ring_load_contestants();

namespace bench {

namespace {

// Each step's runs: the burst (every value due at once), then the burst's own
// rate times each FRACTIONS, then each FIXED rate in values per second.
constexpr double FRACTIONS[] = {0.1, 0.5, 0.9};
constexpr double FIXED[] = {1e5, 1e6, 1e7};
constexpr int RUNS = 1 + std::size(FRACTIONS) + std::size(FIXED);
constexpr std::int32_t BURST_VALUES = 20000;
// A scheduled run lasts about this long where the queue keeps up; at least
// MIN_VALUES values, at most the burst's count times five.
constexpr double RUN_NS = 10e6;
constexpr std::int32_t MIN_VALUES = 1000;
constexpr std::int32_t MAX_VALUES = 5 * BURST_VALUES;

// One run as the step reports it.
struct RateRun {
  double rate; // values per second; 0 for the burst
  std::int32_t values;
  bool in_order;
  double wall_ns; // the first due time to the last remove
  Latencies lat;
  PairCounts counts;
};

struct LoadReport {
  RateRun runs[RUNS];
};

struct Shared {
  LoadRun run;
  Latencies lat;
  bool in_order = false;
  std::int64_t end_ns = 0;
};

void adder(void *arg) {
  add_on_schedule(static_cast<Shared *>(arg)->run, steady_ns, [](std::int32_t) {});
}

void remover(void *arg) {
  auto *s = static_cast<Shared *>(arg);
  s->in_order = remove_on_schedule(s->run, steady_ns, &s->lat);
  s->end_ns = steady_ns();
}

RateRun run_at(const LoadContestant &c, double rate, std::int32_t values, bool counting) {
  c.reset();
  Shared s;
  s.run.c = &c;
  s.run.rate = rate;
  s.run.values = values;
  const PairCounts counts = run_pair(adder, remover, &s, counting);
  return {rate,  values, s.in_order, static_cast<double>(s.end_ns - s.run.start_ns.load()),
          s.lat, counts};
}

std::int32_t values_at(double rate) {
  return static_cast<std::int32_t>(
      std::clamp(rate * RUN_NS / 1e9, double{MIN_VALUES}, double{MAX_VALUES}));
}

LoadReport load_step(const LoadContestant &c, bool counting) {
  LoadReport r{};
  r.runs[0] = run_at(c, 0.0, BURST_VALUES, counting);
  const double burst = BURST_VALUES * 1e9 / std::max(r.runs[0].wall_ns, 1.0);
  int k = 1;
  for (double f : FRACTIONS) {
    r.runs[k] = run_at(c, f * burst, values_at(f * burst), counting);
    ++k;
  }
  for (double rate : FIXED) {
    r.runs[k] = run_at(c, rate, values_at(rate), counting);
    ++k;
  }
  return r;
}

// Whether the two threads' clocks read in order across a hand-off back and
// forth: the producer reads its clock and passes the reading, the consumer reads
// its own on seeing it (no earlier, on a clock the two CPUs share) and passes it
// back, and the producer's next reading is no earlier again. Counts the readings
// out of order over CLOCK_CHECKS exchanges.
constexpr int CLOCK_CHECKS = 1000;
struct ClockCheck {
  alignas(64) std::atomic<std::int64_t> there{0};
  alignas(64) std::atomic<std::int64_t> back{0};
  std::int64_t backwards = 0; // the producer's count; the consumer's is added after
  std::int64_t consumer_backwards = 0;
};

void clock_producer(void *arg) {
  auto *c = static_cast<ClockCheck *>(arg);
  for (int i = 0; i < CLOCK_CHECKS; ++i) {
    c->there.store(steady_ns(), std::memory_order_release);
    std::int64_t t2;
    while ((t2 = c->back.exchange(0, std::memory_order_acquire)) == 0) {
      relax(shared_cpu ? Wait::yield : Wait::spin);
    }
    c->backwards += steady_ns() < t2;
  }
}

void clock_consumer(void *arg) {
  auto *c = static_cast<ClockCheck *>(arg);
  for (int i = 0; i < CLOCK_CHECKS; ++i) {
    std::int64_t t1;
    while ((t1 = c->there.exchange(0, std::memory_order_acquire)) == 0) {
      relax(shared_cpu ? Wait::yield : Wait::spin);
    }
    const std::int64_t t2 = steady_ns();
    c->consumer_backwards += t2 < t1;
    c->back.store(t2, std::memory_order_release);
  }
}

nlohmann::json run_record(const RateRun &x) {
  const ThreadCounts &p = x.counts.producer;
  const ThreadCounts &c = x.counts.consumer;
  return {{"rate", rounded(x.rate, 0)},
          {"values", x.values},
          {"wall_ns", rounded(x.wall_ns, 0)},
          {"p50_ns", rounded(percentile_ns(x.lat.bins, 0.5), 0)},
          {"p99_ns", rounded(percentile_ns(x.lat.bins, 0.99), 0)},
          {"p999_ns", rounded(percentile_ns(x.lat.bins, 0.999), 0)},
          {"max_ns", x.lat.max_ns},
          {"early", x.lat.early},
          {"cpu_ns", sides(p.cpu_ns, c.cpu_ns)},
          {"futex", sides(p.futex, c.futex)},
          {"futex_waits", sides(p.futex_waits, c.futex_waits)},
          {"sleeps", sides(p.sleeps, c.sleeps)}};
}

const char *wait_name(Wait w) {
  return w == Wait::spin ? "spin" : w == Wait::yield ? "yield" : "sleep";
}

} // namespace

std::vector<LoadContestant> load_contestants() {
  std::vector<LoadContestant> all = ring_load_contestants();
  for (const LoadContestant &c : bench::peers::registry().load) {
    all.push_back(c);
  }
  return all;
}

// Each round a round trip, one step of every contestant in a shuffled order (its
// burst and its scheduled runs), a round trip again; the counting rounds follow,
// written apart ("counted"), with futex calls counted. A step over the limit is
// listed in the round's "cut" and has no runs. The process first checks the two
// threads' clocks against each other, in a child of its own on the same pair.
int run_load(const Options &options, const Suite &suite) {
  const std::vector<LoadContestant> all = suite.loads();
  nlohmann::json contestants = nlohmann::json::array();
  for (const LoadContestant &c : all) {
    contestants.push_back({{"name", c.name}, {"kind", c.kind}, {"wait", wait_name(c.wait)}});
  }
  const int timed_end = suite.warmup_rounds + options.rounds;
  const int total = timed_end + suite.counting_rounds;
  const std::vector<Step> steps = plan(all.size(), total, !shared_cpu, suite.counting_rounds);
  std::int64_t clock_backwards = -1;
  const StepResults checked =
      run_steps(60000, {Step{Step::timed, 0, 0, false}}, pair_session(options.cpu_a, options.cpu_b),
                [](const Step &) {
                  ClockCheck check;
                  run_pair(clock_producer, clock_consumer, &check, false);
                  return as_bytes(check.backwards + check.consumer_backwards);
                });
  if (!checked.cut.empty() && !checked.cut[0]) {
    clock_backwards = from_bytes<std::int64_t>(checked.bytes[0]);
  }
  const StepResults got =
      run_steps(options.limit_ms, steps, pair_session(options.cpu_a, options.cpu_b),
                [&all, &options](const Step &step) {
                  if (step.task == Step::round_trip) {
                    return as_bytes(round_trip_ns());
                  }
                  const auto began = Clock::now();
                  const LoadReport r = load_step(all[step.index], step.counting);
                  const double ns =
                      std::chrono::duration<double, std::nano>(Clock::now() - began).count();
                  for (const RateRun &x : r.runs) {
                    if (!x.in_order) {
                      std::fprintf(stderr, "%s: a value came out of order\n", all[step.index].name);
                      std::exit(1);
                    }
                  }
                  return over_limit(ns, options.limit_ms) ? std::string{} : as_bytes(r);
                });
  const std::vector<nlohmann::json> rt = round_trips(steps, got, total);
  const auto reports = by_round(steps, got, total, all.size());
  nlohmann::json rounds = nlohmann::json::array();
  nlohmann::json counted = nlohmann::json::array();
  for (int r = suite.warmup_rounds; r < total; ++r) {
    nlohmann::json round = {{"rt", rt[static_cast<std::size_t>(r)]}};
    nlohmann::json cut = nlohmann::json::array();
    for (std::size_t i = 0; i < all.size(); ++i) {
      nlohmann::json runs = nlohmann::json::array();
      const std::string *bytes = reports[static_cast<std::size_t>(r)][i];
      if (bytes == nullptr) {
        cut.push_back(i);
      } else {
        const auto report = from_bytes<LoadReport>(*bytes);
        for (const RateRun &x : report.runs) {
          runs.push_back(run_record(x));
        }
      }
      round["runs"].push_back(runs);
    }
    round["cut"] = cut;
    (r < timed_end ? rounds : counted).push_back(round);
  }
  write_json(options.json, {{"suite", suite.name},
                            {"cpus", {options.cpu_a, options.cpu_b}},
                            {"limit_ms", options.limit_ms},
                            {"clock_ns", rounded(clock_cost_ns(), 2)},
                            {"clock_checks", CLOCK_CHECKS},
                            {"clock_backwards", clock_backwards},
                            {"contestants", contestants},
                            {"rounds", rounds},
                            {"counted", counted}});
  return 0;
}

} // namespace bench
