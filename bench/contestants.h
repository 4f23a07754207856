// A contestant of the hand-off benchmark: one queue and the two loops that move
// ITEMS values of ITEM through it, one producer thread and one consumer thread.
#pragma once

#include <cstdint>
#include <vector>

inline constexpr std::int32_t ITEMS = 100000;
inline constexpr std::int32_t ITEM = 10;
inline constexpr std::int64_t EXPECTED_SUM = std::int64_t{ITEMS} * ITEM;

struct Contestant {
  const char *name;
  void (*reset)();   // an empty queue, before each hand-off; no thread is running
  void (*produce)(); // adds ITEMS values of ITEM, retrying while full
  // Removes ITEMS values, retrying while empty; returns their sum and adds the
  // number of attempts that found the queue empty to *failures.
  std::int64_t (*consume)(std::int64_t *failures);
  bool counts_failures = true; // spinpair's own loop does not count them
};

// Each returns the contestants its translation unit provides (none when a peer's
// header is missing).
std::vector<Contestant> ring_spinpair_contestants();
std::vector<Contestant> ring_mutexbench_contestants();
std::vector<Contestant> peer_contestants();
std::vector<Contestant> shape_contestants(); // reshaped copies of the ring, if built
