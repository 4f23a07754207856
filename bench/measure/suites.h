// The suites a bench process can run, one row each in main.cpp's table: its
// name, its warm-up rounds (run and not written), whether it runs on the two
// pinned threads of pair.h, the function that runs it and writes its result, and
// its counting rounds (written apart, their times not for timing).
#pragma once

#include <string>
#include <vector>

#include "contestants.h"
#include "options.h"
#include "pingpong.h"

namespace bench {

struct Suite {
  const char *name;
  int warmup_rounds;
  bool pair; // a producer and a consumer pinned by --cpus A,B
  int (*run)(const Options &, const Suite &);
  int counting_rounds; // after the timed ones, with futex calls counted
};

// The hand-off, capacity and lock-kind suites (suite_rounds.cpp), the latency
// suite (suite_latency.cpp) and the threads suite (suite_threads.cpp).
int run_rounds(const Options &options, const Suite &suite);
int run_latency(const Options &options, const Suite &suite);
int run_threads(const Options &options, const Suite &suite);

// Every contestant's fill test and second fill (fill_check.cpp), written to the
// result file in place of a suite's result.
int fill_check(const Options &options);

// The contestants of one suite: the hand-off's (both programs' rings, the peers,
// the reshaped copies), those of one curve ("capacity" or "locks"), or the
// threads suite's.
std::vector<Contestant> suite_contestants(const std::string &suite);
// The latency suite's: the ring's and the peers' ping-pongs.
std::vector<PingPongContestant> latency_contestants();

} // namespace bench
