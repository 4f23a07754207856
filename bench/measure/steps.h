// The supervisor: the timed work of a process as a list of steps (round trips,
// hand-offs, ping-pongs), planned here, shuffled orders included, and run in a
// child forked from this process, which runs no other thread. The child reports
// each step as it ends, over a pipe. A step that runs past the limit is cut off:
// the child is killed, the step recorded as over the limit, and a new child
// carries on with the next step. A step that ended past the limit by its own
// clock, inside the slack given for its report, is recorded so too: its runner
// returns no bytes. A child that fails (a wrong sum, a value that
// came back changed) ends the run with its status. The supervisor knows no suite
// and no pair of threads: a suite passes what each child sets up before its first
// step (pinned threads, a consumer waiting for jobs) and tears down after its
// last.
#pragma once

#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace bench {

// One step: a round trip before or after a round's contestants, or one timed
// hand-off (or ping-pong) of one contestant.
struct Step {
  enum Task { round_trip, timed } task;
  int round;
  std::size_t index; // the contestant (timed), or 0 before and 1 after the round
  bool counting;     // a counting round's: futex calls counted, its time not used
};

// What the parent learns of each step: its bytes, or that it was cut off.
struct StepResults {
  std::vector<std::string> bytes;
  std::vector<bool> cut;
};

// A step's bytes, or none when the step's timed work took over the limit.
using StepRunner = std::function<std::string(const Step &)>;

// What every child does before its first step and after its last (either may be
// empty), in the child's own main thread.
struct StepSession {
  std::function<void()> set_up;
  std::function<void()> tear_down;
};

template <class T> std::string as_bytes(const T &value) {
  return std::string(reinterpret_cast<const char *>(&value), sizeof value);
}

template <class T> T from_bytes(const std::string &bytes) {
  T value;
  std::memcpy(&value, bytes.data(), sizeof value);
  return value;
}

// Whether a step's timed work of ns took over the limit.
inline bool over_limit(double ns, int limit_ms) { return ns > limit_ms * 1e6; }

// Runs every step in children, one after another; each step gets limit_ms (plus
// a slack for its report) from the report before it. A failed child ends this
// process too.
StepResults run_steps(int limit_ms, const std::vector<Step> &steps, const StepSession &session,
                      const StepRunner &run);

// Each round: a round trip (none on a shared CPU, nor in the threads suite), every
// contestant once in a shuffled order, a round trip again; the last
// counting_rounds of the rounds count futex calls. Counting rounds come last, since
// a thread's counters, once open, stay open for the rest of its child's life.
std::vector<Step> plan(std::size_t contestants, int rounds, bool round_trips,
                       int counting_rounds = 0);

// Both round trips of each round, or none on a shared CPU.
std::vector<nlohmann::json> round_trips(const std::vector<Step> &steps, const StepResults &got,
                                        int rounds);

// The bytes of every timed step that was not cut off, by round and contestant;
// null where the step was cut off.
std::vector<std::vector<const std::string *>> by_round(const std::vector<Step> &steps,
                                                       const StepResults &got, int rounds,
                                                       std::size_t contestants);

} // namespace bench
