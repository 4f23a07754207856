/* Test-only LD_PRELOAD shim around pthread_create, configured by environment:
 *   THREAD_SHIM_FAIL=N       the Nth pthread_create of the process (1-based)
 *                            fails with EAGAIN and starts nothing;
 *   THREAD_SHIM_FAIL_JITTER=US  that failure first waits a random 0 to US
 *                            microseconds, so that the caller's error exit lands
 *                            at varying points of a running thread's output;
 *   THREAD_SHIM_HOLD=N:MS[,N:MS...]  the thread of the Nth pthread_create
 *                            sleeps MS milliseconds before its own start routine
 *                            runs (each N listed);
 *   THREAD_SHIM_CREATOR_HOLD=MS  the creating thread sleeps MS milliseconds after
 *                            each pthread_create that succeeded, so that the new
 *                            thread runs before its creator goes on. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

typedef int (*create_fn)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);

struct held {
  void *(*routine)(void *);
  void *arg;
  long ms;
};

static int calls;

static void sleep_ms(long ms) {
  struct timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

/* The hold THREAD_SHIM_HOLD gives the Nth creation, or 0. */
static long hold_for(int n) {
  const char *hold = getenv("THREAD_SHIM_HOLD");
  int hold_n = 0;
  long hold_ms = 0;
  int used = 0;
  while (hold != NULL && sscanf(hold, "%d:%ld%n", &hold_n, &hold_ms, &used) == 2) {
    if (hold_n == n) {
      return hold_ms;
    }
    hold += used;
    if (*hold != ',') {
      break;
    }
    ++hold;
  }
  return 0;
}

static void *held_start(void *p) {
  struct held h = *(struct held *)p;
  free(p);
  sleep_ms(h.ms);
  return h.routine(h.arg);
}

static int create(pthread_t *thread, const pthread_attr_t *attr, void *(*routine)(void *),
                  void *arg) {
  create_fn real = (create_fn)dlsym(RTLD_NEXT, "pthread_create");
  const int n = __atomic_add_fetch(&calls, 1, __ATOMIC_SEQ_CST);

  const char *fail = getenv("THREAD_SHIM_FAIL");
  if (fail != NULL && atoi(fail) == n) {
    const char *jitter = getenv("THREAD_SHIM_FAIL_JITTER");
    if (jitter != NULL && atol(jitter) > 0) {
      struct timespec now;
      clock_gettime(CLOCK_MONOTONIC, &now);
      srand((unsigned)(now.tv_nsec ^ getpid()));
      const long wait_ns = (rand() % (atol(jitter) + 1)) * 1000L;
      struct timespec until = now;
      until.tv_nsec += wait_ns;
      for (;;) { /* busy: a sleep would be far coarser than the window */
        clock_gettime(CLOCK_MONOTONIC, &now);
        if ((now.tv_sec - until.tv_sec) * 1000000000L + (now.tv_nsec - until.tv_nsec) >= 0) {
          break;
        }
      }
    }
    return EAGAIN;
  }

  const long hold_ms = hold_for(n);
  if (hold_ms > 0) {
    struct held *h = malloc(sizeof *h);
    if (h == NULL) {
      return EAGAIN;
    }
    h->routine = routine;
    h->arg = arg;
    h->ms = hold_ms;
    return real(thread, attr, held_start, h);
  }
  return real(thread, attr, routine, arg);
}

int pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*routine)(void *),
                   void *arg) {
  const int result = create(thread, attr, routine, arg);
  const char *creator_hold = getenv("THREAD_SHIM_CREATOR_HOLD");
  if (result == 0 && creator_hold != NULL) {
    sleep_ms(atol(creator_hold));
  }
  return result;
}
