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

// A counter of this thread's calls of one system call (futex, sched_yield), those
// that pass the filter where given: the kernel's syscalls:sys_enter_<call>
// tracepoint through perf_event_open, or -1 where that is not allowed or absent.
int open_syscall_counter(const char *call, const char *filter) {
  for (const char *root : {"/sys/kernel/tracing", "/sys/kernel/debug/tracing"}) {
    char path[128];
    std::snprintf(path, sizeof path, "%s/events/syscalls/sys_enter_%s/id", root, call);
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

// This thread's system call counters: opened once, by open_syscall_counters, and closed
// when the thread ends by a closer it makes then. The counters themselves have no
// destructor, so that reading them (thread_counts, inside a timed window) registers
// nothing: a thread-local object with one is registered, an allocation, where the
// thread first touches it.
struct SyscallCounters {
  bool opened = false;
  int all = -1; // -1: cannot be counted here
  int waits = -1;
  int wakes = -1;
  int yields = -1;
};
thread_local SyscallCounters syscall_counters;

struct SyscallCloser {
  SyscallCloser() = default;
  SyscallCloser(const SyscallCloser &) = delete;
  SyscallCloser &operator=(const SyscallCloser &) = delete;
  ~SyscallCloser() {
    for (const int fd : {syscall_counters.all, syscall_counters.waits, syscall_counters.wakes,
                         syscall_counters.yields}) {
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

void open_syscall_counters() {
  if (!syscall_counters.opened) {
    static thread_local SyscallCloser closer;
    syscall_counters.opened = true;
    syscall_counters.all = open_syscall_counter("futex", nullptr);
    syscall_counters.waits = open_syscall_counter("futex", WAITS);
    syscall_counters.wakes = open_syscall_counter("futex", WAKES);
    syscall_counters.yields = open_syscall_counter("sched_yield", nullptr);
  }
}

ThreadCounts thread_counts() {
  ThreadCounts c;
  c.futex = count_of(syscall_counters.all);
  c.futex_waits = count_of(syscall_counters.waits);
  c.futex_wakes = count_of(syscall_counters.wakes);
  c.yields = count_of(syscall_counters.yields);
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
  return {difference(now.futex, before.futex),
          difference(now.futex_waits, before.futex_waits),
          difference(now.futex_wakes, before.futex_wakes),
          difference(now.yields, before.yields),
          now.sleeps - before.sleeps,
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
