// The locks the curves put around each attempt of mutexbench's loops. Each kind
// is a namespace with what mutexbench/loops.h calls: a type pthread_mutex_t and
// the functions pthread_mutex_lock and pthread_mutex_unlock, plus init(). A
// build of the loops brings one kind's three names into its own namespace with
// using-declarations, where they hide the global ones; the loops' source is the
// program's own, unchanged. lock_default is exactly what mutexbench uses.
#pragma once

#include <pthread.h>

#include <mutex>

namespace lock_default {
using ::pthread_mutex_lock;
using ::pthread_mutex_t;
using ::pthread_mutex_unlock;
inline void init(pthread_mutex_t *m) { pthread_mutex_init(m, nullptr); }
} // namespace lock_default

// glibc's adaptive mutex: spins a while on a held lock before it sleeps.
namespace lock_adaptive {
using ::pthread_mutex_lock;
using ::pthread_mutex_t;
using ::pthread_mutex_unlock;
inline void init(pthread_mutex_t *m) {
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
inline void init(pthread_mutex_t *m) { pthread_spin_init(&m->lock, PTHREAD_PROCESS_PRIVATE); }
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
inline void init(pthread_mutex_t *) {}
} // namespace lock_std_mutex
