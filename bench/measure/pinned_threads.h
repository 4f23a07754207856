// The two pinned threads of the pair suites: this process's main thread, the
// producer, on one CPU, and a consumer thread on another (or on the same one,
// shared) that serves the jobs the producer dispatches: a cache-line round trip,
// a hand-off of one contestant, a ping-pong.
#pragma once

#include <cstdint>

#include "contestants.h"
#include "options.h"
#include "pingpong.h"
#include "steps.h"
#include "thread_counts.h"

namespace bench {

// Both threads pinned to one CPU: every wait between jobs gives the CPU up,
// since the thread it waits for can run only when this one does not. Set before
// any step runs.
extern bool shared_cpu;

// What a child of the pair suites sets up: the producer (the child's main thread)
// pinned to cpu_a and the consumer thread started on cpu_b; and, at its end, the
// consumer told to quit and joined.
StepSession pair_session(int cpu_a, int cpu_b);

// One cache-line round trip between the two threads, in ns.
double round_trip_ns();

struct Sample {
  double ns_per_item;
  std::int64_t failures;
  SideCount adder;
  SideCount remover;
  std::int64_t producer_failures = 0;
  ThreadCounts producer;
  ThreadCounts consumer;
  // Heap allocations each side made in the timed window.
  std::int64_t producer_allocations = 0;
  std::int64_t consumer_allocations = 0;
  // A lock whose futex calls are timed in place: each side's times.
  FutexTimes adder_futex{};
  FutexTimes remover_futex{};
  // A sampling copy: how far behind the adder its remover ran (-1 elsewhere).
  std::int64_t remover_behind = -1;
};

// One hand-off of c's ITEMS_PER_WORKER values, timed; a wrong sum ends the run.
// A counting one opens both threads' futex counters first (thread_counts.h).
Sample hand_off(const Contestant &c, bool counting = false);

// Runs producer(arg) on this thread and consumer(arg) on the consumer thread once
// it is in place (with futex calls counted where count), and each side's counts
// of itself over its part.
struct PairCounts {
  ThreadCounts producer;
  ThreadCounts consumer;
};
PairCounts run_pair(void (*producer)(void *), void (*consumer)(void *), void *arg, bool count);

// One ping-pong of n round trips: the consumer echoes, this thread times them
// into h.
void ping_pong(const PingPongContestant &c, int n, Histogram *h);

// What one steady_clock::now() costs on this thread, in ns: the median over
// batches of back-to-back readings.
double clock_cost_ns();

// The median of seven round trips between a thread on cpu_a (this one, pinned
// there) and a consumer thread started on cpu_b for them; -1 where cpu_a cannot
// be had.
double pair_round_trip_ns(int cpu_a, int cpu_b);

} // namespace bench
