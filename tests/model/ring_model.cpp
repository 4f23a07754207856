// The ring's algorithm as a model for the Relacy checker, which runs it under a
// scheduler that explores thread interleavings and the values each atomic load
// may return under the C++ memory model, and reports any slot that is written
// and read without happens-before between them. The eight orderings are the
// arguments, in the order of Site below: ring/ring.cpp's (read at configure
// time) or, for the weakened checks, those with one made relaxed. Relacy is built
// with its release-sequence rule changed to C++20's (only read-modify-write
// operations continue a release sequence), so that it judges the ring by the
// rules the build uses.
//
// One adder passes 1..ITEMS through SLOTS slots to one remover, which must
// receive exactly that sequence.
#include <relacy/relacy.hpp>

#include <cstdio>
#include <cstring>

namespace {

// The sites, in argument order: each side's in the order ring.cpp's code has
// them.
enum Site {
  ADD_OTHER_LOAD,
  ADD_OWN_LOAD,
  ADD_WRAP_STORE,
  ADD_STORE,
  REMOVE_OTHER_LOAD,
  REMOVE_OWN_LOAD,
  REMOVE_WRAP_STORE,
  REMOVE_STORE,
  SITES
};
rl::memory_order orders[SITES];

constexpr int SLOTS = 3;
constexpr int ITEMS = 7; // the read position wraps twice, the write position too

struct Ring : rl::test_suite<Ring, 2> {
  rl::var<int> slot[SLOTS];
  rl::atomic<int> wp;
  rl::atomic<int> rp;

  void before() {
    wp($).store(0, rl::mo_relaxed);
    rp($).store(0, rl::mo_relaxed);
  }

  bool add(int value) {
    const int r = rp($).load(orders[ADD_OTHER_LOAD]);
    const int w = wp($).load(orders[ADD_OWN_LOAD]);
    if (r == w + 1 || w - r == SLOTS - 1) {
      return false;
    }
    slot[w]($) = value;
    if (w + 1 == SLOTS) {
      wp($).store(0, orders[ADD_WRAP_STORE]);
    } else {
      wp($).store(w + 1, orders[ADD_STORE]);
    }
    return true;
  }

  int remove() {
    const int w = wp($).load(orders[REMOVE_OTHER_LOAD]);
    const int r = rp($).load(orders[REMOVE_OWN_LOAD]);
    if (w == r) {
      return 0;
    }
    const int value = slot[r]($);
    if (r + 1 == SLOTS) {
      rp($).store(0, orders[REMOVE_WRAP_STORE]);
    } else {
      rp($).store(r + 1, orders[REMOVE_STORE]);
    }
    return value;
  }

  void thread(unsigned index) {
    for (int expected = 1; expected <= ITEMS;) {
      if (index == 0) {
        if (add(expected)) {
          ++expected;
        } else {
          rl::yield(1, $);
        }
      } else {
        const int got = remove();
        if (got == 0) {
          rl::yield(1, $);
          continue;
        }
        RL_ASSERT(got == expected);
        ++expected;
      }
    }
  }
};

} // namespace

int main(int argc, char **argv) {
  if (argc != 1 + SITES) {
    std::fprintf(stderr, "usage: ring_model ORDER x %d (relaxed, acquire or release)\n", SITES);
    return 2;
  }
  for (int i = 0; i < SITES; ++i) {
    const char *name = argv[1 + i];
    if (std::strcmp(name, "relaxed") == 0) {
      orders[i] = rl::mo_relaxed;
    } else if (std::strcmp(name, "acquire") == 0) {
      orders[i] = rl::mo_acquire;
    } else if (std::strcmp(name, "release") == 0) {
      orders[i] = rl::mo_release;
    } else {
      std::fprintf(stderr, "ring_model: no ordering \"%s\"\n", name);
      return 2;
    }
  }
  rl::test_params params;
  params.search_type = rl::sched_random;
  params.iteration_count = 300000;
  return rl::simulate<Ring>(params) ? 0 : 1;
}
