// The ring's algorithm as a model for the Relacy checker, which runs it under a
// scheduler that explores thread interleavings and the values each atomic load
// may return under the C++ memory model, and reports any slot that is written
// and read without happens-before between them. The eight orderings come from
// ring/ring.cpp (read at configure time) or, for the weakened checks, one of
// them made relaxed. Relacy is built with its release-sequence rule changed to
// C++20's (only read-modify-write operations continue a release sequence), so
// that it judges the ring by the rules the build uses.
//
// One adder passes 1..ITEMS through SLOTS slots to one remover, which must
// receive exactly that sequence.
#include <relacy/relacy.hpp>

namespace {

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
    const int r = rp($).load(ADD_OTHER_LOAD);
    const int w = wp($).load(ADD_OWN_LOAD);
    if (r == w + 1 || w - r == SLOTS - 1) {
      return false;
    }
    slot[w]($) = value;
    if (w + 1 == SLOTS) {
      wp($).store(0, ADD_WRAP_STORE);
    } else {
      wp($).store(w + 1, ADD_STORE);
    }
    return true;
  }

  int remove() {
    const int w = wp($).load(REMOVE_OTHER_LOAD);
    const int r = rp($).load(REMOVE_OWN_LOAD);
    if (w == r) {
      return 0;
    }
    const int value = slot[r]($);
    if (r + 1 == SLOTS) {
      rp($).store(0, REMOVE_WRAP_STORE);
    } else {
      rp($).store(r + 1, REMOVE_STORE);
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

int main() {
  rl::test_params params;
  params.search_type = rl::sched_random;
  params.iteration_count = MODEL_ITERATIONS;
  return rl::simulate<Ring>(params) ? 0 : 1;
}
