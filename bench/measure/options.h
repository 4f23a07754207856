// The command line of one bench process: what it runs, on which CPUs, for how
// long, and where its result goes.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

struct Options {
  std::string suite = "handoff";
  int trips = 10000;
  int rounds = 60;
  int cpu_a = -1;
  int cpu_b = -1;
  bool probe = false;
  bool slice = true;       // the probe measures the time slice too (not with --probe-pairs)
  bool fill_check = false; // the suite's fill tests and second fills, nothing timed
  bool list = false;       // print the suites and their contestants, nothing run
  bool help = false;       // -h or --help: print the usage to standard output, run nothing
  std::vector<int> cpu_list;
  std::string json;
  int limit_ms = 0;  // required: bench/sweep.py's SUITES has each suite's default
  int producers = 1; // the threads suite's counts
  int consumers = 1;
};

// The options of argv; a bad one ends the run with a message.
Options parse(int argc, char **argv);

} // namespace bench
