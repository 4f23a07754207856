// What each timed thread counts of itself (futex calls, sleeps, CPU time), and
// where it runs.
#pragma once

#include <cstdint>
#include <vector>

namespace bench {

// What one thread did over a hand-off: futex system calls (-1 when they cannot be
// counted here), voluntary context switches, that is, sleeps, and the CPU time
// it used.
struct ThreadCounts {
  std::int64_t futex = -1;
  std::int64_t sleeps = 0;
  std::int64_t cpu_ns = 0;
};

// Opens this thread's counters; a timed thread calls it before any clock starts,
// so that no timed window pays for it. The counters close when the thread ends.
void open_thread_counters();

// This thread's counts so far, and since an earlier reading of them.
ThreadCounts thread_counts();
ThreadCounts since(const ThreadCounts &before);

// Lets this thread run on any of those CPUs, as the scheduler likes; or on one.
bool pin_any(const std::vector<int> &cpus);
bool pin(int cpu);

} // namespace bench
