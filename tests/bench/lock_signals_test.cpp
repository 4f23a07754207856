// The blocking lock kinds of bench/measure/lock_kinds.h signal only where a side
// may be waiting: an attempt that takes the ring from full to not full wakes the
// "not full" waiters, one that takes it from empty to not empty the "not empty"
// ones, and no other attempt signals. Driven from one thread on a made-up ring
// (its positions set by hand between lock and unlock), with the condition
// variables' broadcasts and signals counted where the C library's are called,
// std::condition_variable's included.
#include <dlfcn.h>
#include <pthread.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "lock_kinds.h"

namespace {

std::vector<const void *> woken; // the condition of each broadcast or signal, in order

std::uint64_t positions_now = 0; // the made-up ring: write slot << 32 | read slot
std::uint64_t positions() { return positions_now; }
constexpr std::uint64_t SLOTS = 4;
std::uint64_t at(std::uint64_t write, std::uint64_t read) { return write << 32 | read; }

template <class Fn> Fn next(const char *name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int pthread_cond_broadcast(pthread_cond_t *c) {
  woken.push_back(c);
  static auto real = next<int (*)(pthread_cond_t *)>("pthread_cond_broadcast");
  return real(c);
}

extern "C" int pthread_cond_signal(pthread_cond_t *c) {
  woken.push_back(c);
  static auto real = next<int (*)(pthread_cond_t *)>("pthread_cond_signal");
  return real(c);
}

namespace {

// One attempt: the positions before it, then after it (an add moves the write
// slot, a remove the read slot).
struct Attempt {
  std::uint64_t before;
  std::uint64_t after;
};

enum class Wakes { none, not_full, not_empty };

struct Case {
  const char *what;
  std::vector<Attempt> attempts;
  std::vector<Wakes> expected; // every wake, in order
};

const Case CASES[] = {
    {"adds and removes that never fill or empty the ring",
     {{at(1, 0), at(2, 0)},
      {at(2, 0), at(2, 1)},
      {at(2, 1), at(3, 1)},
      {at(3, 1), at(3, 2)},
      {at(3, 2), at(0, 2)},
      {at(0, 2), at(0, 3)}},
     {}},
    {"an add that fills the ring, a remove that takes it from full",
     {{at(2, 0), at(3, 0)}, {at(3, 0), at(3, 1)}},
     {Wakes::not_full}},
    {"a remove that empties the ring, an add that takes it from empty",
     {{at(3, 2), at(3, 3)}, {at(3, 3), at(0, 3)}},
     {Wakes::not_empty}},
    {"an add that finds the ring full (it changes nothing)", {{at(3, 0), at(3, 0)}}, {}},
};

// Each blocking kind's names, for the one test of both.
#define LOCK_KIND(kind)                                                                            \
  struct kind##_names {                                                                            \
    using mutex = kind::pthread_mutex_t;                                                           \
    static void init(mutex *m, RingState s) { kind::init(m, s); }                                  \
    static void lock(mutex *m) { kind::pthread_mutex_lock(m); }                                    \
    static void unlock(mutex *m) { kind::pthread_mutex_unlock(m); }                                \
    static void forget() { kind::waiting = {}; }                                                   \
  }
LOCK_KIND(lock_blocking);
LOCK_KIND(lock_blocking_std);

template <class Lock> int failures_of(const char *kind) {
  int failed = 0;
  for (const Case &c : CASES) {
    typename Lock::mutex m;
    Lock::init(&m, RingState{positions, SLOTS});
    Lock::forget();
    woken.clear();
    for (const Attempt &a : c.attempts) {
      positions_now = a.before;
      Lock::lock(&m);
      positions_now = a.after;
      Lock::unlock(&m);
    }
    std::vector<const void *> expected;
    for (const Wakes w : c.expected) {
      expected.push_back(w == Wakes::not_full ? static_cast<const void *>(&m.not_full)
                                              : static_cast<const void *>(&m.not_empty));
    }
    if (woken != expected) {
      std::printf("FAIL %s, %s: %zu wakes, expected %zu\n", kind, c.what, woken.size(),
                  expected.size());
      ++failed;
    }
  }
  return failed;
}

} // namespace

int main() {
  const int failed = failures_of<lock_blocking_names>("lock_blocking") +
                     failures_of<lock_blocking_std_names>("lock_blocking_std");
  std::printf("%d passed, %d failed\n", 2 * static_cast<int>(std::size(CASES)) - failed, failed);
  return failed == 0 ? 0 : 1;
}
