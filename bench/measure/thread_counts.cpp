#include "thread_counts.h"

#include <linux/perf_event.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

namespace bench {
namespace {

// A counter of this thread's futex calls: the kernel's syscalls:sys_enter_futex
// tracepoint through perf_event_open, or -1 where that is not allowed or absent.
int open_futex_counter() {
  for (const char *path : {"/sys/kernel/tracing/events/syscalls/sys_enter_futex/id",
                           "/sys/kernel/debug/tracing/events/syscalls/sys_enter_futex/id"}) {
    std::FILE *f = std::fopen(path, "r");
    if (f == nullptr) {
      continue;
    }
    unsigned long long id = 0;
    const bool read = std::fscanf(f, "%llu", &id) == 1;
    std::fclose(f);
    if (!read) {
      continue;
    }
    perf_event_attr attr{};
    attr.type = PERF_TYPE_TRACEPOINT;
    attr.size = sizeof attr;
    attr.config = id;
    const long fd = syscall(SYS_perf_event_open, &attr, 0, -1, -1, PERF_FLAG_FD_CLOEXEC);
    return fd >= 0 ? static_cast<int>(fd) : -1;
  }
  return -1;
}

} // namespace

ThreadCounts thread_counts() {
  thread_local const int futex_fd = open_futex_counter();
  ThreadCounts c;
  std::int64_t futex = 0;
  if (futex_fd >= 0 && read(futex_fd, &futex, sizeof futex) == sizeof futex) {
    c.futex = futex;
  }
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  c.sleeps = usage.ru_nvcsw;
  timespec cpu{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
  c.cpu_ns = std::int64_t{cpu.tv_sec} * 1000000000 + cpu.tv_nsec;
  return c;
}

ThreadCounts since(const ThreadCounts &before) {
  const ThreadCounts now = thread_counts();
  return {before.futex < 0 || now.futex < 0 ? -1 : now.futex - before.futex,
          now.sleeps - before.sleeps, now.cpu_ns - before.cpu_ns};
}

bool pin_any(const std::vector<int> &cpus) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (const int cpu : cpus) {
    CPU_SET(static_cast<std::size_t>(cpu), &set);
  }
  return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
}

bool pin(int cpu) { return pin_any({cpu}); }

} // namespace bench
