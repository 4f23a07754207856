// What the events a hand-off is made of cost on this machine, one at a time, for
// the report's account of where a hand-off's time goes: a clock reading, an
// uncontended lock and unlock of the default mutex, a futex wait that returns at
// once (the word already changed), a futex wake with no waiter, a sched_yield
// with nothing else to run, one value through the ring's calls with no lock
// (the plain speed of the ring's code), each on one CPU; and a futex round trip
// between two CPUs (each side waking the other and sleeping until woken).
#pragma once

#include <vector>

#include <nlohmann/json.hpp>

namespace bench {

// Each cost in ns, the median over batches, measured on the first CPU of cpus
// (the round trip on the first two; null with one).
nlohmann::json unit_costs(const std::vector<int> &cpus);

} // namespace bench
