#include <algorithm>
#include <chrono>
#include <vector>

#include <nlohmann/json.hpp>

#include "peer.h"
#include "pingpong.h"
#include "pinned_threads.h"
#include "result_file.h"
#include "steps.h"
#include "suites.h"

namespace bench {

std::vector<PingPongContestant> latency_contestants() {
  std::vector<PingPongContestant> all = ring_pingpong_contestants();
  for (const PingPongContestant &c : bench::peers::registry().latency) {
    all.push_back(c);
  }
  return all;
}

// The latency suite: each round a round trip, one ping-pong of every contestant
// in a shuffled order, a round trip again; per contestant the non-empty bins of
// its histogram as [bin, count] pairs (none for a ping-pong over the limit,
// listed in the round's "cut"). Round trips are timed TRIPS_PER_CLOCK_PAIR at a
// time (pingpong.h), and what one clock reading costs is recorded.
int run_latency(const Options &options, const Suite &suite) {
  const std::vector<PingPongContestant> all = suite.pingpongs();
  nlohmann::json contestants = nlohmann::json::array();
  for (const PingPongContestant &c : all) {
    contestants.push_back({{"name", c.name}, {"kind", c.kind}});
  }
  const int total = suite.warmup_rounds + options.rounds;
  const std::vector<Step> steps = plan(all.size(), total, !shared_cpu);
  const int trips = options.trips;
  const StepResults got =
      run_steps(options.limit_ms, steps, pair_session(options.cpu_a, options.cpu_b),
                [&all, trips, &options](const Step &step) {
                  if (step.task == Step::round_trip) {
                    return as_bytes(round_trip_ns());
                  }
                  Histogram h{};
                  const auto began = Clock::now();
                  ping_pong(all[step.index], trips, &h);
                  const double ns =
                      std::chrono::duration<double, std::nano>(Clock::now() - began).count();
                  return over_limit(ns, options.limit_ms) ? std::string{} : as_bytes(h);
                });
  const std::vector<nlohmann::json> rt = round_trips(steps, got, total);
  const auto hists = by_round(steps, got, total, all.size());
  nlohmann::json rounds = nlohmann::json::array();
  for (int r = suite.warmup_rounds; r < total; ++r) {
    nlohmann::json round = {{"rt", rt[static_cast<std::size_t>(r)]}};
    nlohmann::json cut = nlohmann::json::array();
    for (std::size_t i = 0; i < all.size(); ++i) {
      nlohmann::json bins = nlohmann::json::array();
      const std::string *bytes = hists[static_cast<std::size_t>(r)][i];
      if (bytes == nullptr) {
        cut.push_back(i);
      } else {
        const auto h = from_bytes<Histogram>(*bytes);
        for (std::size_t b = 0; b < h.size(); ++b) {
          if (h[b] != 0) {
            bins.push_back({b, h[b]});
          }
        }
      }
      round["hist"].push_back(bins);
    }
    round["cut"] = cut;
    rounds.push_back(round);
  }
  write_json(options.json, {{"suite", suite.name},
                            {"cpus", {options.cpu_a, options.cpu_b}},
                            {"trips", options.trips},
                            {"trips_per_clock_pair", TRIPS_PER_CLOCK_PAIR},
                            {"clock_ns", rounded(clock_cost_ns(), 2)},
                            {"bins_per_decade", 100},
                            {"limit_ms", options.limit_ms},
                            {"contestants", contestants},
                            {"rounds", rounds}});
  return 0;
}

} // namespace bench
