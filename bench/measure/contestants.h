// A contestant of any suite of the benchmark: one queue and the two loops that
// move ITEMS_PER_WORKER values of ITEM_VALUE through it (per producer, in the
// threads suite), with what its result records of it.
#pragma once

#include <cstdint>
#include <vector>

#include "items.h"

inline constexpr std::int64_t EXPECTED_SUM = std::int64_t{ITEMS_PER_WORKER} * ITEM_VALUE;

// What an instrumented copy of the ring counts per side over one hand-off: calls
// to its operation, loads of the other side's shared position, and loads that
// found it moved since this side last looked.
struct SideCount {
  std::int64_t calls;
  std::int64_t loads;
  std::int64_t moved;
};

// What a lock's futex calls took inside a hand-off, one side's: the waits that
// returned at once (the word had changed), those that slept until woken, and the
// wakes, each with its total time in ns (one clock reading's cost included).
struct FutexTimes {
  std::int64_t at_once;
  std::int64_t at_once_ns;
  std::int64_t slept;
  std::int64_t slept_ns;
  std::int64_t wakes;
  std::int64_t wake_ns;
};

// Both counts of a fill: the values an empty queue took, and those then removed.
struct Fill {
  std::int64_t added;
  std::int64_t removed;
};

struct Contestant {
  const char *name; // its title, for people; id is its key
  void (*reset)();  // an empty queue, before each hand-off; no thread is running
  // Adds ITEMS_PER_WORKER values of ITEM_VALUE, retrying while full; returns the
  // attempts that found the queue full (0 where they are not counted).
  std::int64_t (*produce)();
  // Removes ITEMS_PER_WORKER values, retrying while empty; returns their sum and adds the
  // number of attempts that found the queue empty to *failures.
  std::int64_t (*consume)(std::int64_t *failures);
  bool counts_failures = true; // spinpair's own loop does not count them
  // The fill test: on an empty queue and from the calling thread, the values it
  // holds (its non-blocking add made until it fails); the queue is left empty.
  std::int64_t (*capacity)() = nullptr;
  // The second fill, apart from the fill test: from a thread prepared as a
  // hand-off's producer and as its consumer (set_count), the queue the hand-offs use is filled by
  // the adder's non-blocking call until it fails and emptied by the remover's.
  // It may leave the queue unfit for hand-offs: only --fill-check runs it.
  Fill (*second_fill)() = nullptr;
  // A side whose call waits for room or a value instead of failing: its failed
  // attempts are 0 in every hand-off.
  bool adder_waits = false;
  bool remover_waits = false;
  // Why the contestant's own calls may allocate inside the timed window, or null:
  // they never do.
  const char *allocates = nullptr;
  // Instrumented copies only: the adder's and the remover's counts, and, for a
  // lock whose futex calls are timed, their times.
  void (*counts)(SideCount *adder, SideCount *remover) = nullptr;
  void (*futex_times)(FutexTimes *adder, FutexTimes *remover) = nullptr;
  // A sampling copy only: how far behind the adder the remover ran, in values
  // (the median of what it sampled during the hand-off).
  std::int64_t (*remover_behind)() = nullptr;
  // The suite that measures it; its key within the curves and the threads suite
  // (a ring build's kind: "ring", "mutex", "blocking", "yield", ...; a lock kind;
  // a peer's curve key such as "reference"; in the threads suite a peer's id),
  // which the hand-off reads as a ring build's kind; its slot count; and, for a
  // lock kind, both loops run on one thread (no contention).
  const char *suite = "handoff";
  const char *kind = "";
  std::int32_t slots = 0;
  void (*solo)() = nullptr;
  // The threads suite only: prepares the calling thread, a producer or a
  // consumer, before the clock starts: how many values its produce or consume
  // moves (ITEMS_PER_WORKER otherwise), and what a peer's thread of that role
  // owns (a token, say).
  void (*set_count)(std::int32_t count, bool producer) = nullptr;
  // The pair hand-off only, where given: run on the consumer's thread before it
  // is in place (and before its counts and allocations are taken), to give that
  // thread what it alone will touch.
  void (*prepare_remover)() = nullptr;
  // A stable key, the result files' and the report's: the build's name for a
  // timed ring (bench/CMakeLists.txt), a short name for a peer. A title can be
  // reworded without touching it.
  const char *id = "";
  // The queue's calls each side makes, as the result files record them.
  const char *calls = "";
};

// The reference's three identical instances, as named in the results.
inline constexpr const char *REFERENCE_NAMES[] = {"boost::lockfree::spsc_queue #1",
                                                  "boost::lockfree::spsc_queue #2",
                                                  "boost::lockfree::spsc_queue #3"};

// Every ring the benchmark times (bench/ring_build.cpp.in, one build each, listed
// by bench/CMakeLists.txt); the peers are bench::peers::registry()'s (peer.h).
std::vector<Contestant> timed_ring_contestants();
