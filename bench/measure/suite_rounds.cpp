#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "capacities.h"
#include "peer.h"
#include "pinned_threads.h"
#include "result_file.h"
#include "steps.h"
#include "suites.h"

namespace bench {

std::vector<Contestant> ring_builds_of(const Suite &suite) {
  std::vector<Contestant> all;
  for (const Contestant &c : timed_ring_contestants()) {
    if (std::string(c.suite) == suite.name) {
      all.push_back(c);
    }
  }
  return all;
}

std::vector<Contestant> handoff_contestants(const Suite &suite) {
  std::vector<Contestant> all = ring_builds_of(suite);
  for (const Contestant &c : bench::peers::registry().handoff) {
    all.push_back(c);
  }
  return all;
}

std::vector<Contestant> capacity_contestants(const Suite &suite) {
  std::vector<Contestant> all = ring_builds_of(suite);
  for (const Contestant &c : bench::peers::registry().capacity) {
    all.push_back(c);
  }
  return all;
}

std::vector<Contestant> lock_kind_contestants(const Suite &suite) {
  std::vector<Contestant> all = ring_builds_of(suite);
  for (Contestant c : bench::peers::registry().capacity) {
    if (c.slots == MUTEXBENCH_SLOTS && std::string(c.kind) == "reference") {
      c.suite = suite.name; // the reference at the lock kinds' size
      all.push_back(c);
    }
  }
  return all;
}

namespace {

// One hand-off's report: its sample and, where the contestant has one, its
// uncontended cost per attempt (both sides on this thread), -1 otherwise.
struct HandOffReport {
  Sample sample;
  double solo_ns;
};

// A hand-off's per-side fields; a build that does not count its failed attempts
// has none.
SideFields side_fields(const Sample &x, bool counts_failures) {
  return {{counts_failures ? x.producer_failures : -1, counts_failures ? x.failures : -1},
          {x.producer.futex, x.consumer.futex},
          {x.producer.futex_waits, x.consumer.futex_waits},
          {x.producer.futex_wakes, x.consumer.futex_wakes},
          {x.producer.yields, x.consumer.yields},
          {x.producer.sleeps, x.consumer.sleeps},
          {x.producer.cpu_ns, x.consumer.cpu_ns},
          {x.producer_allocations, x.consumer_allocations}};
}

} // namespace

// The hand-off, capacity and lock-kind suites alike. Each round: a round trip,
// one hand-off of each contestant in a shuffled order (each side's failed
// attempts, sleeps, CPU time and heap allocations counted) and, where a
// contestant has one, its uncontended cost per attempt, then a round trip again.
// Warm-up rounds are run and not written; a hand-off over the limit is null in
// "ns" and listed in the round's "cut". The suite's counting rounds follow,
// written apart ("counted"): the same with each side's futex calls, waits and
// wakes counted too (-1 in the timed rounds, and where not countable), their
// times not for timing.
int run_rounds(const Options &options, const Suite &suite) {
  const int warmup_rounds = suite.warmup_rounds;
  const std::vector<Contestant> all = suite.contestants(suite);
  nlohmann::json contestants = nlohmann::json::array();
  for (const Contestant &c : all) {
    contestants.push_back(contestant_record(c));
  }
  const int timed_end = warmup_rounds + options.rounds;
  const int total = timed_end + suite.counting_rounds;
  const std::vector<Step> steps = plan(all.size(), total, !shared_cpu, suite.counting_rounds);
  const StepResults got =
      run_steps(options.limit_ms, steps, pair_session(options.cpu_a, options.cpu_b),
                [&all, &options](const Step &step) {
                  if (step.task == Step::round_trip) {
                    return as_bytes(round_trip_ns());
                  }
                  const Contestant &c = all[step.index];
                  HandOffReport report{hand_off(c, step.counting), -1.0};
                  if (over_limit(report.sample.ns_per_item * ITEMS_PER_WORKER, options.limit_ms)) {
                    return std::string{};
                  }
                  if (c.solo != nullptr) {
                    const auto began = Clock::now();
                    c.solo();
                    const double ns =
                        std::chrono::duration<double, std::nano>(Clock::now() - began).count();
                    report.solo_ns = ns / (2.0 * ITEMS_PER_WORKER);
                  }
                  return as_bytes(report);
                });
  const std::vector<nlohmann::json> rt = round_trips(steps, got, total);
  const auto reports = by_round(steps, got, total, all.size());
  // The warm-up rounds are not written, but what they allocated in their timed
  // windows is, a process's first hand-off of each contestant among them.
  for (std::size_t i = 0; i < all.size(); ++i) {
    contestants[i]["allocations_in_warmup"] =
        warmup_allocations(reports, warmup_rounds, i, [](const std::string &bytes) {
          return side_fields(from_bytes<HandOffReport>(bytes).sample, true);
        });
  }
  nlohmann::json rounds = nlohmann::json::array();
  nlohmann::json counted = nlohmann::json::array();
  for (int r = warmup_rounds; r < total; ++r) {
    nlohmann::json round = {{"rt", rt[static_cast<std::size_t>(r)]}};
    nlohmann::json counts = nlohmann::json::object();
    nlohmann::json futex_in_place = nlohmann::json::object();
    nlohmann::json behind = nlohmann::json::object();
    nlohmann::json cut = nlohmann::json::array();
    for (std::size_t i = 0; i < all.size(); ++i) {
      const std::string *bytes = reports[static_cast<std::size_t>(r)][i];
      if (bytes == nullptr) {
        cut.push_back(i);
        record_hand_off(round, 0.0, nullptr);
        round["solo_ns"].push_back(-1.0);
        continue;
      }
      const auto report = from_bytes<HandOffReport>(*bytes);
      const Sample &x = report.sample;
      const SideFields fields = side_fields(x, all[i].counts_failures);
      record_hand_off(round, x.ns_per_item, &fields);
      round["solo_ns"].push_back(rounded(report.solo_ns, 3));
      if (all[i].counts != nullptr) {
        counts[std::to_string(i)] = {side_count(x.adder), side_count(x.remover)};
      }
      if (all[i].remover_behind != nullptr) {
        behind[std::to_string(i)] = x.remover_behind;
      }
      if (all[i].futex_times != nullptr) {
        futex_in_place[std::to_string(i)] = {futex_times(x.adder_futex),
                                             futex_times(x.remover_futex)};
      }
    }
    round["counts"] = counts;
    if (!futex_in_place.empty()) {
      round["futex_in_place"] = futex_in_place;
    }
    if (!behind.empty()) {
      round["remover_behind"] = behind;
    }
    round["cut"] = cut;
    (r < timed_end ? rounds : counted).push_back(round);
  }
  write_json(options.json, {{"suite", suite.name},
                            {"cpus", {options.cpu_a, options.cpu_b}},
                            {"items", ITEMS_PER_WORKER},
                            {"limit_ms", options.limit_ms},
                            {"contestants", contestants},
                            {"rounds", rounds},
                            {"counted", counted}});
  return 0;
}

} // namespace bench
