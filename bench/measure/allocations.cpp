#include "allocations.h"

#include <cerrno>
#include <cstddef>

// The C library's allocator under its own names, which defining malloc here does
// not hide.
extern "C" {
void *__libc_malloc(std::size_t size);
void *__libc_calloc(std::size_t count, std::size_t size);
void *__libc_realloc(void *p, std::size_t size);
void *__libc_memalign(std::size_t alignment, std::size_t size);
void *__libc_valloc(std::size_t size);
void *__libc_pvalloc(std::size_t size);
void __libc_free(void *p);
}

namespace {
// Initial-exec TLS of the executable: reading it allocates nothing, so the
// counters are safe inside the allocator, from the first call on.
thread_local std::int64_t made = 0;
} // namespace

extern "C" {
void *malloc(std::size_t size) {
  ++made;
  return __libc_malloc(size);
}
void *calloc(std::size_t count, std::size_t size) {
  ++made;
  return __libc_calloc(count, size);
}
void *realloc(void *p, std::size_t size) {
  ++made;
  return __libc_realloc(p, size);
}
void free(void *p) { __libc_free(p); }
void *memalign(std::size_t alignment, std::size_t size) {
  ++made;
  return __libc_memalign(alignment, size);
}
void *aligned_alloc(std::size_t alignment, std::size_t size) {
  ++made;
  return __libc_memalign(alignment, size);
}
int posix_memalign(void **out, std::size_t alignment, std::size_t size) {
  if (alignment % sizeof(void *) != 0 || (alignment & (alignment - 1)) != 0) {
    return EINVAL;
  }
  ++made;
  void *p = __libc_memalign(alignment, size);
  if (p == nullptr) {
    return ENOMEM;
  }
  *out = p;
  return 0;
}
void *valloc(std::size_t size) {
  ++made;
  return __libc_valloc(size);
}
void *pvalloc(std::size_t size) {
  ++made;
  return __libc_pvalloc(size);
}
}

std::int64_t bench::thread_allocations() { return made; }
