/* Test-only LD_PRELOAD shim that scripts gettimeofday, configured by environment:
 *   CLOCK_SHIM_MAIN="S.UUUUUU,..."     readings handed, in order, to the main thread;
 *   CLOCK_SHIM_WORKERS="S.UUUUUU,..."  readings handed, in order, to every other thread.
 * Once a list is used up its last reading repeats. */
#define _GNU_SOURCE
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <unistd.h>

static int main_calls;
static int worker_calls;

/* The index-th reading of list, or its last one. */
static void reading(const char *list, int index, struct timeval *tv) {
  long sec = 0;
  long usec = 0;
  const char *p = list;
  for (int i = 0; p != NULL && *p != '\0'; ++i) {
    char *end = NULL;
    sec = strtol(p, &end, 10);
    usec = (end != NULL && *end == '.') ? strtol(end + 1, &end, 10) : 0;
    if (i == index) {
      break;
    }
    p = (end != NULL && *end == ',') ? end + 1 : NULL;
  }
  tv->tv_sec = sec;
  tv->tv_usec = usec;
}

int gettimeofday(struct timeval *restrict tv, void *restrict tz) {
  (void)tz;
  const int on_main = gettid() == getpid();
  const char *list = getenv(on_main ? "CLOCK_SHIM_MAIN" : "CLOCK_SHIM_WORKERS");
  const int index = __atomic_fetch_add(on_main ? &main_calls : &worker_calls, 1, __ATOMIC_SEQ_CST);
  reading(list != NULL ? list : "0.0", index, tv);
  return 0;
}
