#include "thread_counts.h"

#include <linux/perf_event.h>
#include <pthread.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

namespace bench {
namespace {

// A counter of this thread's futex calls, those that pass the filter where given:
// the kernel's syscalls:sys_enter_futex tracepoint through perf_event_open, or -1
// where that is not allowed or absent.
int open_futex_counter(const char *filter) {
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
    if (fd < 0) {
      return -1;
    }
    if (filter != nullptr && ioctl(static_cast<int>(fd), PERF_EVENT_IOC_SET_FILTER, filter) != 0) {
      close(static_cast<int>(fd));
      return -1;
    }
    return static_cast<int>(fd);
  }
  return -1;
}

// The futex operations counted apart, each with and without FUTEX_PRIVATE_FLAG
// (128): a wait (FUTEX_WAIT, FUTEX_WAIT_BITSET) and a wake (FUTEX_WAKE,
// FUTEX_WAKE_BITSET).
constexpr const char *WAITS = "op == 0 || op == 9 || op == 128 || op == 137";
constexpr const char *WAKES = "op == 1 || op == 10 || op == 129 || op == 138";

// This thread's futex counters: opened once, by open_futex_counters, and closed
// when the thread ends by a closer it makes then. The counters themselves have no
// destructor, so that reading them (thread_counts, inside a timed window) registers
// nothing: a thread-local object with one is registered, an allocation, where the
// thread first touches it.
struct FutexCounters {
  bool opened = false;
  int all = -1; // -1: cannot be counted here
  int waits = -1;
  int wakes = -1;
};
thread_local FutexCounters futex_counters;

struct FutexCloser {
  FutexCloser() = default;
  FutexCloser(const FutexCloser &) = delete;
  FutexCloser &operator=(const FutexCloser &) = delete;
  ~FutexCloser() {
    for (const int fd : {futex_counters.all, futex_counters.waits, futex_counters.wakes}) {
      if (fd >= 0) {
        close(fd);
      }
    }
  }
};

std::int64_t count_of(int fd) {
  std::int64_t n = 0;
  return fd >= 0 && read(fd, &n, sizeof n) == sizeof n ? n : -1;
}

std::int64_t difference(std::int64_t now, std::int64_t before) {
  return before < 0 || now < 0 ? -1 : now - before;
}

} // namespace

void open_futex_counters() {
  if (!futex_counters.opened) {
    static thread_local FutexCloser closer;
    futex_counters.opened = true;
    futex_counters.all = open_futex_counter(nullptr);
    futex_counters.waits = open_futex_counter(WAITS);
    futex_counters.wakes = open_futex_counter(WAKES);
  }
}

ThreadCounts thread_counts() {
  ThreadCounts c;
  c.futex = count_of(futex_counters.all);
  c.futex_waits = count_of(futex_counters.waits);
  c.futex_wakes = count_of(futex_counters.wakes);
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
  return {difference(now.futex, before.futex), difference(now.futex_waits, before.futex_waits),
          difference(now.futex_wakes, before.futex_wakes), now.sleeps - before.sleeps,
          now.cpu_ns - before.cpu_ns};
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
