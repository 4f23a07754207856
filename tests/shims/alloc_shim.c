/* Test-only LD_PRELOAD shim that counts the process's heap allocations and, at
 * exit, writes "allocations: N" to the file named by ALLOC_SHIM_REPORT. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

static long count;

static void report(void) {
  const char *path = getenv("ALLOC_SHIM_REPORT");
  FILE *out = path != NULL ? fopen(path, "w") : NULL;
  if (out != NULL) {
    fprintf(out, "allocations: %ld\n", __atomic_load_n(&count, __ATOMIC_SEQ_CST));
    fclose(out);
  }
}

__attribute__((constructor)) static void setup(void) { atexit(report); }

void *malloc(size_t size) {
  static void *(*real)(size_t);
  if (real == NULL) {
    real = (void *(*)(size_t))dlsym(RTLD_NEXT, "malloc");
  }
  __atomic_add_fetch(&count, 1, __ATOMIC_SEQ_CST);
  return real(size);
}

void *calloc(size_t n, size_t size) {
  static void *(*real)(size_t, size_t);
  if (real == NULL) {
    /* dlsym itself may calloc: hand it nothing until the real one is known. */
    static int looking;
    if (looking) {
      return NULL;
    }
    looking = 1;
    real = (void *(*)(size_t, size_t))dlsym(RTLD_NEXT, "calloc");
    looking = 0;
  }
  __atomic_add_fetch(&count, 1, __ATOMIC_SEQ_CST);
  return real(n, size);
}

void *realloc(void *p, size_t size) {
  static void *(*real)(void *, size_t);
  if (real == NULL) {
    real = (void *(*)(void *, size_t))dlsym(RTLD_NEXT, "realloc");
  }
  __atomic_add_fetch(&count, 1, __ATOMIC_SEQ_CST);
  return real(p, size);
}
