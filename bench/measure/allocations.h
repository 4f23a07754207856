// Every heap allocation this process makes, counted per thread: the bench process
// defines the C allocator's entry points itself, each counting on the calling
// thread and handing the request to the C library's own allocator. Calls from the
// peers' headers and from the shared libraries (libstdc++'s operator new, oneTBB,
// fopen) all reach them, so a thread's count read before and after its timed work
// says whether that work allocated.
#pragma once

#include <cstdint>

namespace bench {

// The allocations (malloc, calloc, realloc, aligned forms) this thread has made.
std::int64_t thread_allocations();

} // namespace bench
