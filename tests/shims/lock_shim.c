/* Test-only LD_PRELOAD shim that counts each thread's pthread_mutex_lock and
 * pthread_mutex_unlock calls and, at exit, writes one line per thread that made
 * any to the file named by LOCK_SHIM_REPORT:
 *     main|worker locks L unlocks U nested N uninitialised E
 * where N counts the locks taken while that thread already held a mutex, and E
 * those taken on a mutex that pthread_mutex_init had not initialised yet. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#define MAX_THREADS 16

struct thread_count {
  int main;
  long locks;
  long unlocks;
  long nested;
  long uninitialised;
  int held;
};

/* The mutexes pthread_mutex_init has initialised (the programs have one). */
#define MAX_MUTEXES 16
static pthread_mutex_t *initialised[MAX_MUTEXES];
static int mutexes;

static struct thread_count counts[MAX_THREADS];
static int threads;
static __thread struct thread_count *mine;

/* This thread's counts, claimed on its first call; NULL once every slot is taken. */
static struct thread_count *current(void) {
  if (mine == NULL) {
    const int slot = __atomic_fetch_add(&threads, 1, __ATOMIC_SEQ_CST);
    if (slot < MAX_THREADS) {
      mine = &counts[slot];
      mine->main = gettid() == getpid();
    }
  }
  return mine;
}

static void report(void) {
  const char *path = getenv("LOCK_SHIM_REPORT");
  FILE *out = path != NULL ? fopen(path, "w") : NULL;
  if (out == NULL) {
    return;
  }
  const int n = __atomic_load_n(&threads, __ATOMIC_SEQ_CST);
  if (n > MAX_THREADS) {
    fprintf(out, "more than %d threads\n", MAX_THREADS);
  }
  for (int i = 0; i < n && i < MAX_THREADS; ++i) {
    fprintf(out, "%s locks %ld unlocks %ld nested %ld uninitialised %ld\n",
            counts[i].main ? "main" : "worker", counts[i].locks, counts[i].unlocks,
            counts[i].nested, counts[i].uninitialised);
  }
  fclose(out);
}

__attribute__((constructor)) static void setup(void) { atexit(report); }

static int was_initialised(pthread_mutex_t *m) {
  const int n = __atomic_load_n(&mutexes, __ATOMIC_ACQUIRE);
  for (int i = 0; i < n && i < MAX_MUTEXES; ++i) {
    if (__atomic_load_n(&initialised[i], __ATOMIC_RELAXED) == m) {
      return 1;
    }
  }
  return 0;
}

int pthread_mutex_init(pthread_mutex_t *m, const pthread_mutexattr_t *attr) {
  static int (*real)(pthread_mutex_t *, const pthread_mutexattr_t *);
  if (real == NULL) {
    real = (int (*)(pthread_mutex_t *, const pthread_mutexattr_t *))dlsym(RTLD_NEXT,
                                                                          "pthread_mutex_init");
  }
  const int result = real(m, attr);
  if (!was_initialised(m)) {
    const int slot = __atomic_load_n(&mutexes, __ATOMIC_RELAXED);
    if (slot < MAX_MUTEXES) {
      __atomic_store_n(&initialised[slot], m, __ATOMIC_RELAXED);
      __atomic_store_n(&mutexes, slot + 1, __ATOMIC_RELEASE);
    }
  }
  return result;
}

int pthread_mutex_lock(pthread_mutex_t *m) {
  static int (*real)(pthread_mutex_t *);
  if (real == NULL) {
    real = (int (*)(pthread_mutex_t *))dlsym(RTLD_NEXT, "pthread_mutex_lock");
  }
  const int result = real(m);
  struct thread_count *c = current();
  if (c != NULL) {
    c->uninitialised += !was_initialised(m);
    c->nested += c->held > 0;
    ++c->held;
    ++c->locks;
  }
  return result;
}

int pthread_mutex_unlock(pthread_mutex_t *m) {
  static int (*real)(pthread_mutex_t *);
  if (real == NULL) {
    real = (int (*)(pthread_mutex_t *))dlsym(RTLD_NEXT, "pthread_mutex_unlock");
  }
  struct thread_count *c = current();
  if (c != NULL) {
    --c->held;
    ++c->unlocks;
  }
  return real(m);
}
