// mutexbench's exchange loops take mutex once for every attempt: each hold of
// mutex makes exactly one ring call, no ring call is made outside a hold, and a
// worker's holds number its successes plus its failures. The test runs both loops
// at once, with the ring calls and mutex's lock and unlock wrapped at link time
// (-Wl,--wrap), so that each call is checked against the calling thread's holds.
//
// Both sides are made to fail on purpose: the remover reports "empty" at its first
// call and then until the adder has found the ring full once, so each side has
// failed attempts whose holds must be counted, on any number of CPUs. The ring
// holds 30000 values: the 100000 each loop moves fill it and wrap both positions
// three times, and each fill or drain costs at most one thread switch, so that
// one CPU takes as long as many (a ring of a few slots needs a switch every few
// values there, 4 ms each).
//
// A broken loop may spin or deadlock instead of finishing (a retry that never
// releases mutex, say). The test then fails once neither side has moved a value
// for STALL_SECONDS, naming what never happened, and ends the process: the stuck
// threads cannot be joined. A slow but working run (one CPU, a sanitizer) keeps
// moving values and is never cut.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "../mutexbench/loops.h"

pthread_mutex_t mutex;

namespace {

// One thread's view of its holds of mutex.
struct Holds {
  std::int64_t locks = 0;
  std::int64_t unlocks = 0;
  std::int64_t ring_calls = 0;
  std::int64_t calls_in_hold = 0; // ring calls since the current hold began
  bool holding = false;
  std::string fault; // the first broken rule seen, if any

  void broke(const char *rule);
};

thread_local Holds holds;
std::atomic<bool> adder_failed{false};
std::atomic<bool> remover_refused{false};
std::atomic<std::int64_t> values_added{0};
std::atomic<std::int64_t> values_removed{0};
std::atomic<const char *> first_fault{nullptr}; // of either thread, for the stall report

void Holds::broke(const char *rule) {
  if (fault.empty()) {
    fault = rule;
  }
  const char *none = nullptr;
  first_fault.compare_exchange_strong(none, rule, std::memory_order_relaxed);
}

void ring_call() {
  ++holds.ring_calls;
  if (!holds.holding) {
    holds.broke("a ring call without mutex held");
  } else if (++holds.calls_in_hold > 1) {
    holds.broke("two ring calls in one hold");
  }
}

} // namespace

extern "C" {
int __real_pthread_mutex_lock(pthread_mutex_t *m);
int __real_pthread_mutex_unlock(pthread_mutex_t *m);

int __wrap_pthread_mutex_lock(pthread_mutex_t *m) {
  const int result = __real_pthread_mutex_lock(m);
  if (m == &mutex) {
    if (holds.holding) {
      holds.broke("mutex locked again while held");
    }
    ++holds.locks;
    holds.holding = true;
    holds.calls_in_hold = 0;
  }
  return result;
}

int __wrap_pthread_mutex_unlock(pthread_mutex_t *m) {
  if (m == &mutex) {
    if (!holds.holding) {
      holds.broke("mutex unlocked while not held");
    } else if (holds.calls_in_hold != 1) {
      holds.broke("a hold without exactly one ring call");
    }
    ++holds.unlocks;
    holds.holding = false;
  }
  return __real_pthread_mutex_unlock(m);
}
}

// The ring's functions are C++ symbols: the linker wraps their mangled names.
std::int32_t real_myadd(std::int32_t value) __asm__("__real__Z5myaddi");
std::int32_t real_myremove() __asm__("__real__Z8myremovev");
std::int32_t wrapped_myadd(std::int32_t value) __asm__("__wrap__Z5myaddi");
std::int32_t wrapped_myremove() __asm__("__wrap__Z8myremovev");

std::int32_t wrapped_myadd(std::int32_t value) {
  ring_call();
  const std::int32_t added = real_myadd(value);
  if (added == 0) {
    adder_failed.store(true, std::memory_order_relaxed);
  } else {
    values_added.fetch_add(1, std::memory_order_relaxed);
  }
  return added;
}

// Empty, as far as the remover can tell, at its first call and until the adder
// has found the ring full.
std::int32_t wrapped_myremove() {
  ring_call();
  const bool open = remover_refused.exchange(true, std::memory_order_relaxed) &&
                    adder_failed.load(std::memory_order_relaxed);
  const std::int32_t value = open ? real_myremove() : 0;
  if (value != 0) {
    values_removed.fetch_add(1, std::memory_order_relaxed);
  }
  return value;
}

namespace {

struct Side {
  std::int32_t sum = 0;
  std::int32_t failures = 0;
  Holds holds;
  std::atomic<bool> done{false};
};

constexpr auto STALL_SECONDS = std::chrono::seconds(5);

// Says what never happened and ends the process; the stuck threads cannot be
// joined.
[[noreturn]] void report_stall() {
  std::fprintf(stderr,
               "no value moved for %lld s: ", static_cast<long long>(STALL_SECONDS.count()));
  if (!adder_failed.load()) {
    std::fprintf(stderr, "the adder never found the ring full (so the remover never removed); ");
  }
  std::fprintf(stderr, "the adder stopped after %lld values, the remover after %lld",
               static_cast<long long>(values_added.load()),
               static_cast<long long>(values_removed.load()));
  if (const char *fault = first_fault.load()) {
    std::fprintf(stderr, "; broken before that: %s", fault);
  }
  std::fprintf(stderr, "\n");
  std::_Exit(1);
}

// Returns once both sides are done, or reports a stall.
void wait_for(const Side &adder, const Side &remover) {
  auto moved = values_added.load() + values_removed.load();
  auto last_move = std::chrono::steady_clock::now();
  while (!adder.done.load() || !remover.done.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto now_moved = values_added.load() + values_removed.load();
    const auto now = std::chrono::steady_clock::now();
    if (now_moved != moved) {
      moved = now_moved;
      last_move = now;
    } else if (now - last_move > STALL_SECONDS) {
      report_stall();
    }
  }
}

TEST(GuardedLoops, EveryAttemptTakesMutexOnceAroundExactlyOneRingCall) {
  ring_init();
  pthread_mutex_init(&mutex, nullptr);
  Side adder;
  Side remover;
  std::thread remove_side([&] {
    remover.sum = consume_all(remover.failures);
    remover.holds = holds;
    remover.done.store(true);
  });
  std::thread add_side([&] {
    adder.sum = produce_all(adder.failures);
    adder.holds = holds;
    adder.done.store(true);
  });
  wait_for(adder, remover);
  add_side.join();
  remove_side.join();
  pthread_mutex_destroy(&mutex);

  for (const auto &[name, side] : {std::pair<const char *, const Side &>{"adder", adder},
                                   std::pair<const char *, const Side &>{"remover", remover}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(side.holds.fault, "");
    EXPECT_EQ(side.sum, ITEMS_PER_WORKER * ITEM_VALUE);
    EXPECT_GT(side.failures, 0) << "the test makes each side fail at least once";
    EXPECT_EQ(side.holds.locks, std::int64_t{ITEMS_PER_WORKER} + side.failures);
    EXPECT_EQ(side.holds.unlocks, side.holds.locks);
    EXPECT_EQ(side.holds.ring_calls, side.holds.locks);
  }
}

} // namespace
