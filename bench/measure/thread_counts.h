// What each timed thread counts of itself (futex calls, sleeps, CPU time), and
// where it runs.
#pragma once

#include <cstdint>
#include <vector>

namespace bench {

// What one thread did over a hand-off: futex system calls, of which waits and
// wakes, and sched_yield calls (-1 each where they are not counted: no counter
// open), voluntary context switches, that is, sleeps, and the CPU time it used.
struct ThreadCounts {
  std::int64_t futex = -1;
  std::int64_t futex_waits = -1;
  std::int64_t futex_wakes = -1;
  std::int64_t yields = -1;
  std::int64_t sleeps = 0;
  std::int64_t cpu_ns = 0;
};

// Opens this thread's system call counters (futex calls, waits and wakes;
// sched_yield calls), once; they close when the thread ends. Only counting
// hand-offs open them, before their clock starts: while one is open the kernel
// traces system calls, and each call costs more, so the timed hand-offs run with
// none.
void open_syscall_counters();

// This thread's counts so far, and since an earlier reading of them.
ThreadCounts thread_counts();
ThreadCounts since(const ThreadCounts &before);

// Lets this thread run on any of those CPUs, as the scheduler likes; or on one.
bool pin_any(const std::vector<int> &cpus);
bool pin(int cpu);

} // namespace bench
