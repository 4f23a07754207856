// How a result reaches its file: one JSON document, written whole, with its
// figures rounded and each side's counts as [producer, consumer].
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "contestants.h"

namespace bench {

// A figure rounded to a number of decimals, so that result files stay small.
double rounded(double x, int decimals);

// The one way a result reaches its file; a file that cannot be written ends the run.
void write_json(const std::string &path, const nlohmann::json &document);

// Per side, [producer, consumer].
nlohmann::json sides(std::int64_t producer, std::int64_t consumer);

// What each side of one hand-off measured, [producer, consumer] each (-1: not
// measured): the per-side fields of every suite's rounds.
struct SideFields {
  std::int64_t failures[2];
  std::int64_t futex[2];
  std::int64_t futex_waits[2];
  std::int64_t futex_wakes[2];
  std::int64_t yields[2];
  std::int64_t sleeps[2];
  std::int64_t cpu_ns[2];
  std::int64_t allocations[2]; // heap allocations in the timed window
};

// A contestant as every suite's result records it.
nlohmann::json contestant_record(const Contestant &c);

// Appends one contestant's hand-off to a round: its ns per item and each
// per-side field; for a hand-off cut off at the limit (fields null) no time
// ("ns" null) and every per-side field not measured.
void record_hand_off(nlohmann::json &round, double ns_per_item, const SideFields *fields);

// What contestant i allocated in the timed windows of the warm-up rounds (run and
// not written), both sides: fields(bytes) reads a step's report.
template <class Fields>
nlohmann::json warmup_allocations(const std::vector<std::vector<const std::string *>> &reports,
                                  int warmup_rounds, std::size_t i, Fields fields) {
  std::int64_t made[2] = {0, 0};
  for (int r = 0; r < warmup_rounds; ++r) {
    if (const std::string *bytes = reports[static_cast<std::size_t>(r)][i]) {
      const SideFields x = fields(*bytes);
      made[0] += x.allocations[0];
      made[1] += x.allocations[1];
    }
  }
  return sides(made[0], made[1]);
}

// An instrumented copy's counts of one side: [calls, loads, moved].
nlohmann::json side_count(const SideCount &c);
// One side's futex times (FutexTimes) as [at once, their ns, slept, their ns,
// wakes, their ns].
nlohmann::json futex_times(const FutexTimes &t);

} // namespace bench
