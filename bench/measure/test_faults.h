// Faults that the benchmark's tests (tests/bench/) make happen on purpose, so
// that each check the bench process makes on its own measurement is shown to
// catch what it is there for. A test names one in the environment variable
// BENCH_TEST_FAULT; a real run sets none, and bench/sweep.py refuses to run with
// it set.
//   start_early   the hand-off's clock starts without waiting for the consumer
//                 (every thread, in the threads suite) to be in place;
//   probe_pauses  the time slice probe's recording thread stops reading the clock
//                 now and then, as an interrupt or a pause of the host would stop it.
#pragma once

#include <cstdlib>
#include <string_view>

namespace bench {

inline bool test_fault(std::string_view name) {
  static const char *const set = std::getenv("BENCH_TEST_FAULT");
  return set != nullptr && name == set;
}

} // namespace bench
