// The locks the benchmark puts around each attempt of mutexbench's loops. Each
// kind is a namespace with what mutexbench/loops.h calls: a type pthread_mutex_t
// and the functions pthread_mutex_lock and pthread_mutex_unlock, plus init(). A
// build of the loops brings one kind's three names into its own namespace with
// using-declarations, where they hide the global ones; the loops' source is the
// program's own, unchanged. lock_default is exactly what mutexbench uses.
//
// init() is also given the guarded ring's positions as one number (RingState):
// the blocking and yielding kinds compare it before and after an attempt to tell
// one that changed nothing (the ring was full or empty); the others ignore it.
#pragma once

#include <pthread.h>
#include <sched.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>

using RingState = std::uint64_t (*)();

namespace lock_default {
using ::pthread_mutex_lock;
using ::pthread_mutex_t;
using ::pthread_mutex_unlock;
inline void init(pthread_mutex_t *m, RingState) { pthread_mutex_init(m, nullptr); }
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
} // namespace lock_std_mutex

// The textbook bounded buffer: the default mutex, and a condition variable on
// which a side whose attempt changed nothing waits, at its next lock, until the
// other side has changed the ring. Every change is broadcast before the unlock,
// and the wait re-reads the positions under the mutex, so no wake-up is lost: a
// thread waits only on a full (empty) ring, which a thread of the other side,
// having values left to remove (add), then changes; with many threads a broadcast
// wakes every waiter, each re-checking its own ring state. All stores of the
// positions are made under this mutex, so relaxed loads of them here read the
// latest.
namespace lock_blocking {
struct pthread_mutex_t {
  ::pthread_mutex_t mutex;
  pthread_cond_t changed;
  RingState state;
};
// This thread's last attempt under `on` changed nothing; the ring was then `seen`.
struct Waiting {
  const void *on;
  std::uint64_t seen;
};
inline thread_local Waiting waiting{};
inline int pthread_mutex_lock(pthread_mutex_t *m) {
  ::pthread_mutex_lock(&m->mutex);
  if (waiting.on == m) {
    while (m->state() == waiting.seen) {
      pthread_cond_wait(&m->changed, &m->mutex);
    }
  }
  waiting.seen = m->state();
  return 0;
}
inline int pthread_mutex_unlock(pthread_mutex_t *m) {
  if (m->state() == waiting.seen) {
    waiting.on = m;
  } else {
    waiting.on = nullptr;
    pthread_cond_broadcast(&m->changed);
  }
  return ::pthread_mutex_unlock(&m->mutex);
}
inline void init(pthread_mutex_t *m, RingState state) {
  pthread_mutex_init(&m->mutex, nullptr);
  pthread_cond_init(&m->changed, nullptr);
  m->state = state;
}
} // namespace lock_blocking

// The same with std::mutex and std::condition_variable.
namespace lock_blocking_std {
struct pthread_mutex_t {
  std::mutex mutex;
  std::condition_variable changed;
  RingState state = nullptr;
};
using lock_blocking::Waiting;
inline thread_local Waiting waiting{};
inline int pthread_mutex_lock(pthread_mutex_t *m) {
  m->mutex.lock();
  if (waiting.on == m) {
    std::unique_lock<std::mutex> held(m->mutex, std::adopt_lock);
    m->changed.wait(held, [m] { return m->state() != waiting.seen; });
    held.release(); // still locked: pthread_mutex_unlock lets go
  }
  waiting.seen = m->state();
  return 0;
}
inline int pthread_mutex_unlock(pthread_mutex_t *m) {
  if (m->state() == waiting.seen) {
    waiting.on = m;
  } else {
    waiting.on = nullptr;
    m->changed.notify_all();
  }
  m->mutex.unlock();
  return 0;
}
inline void init(pthread_mutex_t *m, RingState state) { m->state = state; }
} // namespace lock_blocking_std

// No lock at all, for one adder and one remover (the ring's own rule): an attempt
// during which neither position moved is followed by sched_yield(), the common
// middle road between spinning and sleeping. An attempt that failed while the
// other side moved is retried at once, since the retry will find room or a value.
namespace lock_yield {
struct pthread_mutex_t {
  RingState state;
};
inline thread_local std::uint64_t seen = 0;
inline int pthread_mutex_lock(pthread_mutex_t *m) {
  seen = m->state();
  return 0;
}
inline int pthread_mutex_unlock(pthread_mutex_t *m) {
  if (m->state() == seen) {
    sched_yield();
  }
  return 0;
}
inline void init(pthread_mutex_t *m, RingState state) { m->state = state; }
} // namespace lock_yield
