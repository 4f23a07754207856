// The suites a bench process can run, one row each in main.cpp's table: its
// name (which its result records), its warm-up rounds (run and not written),
// whether it runs on the two pinned threads of pinned_threads.h, the function
// that runs it and writes its result, its counting rounds (written apart, their
// times not for timing), and the function that gives its contestants (or, for a
// suite of ping-pongs, its ping-pongs). A new suite is a row there and a file
// with its two functions.
#pragma once

#include <vector>

#include "contestants.h"
#include "load.h"
#include "options.h"
#include "pingpong.h"

namespace bench {

struct Suite {
  const char *name;
  int warmup_rounds;
  bool pinned; // on the two pinned threads: a producer and a consumer by --cpus A,B
  int (*run)(const Options &, const Suite &);
  int counting_rounds; // after the timed ones, with futex calls counted
  // One of the two: a suite's contestants, or, for a suite of ping-pongs, its
  // ping-pongs.
  std::vector<Contestant> (*contestants)(const Suite &) = nullptr;
  std::vector<PingPongContestant> (*pingpongs)() = nullptr;
  // Or, for the load suite, its queues' calls a value at a time.
  std::vector<LoadContestant> (*loads)() = nullptr;
};

// The hand-off, capacity and lock-kind suites (suite_rounds.cpp), the latency
// suite (suite_latency.cpp) and the threads suite (suite_threads.cpp).
int run_rounds(const Options &options, const Suite &suite);
int run_latency(const Options &options, const Suite &suite);
int run_threads(const Options &options, const Suite &suite);
int run_load(const Options &options, const Suite &suite);

// Every contestant's fill test and second fill (fill_check.cpp), written to the
// result file in place of the suite's result.
int fill_check(const Options &options, const Suite &suite);

// The programs' ring builds that a suite times (timed_rings.cpp), by its name.
std::vector<Contestant> ring_builds_of(const Suite &suite);
// Each suite's contestants: the hand-off's (the ring builds, the peers and the
// reshaped copies), the capacity curve's (at every size), the lock kinds' (with
// the reference at their size) and the threads suite's; the latency suite's
// ping-pongs (the ring's and the peers').
std::vector<Contestant> handoff_contestants(const Suite &suite);
std::vector<Contestant> capacity_contestants(const Suite &suite);
std::vector<Contestant> lock_kind_contestants(const Suite &suite);
std::vector<Contestant> threads_contestants(const Suite &suite);
std::vector<PingPongContestant> latency_contestants();
// The load suite's: the ring's (pingpong_ring.cpp) and the peers'.
std::vector<LoadContestant> load_contestants();

} // namespace bench
