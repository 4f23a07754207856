// The locks the benchmark puts around each attempt of mutexbench's loops. Each
// kind is a namespace with what mutexbench/loops.h calls: a type pthread_mutex_t
// and the functions pthread_mutex_lock and pthread_mutex_unlock, plus init(). A
// build of the loops brings one kind's three names into its own namespace with
// using-declarations, where they hide the global ones; the loops' source is the
// program's own, unchanged. lock_default is exactly what mutexbench uses.
//
// init() is also given a view of the guarded ring (RingState): its positions as
// one number and its slot count. The blocking and yielding kinds compare the
// positions before and after an attempt to tell one that changed nothing (the ring
// was full or empty); the blocking kinds also tell a full or an empty ring from
// them. The others ignore it. Each kind's CALLS says, for the result files, what
// an attempt calls.
#pragma once

#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "contestants.h"

struct RingState {
  std::uint64_t (*positions)() = nullptr; // the write slot << 32 | the read slot
  std::uint64_t slots = 0;

  std::uint64_t operator()() const { return positions(); }
  static bool empty(std::uint64_t p) { return p >> 32 == (p & 0xffffffffU); }
  bool full(std::uint64_t p) const { return ((p >> 32) + 1) % slots == (p & 0xffffffffU); }
};

namespace lock_default {
using ::pthread_mutex_lock;
using ::pthread_mutex_t;
using ::pthread_mutex_unlock;
inline void init(pthread_mutex_t *m, RingState) { pthread_mutex_init(m, nullptr); }
inline constexpr const char *CALLS =
    "pthread_mutex_lock and pthread_mutex_unlock (default mutex) around each myadd or "
    "myremove, the attempt retried at once";
} // namespace lock_default

// glibc's adaptive mutex: spins a while on a held lock before it sleeps.
namespace lock_adaptive {
using ::pthread_mutex_lock;
using ::pthread_mutex_t;
using ::pthread_mutex_unlock;
inline void init(pthread_mutex_t *m, RingState) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ADAPTIVE_NP);
  pthread_mutex_init(m, &attr);
  pthread_mutexattr_destroy(&attr);
}
inline constexpr const char *CALLS =
    "pthread_mutex_lock and pthread_mutex_unlock (PTHREAD_MUTEX_ADAPTIVE_NP) around each "
    "myadd or myremove, the attempt retried at once";
} // namespace lock_adaptive

// A spinlock never sleeps: a waiter spins until the holder lets go.
namespace lock_spinlock {
struct pthread_mutex_t {
  pthread_spinlock_t lock;
};
inline int pthread_mutex_lock(pthread_mutex_t *m) { return pthread_spin_lock(&m->lock); }
inline int pthread_mutex_unlock(pthread_mutex_t *m) { return pthread_spin_unlock(&m->lock); }
inline void init(pthread_mutex_t *m, RingState) {
  pthread_spin_init(&m->lock, PTHREAD_PROCESS_PRIVATE);
}
inline constexpr const char *CALLS =
    "pthread_spin_lock and pthread_spin_unlock around each myadd or myremove, the attempt "
    "retried at once";
} // namespace lock_spinlock

namespace lock_std_mutex {
struct pthread_mutex_t {
  std::mutex lock;
};
inline int pthread_mutex_lock(pthread_mutex_t *m) {
  m->lock.lock();
  return 0;
}
inline int pthread_mutex_unlock(pthread_mutex_t *m) {
  m->lock.unlock();
  return 0;
}
inline void init(pthread_mutex_t *, RingState) {}
inline constexpr const char *CALLS =
    "std::mutex lock and unlock around each myadd or myremove, the attempt retried at once";
} // namespace lock_std_mutex

// The textbook bounded buffer: the default mutex and two condition variables. A
// side whose attempt changed nothing (the ring was full, or empty) waits, at its
// next lock, on "not full" (or "not empty") until the ring has changed; an attempt
// that takes the ring from full to not full, or from empty to not empty,
// broadcasts on that condition before the unlock, and no other attempt signals.
// No wake-up is lost: a thread waits only while the positions are those of its own
// failed attempt, a full (empty) ring, re-read under the mutex; the first change
// of a full (empty) ring is exactly such a transition, made under the mutex, and
// wakes every waiter, each re-checking its own ring state; a thread of the other
// side still has values to remove (add), so that change comes. All stores of the
// positions are made under this mutex, so relaxed loads of them here read the
// latest.
namespace lock_blocking {
struct pthread_mutex_t {
  ::pthread_mutex_t mutex;
  pthread_cond_t not_full;
  pthread_cond_t not_empty;
  RingState state;
};
// This thread's last attempt under `on` changed nothing; the ring was then `seen`.
struct Waiting {
  const void *on;
  std::uint64_t seen;
};
inline thread_local Waiting waiting{};

// Which condition an attempt wakes the waiters of.
enum class Wake { none, not_full, not_empty };

// After an attempt under m, the ring `seen` at its lock: marks this thread to wait
// at its next lock when the attempt changed nothing; otherwise says whether it
// took the ring from full or from empty, the transitions that wake waiters.
inline Wake after_attempt(const void *m, const RingState &state, Waiting &w) {
  if (state() == w.seen) {
    w.on = m;
    return Wake::none;
  }
  w.on = nullptr;
  return state.full(w.seen)         ? Wake::not_full
         : RingState::empty(w.seen) ? Wake::not_empty
                                    : Wake::none;
}
inline int pthread_mutex_lock(pthread_mutex_t *m) {
  ::pthread_mutex_lock(&m->mutex);
  if (waiting.on == m) {
    pthread_cond_t *until = m->state.full(waiting.seen) ? &m->not_full : &m->not_empty;
    while (m->state() == waiting.seen) {
      pthread_cond_wait(until, &m->mutex);
    }
  }
  waiting.seen = m->state();
  return 0;
}
inline int pthread_mutex_unlock(pthread_mutex_t *m) {
  const Wake wake = after_attempt(m, m->state, waiting);
  if (wake != Wake::none) {
    pthread_cond_broadcast(wake == Wake::not_full ? &m->not_full : &m->not_empty);
  }
  return ::pthread_mutex_unlock(&m->mutex);
}
inline void init(pthread_mutex_t *m, RingState state) {
  pthread_mutex_init(&m->mutex, nullptr);
  pthread_cond_init(&m->not_full, nullptr);
  pthread_cond_init(&m->not_empty, nullptr);
  m->state = state;
}
inline constexpr const char *CALLS =
    "pthread_mutex_lock and pthread_mutex_unlock (default mutex) around each myadd or "
    "myremove, a side whose attempt moved nothing waiting on pthread_cond_wait (not full, not "
    "empty) at its next lock";
} // namespace lock_blocking

// The same with std::mutex and std::condition_variable.
namespace lock_blocking_std {
struct pthread_mutex_t {
  std::mutex mutex;
  std::condition_variable not_full;
  std::condition_variable not_empty;
  RingState state;
};
using lock_blocking::after_attempt;
using lock_blocking::Waiting;
using lock_blocking::Wake;
inline thread_local Waiting waiting{};
inline int pthread_mutex_lock(pthread_mutex_t *m) {
  m->mutex.lock();
  if (waiting.on == m) {
    std::condition_variable &until = m->state.full(waiting.seen) ? m->not_full : m->not_empty;
    std::unique_lock<std::mutex> held(m->mutex, std::adopt_lock);
    until.wait(held, [m] { return m->state() != waiting.seen; });
    held.release(); // still locked: pthread_mutex_unlock lets go
  }
  waiting.seen = m->state();
  return 0;
}
inline int pthread_mutex_unlock(pthread_mutex_t *m) {
  const Wake wake = after_attempt(m, m->state, waiting);
  if (wake != Wake::none) {
    (wake == Wake::not_full ? m->not_full : m->not_empty).notify_all();
  }
  m->mutex.unlock();
  return 0;
}
inline void init(pthread_mutex_t *m, RingState state) { m->state = state; }
inline constexpr const char *CALLS =
    "std::mutex lock and unlock around each myadd or myremove, a side whose attempt moved "
    "nothing waiting on std::condition_variable::wait (not full, not empty) at its next lock";
} // namespace lock_blocking_std

// No lock at all, for one adder and one remover (the ring's own rule): an attempt
// during which neither position moved is followed by sched_yield(), the common
// middle road between spinning and sleeping. An attempt that failed while the
// other side moved is retried at once, since the retry will find room or a value.
// Its control, lock_yield_noop, is the same in all but the sched_yield() call:
// what the check of both positions costs, apart from the yield.
namespace yielding {
template <bool Yields> struct Mutex { RingState state; };
template <bool Yields> inline thread_local std::uint64_t seen = 0;
template <bool Yields> int lock(Mutex<Yields> *m) {
  seen<Yields> = m->state();
  return 0;
}
template <bool Yields> int unlock(Mutex<Yields> *m) {
  // Both read the positions again: an indirect call, which the control keeps
  // though it uses nothing of it.
  const bool moved_nothing = m->state() == seen<Yields>;
  if constexpr (Yields) {
    if (moved_nothing) {
      sched_yield();
    }
  } else {
    (void)moved_nothing;
  }
  return 0;
}
} // namespace yielding

namespace lock_yield {
using pthread_mutex_t = yielding::Mutex<true>;
inline int pthread_mutex_lock(pthread_mutex_t *m) { return yielding::lock(m); }
inline int pthread_mutex_unlock(pthread_mutex_t *m) { return yielding::unlock(m); }
inline void init(pthread_mutex_t *m, RingState state) { m->state = state; }
inline constexpr const char *CALLS =
    "myadd or myremove with no lock, sched_yield after an attempt during which "
    "neither position moved";
} // namespace lock_yield

namespace lock_yield_noop {
using pthread_mutex_t = yielding::Mutex<false>;
inline int pthread_mutex_lock(pthread_mutex_t *m) { return yielding::lock(m); }
inline int pthread_mutex_unlock(pthread_mutex_t *m) { return yielding::unlock(m); }
inline void init(pthread_mutex_t *m, RingState state) { m->state = state; }
inline constexpr const char *CALLS =
    "myadd or myremove with no lock, both positions read before and after every attempt as "
    "the yielding kind reads them, and no sched_yield";
} // namespace lock_yield_noop

// No lock at all: mutexbench's loops as they are, each lock and unlock doing
// nothing, which one adder and one remover may run (the ring's own rule). Set
// against the default mutex it shows what the lock alone costs, apart from the
// loops.
namespace lock_none {
struct pthread_mutex_t {};
inline int pthread_mutex_lock(pthread_mutex_t *) { return 0; }
inline int pthread_mutex_unlock(pthread_mutex_t *) { return 0; }
inline void init(pthread_mutex_t *, RingState) {}
inline constexpr const char *CALLS =
    "myadd or myremove with no lock (each lock and unlock does nothing), the attempt retried "
    "at once";
} // namespace lock_none

// Two threads' tallies of an instrumented lock, each on a line of its own and
// written by its own thread alone: a thread takes its slot at its first use in a
// generation (forget() and a new generation come before each hand-off, while no
// thread runs), counted in `taken`, which the lock keeps in its own line; the
// producer reads both after the hand-off (pinned_threads.cpp's acquire of
// "finished"), so both are whole.
template <class T> class Tallies {
public:
  // The calling thread's tally in this generation.
  T &mine(std::uint32_t generation, std::atomic<std::uint32_t> &taken) {
    if (mine_.generation != generation) {
      const std::uint32_t k = taken.fetch_add(1, std::memory_order_relaxed);
      mine_ = {&slots_[k < 1 ? k : 1], generation};
      mine_.slot->thread = &tag_;
    }
    return mine_.slot->tally;
  }
  void forget() { slots_[0] = slots_[1] = Slot{}; }
  // The calling thread's tally and the other thread's.
  T of_caller() const { return slots_[slots_[0].thread == &tag_ ? 0 : 1].tally; }
  T of_other() const { return slots_[slots_[0].thread == &tag_ ? 1 : 0].tally; }

private:
  struct alignas(64) Slot {
    const void *thread = nullptr; // its tag's address
    T tally{};
  };
  struct Mine {
    Slot *slot;
    std::uint32_t generation;
  };
  Slot slots_[2];
  static inline thread_local Mine mine_{nullptr, 0};
  static inline thread_local char tag_;
};

// The default mutex, instrumented: each thread's hand-overs (locks that found
// the lock last held by the other thread, so that its word's line moved between
// them) counted, for the account of where the time goes. It is a copy that must
// run as the program does, so it moves no line the program does not: the last
// holder, the generation and the slots taken sit in the mutex's own line (the
// build puts the mutex alone on one), read and written by the thread that holds
// it, which has just taken that line to lock, and written only at a hand-over;
// each thread's count is its own (Tallies). forget() clears the last holder, so
// that a thread's first lock of a generation is a change of holder, where it
// takes its slot.
namespace lock_counted {
struct pthread_mutex_t {
  ::pthread_mutex_t mutex;
  const void *last_holder;                // the tag of the thread that last locked it
  std::uint32_t generation;               // forget()'s count
  std::atomic<std::uint32_t> slots_taken; // threads that have locked it in this generation
};
inline Tallies<std::int64_t> handovers;
inline pthread_mutex_t *counted = nullptr; // the one mutex init() was given
inline thread_local char tag;
static_assert(sizeof(pthread_mutex_t) <= 64, "the counts share the mutex's line");
inline int pthread_mutex_lock(pthread_mutex_t *m) {
  ::pthread_mutex_lock(&m->mutex);
  if (m->last_holder != &tag) {
    handovers.mine(m->generation, m->slots_taken) += m->last_holder != nullptr ? 1 : 0;
    m->last_holder = &tag;
  }
  return 0;
}
inline int pthread_mutex_unlock(pthread_mutex_t *m) { return ::pthread_mutex_unlock(&m->mutex); }
inline void init(pthread_mutex_t *m, RingState) {
  pthread_mutex_init(&m->mutex, nullptr);
  m->last_holder = nullptr;
  m->generation = 0;
  m->slots_taken.store(0);
  counted = m;
}
inline void forget() {
  handovers.forget();
  counted->last_holder = nullptr;
  ++counted->generation; // every thread takes a slot afresh
  counted->slots_taken.store(0);
}
// The calling thread's count as the adder's, the other's as the remover's, as
// SideCount's moved (its hand-overs); its locks are not counted (-1), being the
// loops' attempts, which they count.
inline void counts(SideCount *adder, SideCount *remover) {
  *adder = {-1, 0, handovers.of_caller()};
  *remover = {-1, 0, handovers.of_other()};
}
inline constexpr const char *CALLS =
    "pthread_mutex_lock and pthread_mutex_unlock (default mutex) around each myadd or "
    "myremove, the attempt retried at once; each lock that found the lock last held by the "
    "other thread counted";
} // namespace lock_counted

// The default mutex's algorithm, copied, with each of its futex calls timed in
// place: glibc's lock for a normal mutex, a word 0 when free, 1 when held, 2 when
// held with a waiter perhaps asleep. A lock tries 0 -> 1; failing, it waits on
// the futex at once if the word is 2 already, then swaps in 2 until what it
// swapped out was 0, waiting after each other swap; an unlock swaps in 0 and
// wakes one waiter where it swapped out 2. The clock is read around each futex
// call, so that what a call costs inside the hand-off stands beside its cost
// alone (the probe's). Not glibc's code (which also keeps an owner and a user
// count in the lock's line): its time beside mutexbench's build says how close
// a copy it is. Each thread's times are its own (Tallies), taken at its first
// futex call of a hand-off; a thread that makes none has all zero.
namespace lock_futex_timed {
struct pthread_mutex_t {
  std::atomic<std::uint32_t> word;
  std::uint32_t generation;               // forget()'s count
  std::atomic<std::uint32_t> slots_taken; // threads that have locked in this generation
};
inline Tallies<FutexTimes> times;
inline pthread_mutex_t *timed = nullptr;
static_assert(sizeof(pthread_mutex_t) <= 64, "the slot count shares the word's line");

inline long futex_call(pthread_mutex_t *m, int op, std::uint32_t value) {
  return syscall(SYS_futex, reinterpret_cast<std::uint32_t *>(&m->word), op, value, nullptr,
                 nullptr, 0);
}
inline std::int64_t ns_since(std::chrono::steady_clock::time_point began) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                              began)
      .count();
}
// A wait that returns EAGAIN found the word no longer 2 and returned at once;
// any other return slept (until woken, or a signal).
inline void timed_wait(pthread_mutex_t *m) {
  const auto began = std::chrono::steady_clock::now();
  const long got = futex_call(m, FUTEX_WAIT_PRIVATE, 2);
  const bool at_once = got == -1 && errno == EAGAIN;
  const std::int64_t ns = ns_since(began);
  FutexTimes &t = times.mine(m->generation, m->slots_taken);
  (at_once ? t.at_once : t.slept) += 1;
  (at_once ? t.at_once_ns : t.slept_ns) += ns;
}
inline int pthread_mutex_lock(pthread_mutex_t *m) {
  std::uint32_t seen = 0;
  if (m->word.compare_exchange_strong(seen, 1, std::memory_order_acquire,
                                      std::memory_order_relaxed)) {
    return 0;
  }
  if (m->word.load(std::memory_order_relaxed) == 2) {
    timed_wait(m);
  }
  while (m->word.exchange(2, std::memory_order_acquire) != 0) {
    timed_wait(m);
  }
  return 0;
}
inline int pthread_mutex_unlock(pthread_mutex_t *m) {
  if (m->word.exchange(0, std::memory_order_release) > 1) {
    const auto began = std::chrono::steady_clock::now();
    futex_call(m, FUTEX_WAKE_PRIVATE, 1);
    const std::int64_t ns = ns_since(began);
    FutexTimes &t = times.mine(m->generation, m->slots_taken);
    t.wakes += 1;
    t.wake_ns += ns;
  }
  return 0;
}
inline void init(pthread_mutex_t *m, RingState) {
  m->word.store(0);
  m->generation = 0;
  m->slots_taken.store(0);
  timed = m;
}
// Before a hand-off, no thread running: every thread takes a slot afresh.
inline void forget() {
  times.forget();
  ++timed->generation;
  timed->slots_taken.store(0);
}
// The calling thread's times as the adder's, the other's as the remover's.
inline void futex_times(FutexTimes *adder, FutexTimes *remover) {
  *adder = times.of_caller();
  *remover = times.of_other();
}
inline constexpr const char *CALLS =
    "a copy of the default mutex's lock and unlock (its futex word, its waits and wakes) around "
    "each myadd or myremove, the attempt retried at once; each futex call timed";
} // namespace lock_futex_timed
