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

// This thread's futex counter: opened once, before any clock starts
// (open_thread_counters), and closed when the thread ends.
struct FutexCounter {
  int fd = -2; // -2: not opened yet; -1: cannot be counted here
  FutexCounter() = default;
  FutexCounter(const FutexCounter &) = delete;
  FutexCounter &operator=(const FutexCounter &) = delete;
  ~FutexCounter() {
    if (fd >= 0) {
      close(fd);
    }
  }
};
thread_local FutexCounter futex_counter;

} // namespace

void open_thread_counters() {
  if (futex_counter.fd == -2) {
    futex_counter.fd = open_futex_counter();
  }
}

ThreadCounts thread_counts() {
  open_thread_counters(); // at once when the thread opened its counters beforehand
  ThreadCounts c;
  std::int64_t futex = 0;
  if (futex_counter.fd >= 0 && read(futex_counter.fd, &futex, sizeof futex) == sizeof futex) {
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
